#include "quobe/platform/open.hpp"

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include "posix.hpp"

extern char** environ;

namespace quobe::platform {

namespace {

using posix::error_text;

// Spawn attributes that give the child a clean signal state. Threads of the asynchronous runtime
// run with every signal blocked, and a spawned program keeps its parent's mask across exec: a
// browser started from such a thread would ignore a plain kill or a Ctrl+C.
class CleanSignals {
 public:
  CleanSignals() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~CleanSignals() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  CleanSignals(const CleanSignals&) = delete;
  CleanSignals& operator=(const CleanSignals&) = delete;

  // 0, or the error number of the step that failed.
  int setup() {
    if (!ok_) return ENOMEM;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);  // their handling cannot be changed anyway
    sigdelset(&all, SIGSTOP);
    if (int rc = posix_spawnattr_setsigmask(&attr_, &none); rc != 0) return rc;
    if (int rc = posix_spawnattr_setsigdefault(&attr_, &all); rc != 0) return rc;
    return posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

}  // namespace

tl::expected<void, std::string> open_with_default_handler(const std::string& target,
                                                          const std::string& program) {
  CleanSignals attributes;
  if (int rc = attributes.setup(); rc != 0) {
    return tl::unexpected("couldn't prepare to start " + program + ": " + error_text(rc));
  }
  // posix_spawn wants writable strings; the copies live until it returns.
  std::string program_arg = program;
  std::string target_arg = target;
  std::vector<char*> argv{program_arg.data(), target_arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), nullptr, attributes.get(), argv.data(), environ);
  if (rc != 0) return tl::unexpected("couldn't start " + program + ": " + error_text(rc));

  // Nobody waits for the handler, but its exit must still be collected, or it would stay behind
  // as a zombie process until the tracker ends.
  try {
    std::thread([pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the handler runs all the same, and only its exit status lingers.
  }
  return {};
}

}  // namespace quobe::platform
