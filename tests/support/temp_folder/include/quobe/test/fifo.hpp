#pragma once
// FIFOs planted where a program expects files of its own. Opening one waits for its other end for
// ever (to read, for a writer; to write, for a reader), so a call that may open one runs through
// returns_in_time, which makes a test fail by itself rather than hang.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace quobe::test {

inline bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Runs `call` on a thread of its own: true when it returned within `limit`. When it did not (it
// waits on one of `fifos`), the other end of each FIFO is opened and closed again until the call
// has returned, and the answer is false. A write into a FIFO whose reader went then fails instead
// of ending the process.
template <class Call>
bool returns_in_time(Call&& call, const std::vector<std::filesystem::path>& fifos,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  std::packaged_task<void()> task(std::forward<Call>(call));
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  const bool in_time = done.wait_for(limit) == std::future_status::ready;
  if (!in_time) ::signal(SIGPIPE, SIG_IGN);
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    for (const auto& fifo : fifos) {
      for (const int flags : {O_RDONLY | O_NONBLOCK, O_WRONLY | O_NONBLOCK}) {
        const int fd = ::open(fifo.c_str(), flags | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
    }
  }
  runner.join();
  done.get();
  return in_time;
}

}  // namespace quobe::test
