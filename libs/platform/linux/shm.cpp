#include "quobe/platform/shm.hpp"

#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix.hpp"

namespace quobe::platform {
namespace {

using posix::error_text;

tl::unexpected<ShmFailure> unreadable(std::string_view name, std::string what) {
  return tl::unexpected(ShmFailure{ShmError::unreadable, std::string(name) + ": " + what});
}

// A new object gets a new inode, and the plug-in sizes every object it takes up (a new one, or one
// left behind by a game that crashed), which sets its change time; writes into the mapped block do
// not change it.
std::string identity_of(const struct stat& info) {
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
         std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
}

// Where the system keeps the shared-memory objects by their names.
constexpr const char* shm_folder = "/dev/shm";

tl::unexpected<ShmFailure> not_ours(std::string_view name, const struct stat& info) {
  return tl::unexpected(ShmFailure{ShmError::not_ours,
                                   std::string(name) + ": belongs to user " + std::to_string(info.st_uid),
                                   identity_of(info)});
}

// Opens the object read-only: its descriptor, or why not.
tl::expected<int, ShmFailure> open_object(std::string_view name) {
  const std::string path(name);
  const int fd = ::shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) {
      return tl::unexpected(ShmFailure{ShmError::not_found, path + ": " + error_text(error)});
    }
    // Another user's object that only its owner may read is theirs all the same, as one that
    // anybody may read: not this user's game.
    struct stat info {};
    const std::string file = std::string(shm_folder) + "/" + path.substr(path.starts_with('/') ? 1 : 0);
    if (error == EACCES && ::stat(file.c_str(), &info) == 0 && info.st_uid != ::geteuid()) {
      return not_ours(name, info);
    }
    return unreadable(name, error_text(error));
  }
  return fd;
}

// The checks and the copy of an open object, whose fstat is `info`.
tl::expected<ShmObject, ShmFailure> copy_open(int fd, std::string_view name, const struct stat& info,
                                              std::span<std::byte> out) {
  if (!S_ISREG(info.st_mode)) {
    return unreadable(name, "not a shared-memory object");
  }
  if (info.st_uid != ::geteuid()) return not_ours(name, info);
  if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) < out.size()) {
    return unreadable(name, "holds " + std::to_string(info.st_size) + " bytes, " +
                                std::to_string(out.size()) + " are needed");
  }

  // pread rather than a mapping: an object cut short after the size check then gives a short
  // read, where a mapping would give SIGBUS.
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return unreadable(name, error_text(errno));
    }
    if (n == 0) {
      return unreadable(name, "became shorter while it was read");
    }
    done += static_cast<std::size_t>(n);
  }
  return ShmObject{identity_of(info)};
}

// Whether the events read from an inotify descriptor tell of an object named `file`: one was made
// under that name, or events were lost.
bool tells_of(std::string_view events, std::string_view file) {
  std::size_t at = 0;
  while (at + sizeof(inotify_event) <= events.size()) {
    inotify_event event{};
    std::memcpy(&event, events.data() + at, sizeof event);
    if ((event.mask & IN_Q_OVERFLOW) != 0) return true;
    // The name is padded with zero bytes.
    std::string_view made = events.substr(at + sizeof event, event.len);
    made = made.substr(0, made.find('\0'));
    if (made == file) return true;
    at += sizeof event + event.len;
  }
  return false;
}

// The system's news of the shared-memory folder, read and compared on a thread of its own, which
// hands the waiting task nothing until an object of the awaited name was made: the objects that
// other programs make there all day cost that thread a look and no work of the runtime's threads.
// Given up (destroyed), it stops the thread and waits for it, so nothing outlives the wait.
class NameWatch {
 public:
  // Takes over the inotify descriptor `events`.
  NameWatch(const asio::any_io_executor& executor, int events, std::string file, ShmWatch options)
      : done_(executor), events_(events), file_(std::move(file)), options_(std::move(options)) {}
  ~NameWatch() {
    if (thread_.joinable()) {
      signal(stop_.get());
      thread_.join();
    }
  }
  NameWatch(const NameWatch&) = delete;
  NameWatch& operator=(const NameWatch&) = delete;

  // False when the system gives no thread or descriptor for it.
  bool start() {
    const int done = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (done < 0 || stop_.get() < 0) {
      if (done >= 0) ::close(done);
      return false;
    }
    std::error_code error;
    done_.assign(done, error);
    if (error) {
      ::close(done);
      return false;
    }
    done_fd_ = done;
    try {
      thread_ = std::thread([this] { watch(); });
    } catch (const std::system_error&) {
      return false;
    }
    // The name only helps a developer; the thread works all the same without it.
    (void)::pthread_setname_np(thread_.native_handle(), "shm-watch");
    return true;
  }

  // True once the object was (or may have been) made, false when the system can no longer tell.
  asio::awaitable<bool> outcome() {
    std::error_code error;
    co_await done_.async_wait(asio::posix::descriptor_base::wait_read,
                              asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return false;
    co_return found_.load(std::memory_order_acquire);
  }

 private:
  static void signal(int fd) {
    const std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  void finish(bool found) {
    found_.store(found, std::memory_order_release);
    signal(done_fd_);
  }

  enum class Woken { news, stopped, failed };

  // Sleeps until the wait is given up, or news came (news_too), or `timeout_ms` passed (-1: no
  // limit), which counts as news: the read then finds what there is.
  Woken rest(bool news_too, int timeout_ms) {
    pollfd watched[2] = {{stop_.get(), POLLIN, 0}, {events_.get(), POLLIN, 0}};
    for (;;) {
      const int n = ::poll(watched, news_too ? 2 : 1, timeout_ms);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Woken::failed;
      return watched[0].revents != 0 ? Woken::stopped : Woken::news;
    }
  }

  void watch() {
    // Room for a few dozen events at once, and at least for one with the longest name.
    alignas(inotify_event) char buffer[4096];
    static_assert(sizeof buffer >= sizeof(inotify_event) + NAME_MAX + 1);
    const int gather_ms = static_cast<int>(std::clamp<std::int64_t>(options_.gather.count(), 0, INT_MAX));
    Woken woken = rest(true, -1);
    for (;;) {
      if (woken == Woken::stopped) return;
      if (woken == Woken::failed) return finish(false);
      for (;;) {
        const ssize_t n = ::read(events_.get(), buffer, sizeof buffer);
        if (n < 0) {
          if (errno == EINTR) continue;
          if (errno == EAGAIN) break;
          return finish(false);
        }
        if (tells_of(std::string_view(buffer, static_cast<std::size_t>(n)), file_)) return finish(true);
      }
      if (options_.passed_over) options_.passed_over();
      // Other names only: what comes next gathers for a while and is read in one go.
      woken = gather_ms > 0 ? rest(false, gather_ms) : Woken::news;
      if (woken == Woken::news) woken = rest(true, -1);
    }
  }

  asio::posix::stream_descriptor done_;  // told once the watch has its outcome
  int done_fd_ = -1;
  posix::Fd events_;
  posix::Fd stop_{::eventfd(0, EFD_CLOEXEC)};
  std::string file_;
  ShmWatch options_;
  std::atomic<bool> found_{false};
  std::thread thread_;
};

}  // namespace

tl::expected<ShmObject, ShmFailure> read_shared_memory(std::string_view name,
                                                       std::span<std::byte> out) {
  SharedMemoryReader reader{std::string(name)};
  return reader.copy(out);
}

SharedMemoryReader::SharedMemoryReader(std::string name) : name_(std::move(name)) {}

SharedMemoryReader::~SharedMemoryReader() { close(); }

void SharedMemoryReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

tl::expected<ShmObject, ShmFailure> SharedMemoryReader::copy(std::span<std::byte> out) {
  struct stat info {};
  // An object without a link has lost its name: the name may be another object's by now.
  if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || info.st_nlink == 0)) close();
  if (fd_ < 0) {
    auto opened = open_object(name_);
    if (!opened) return tl::unexpected(std::move(opened.error()));
    fd_ = *opened;
    if (::fstat(fd_, &info) != 0) {
      const int error = errno;
      close();
      return unreadable(name_, error_text(error));
    }
  }
  auto copied = copy_open(fd_, name_, info, out);
  if (!copied) close();
  return copied;
}

asio::awaitable<bool> wait_for_shared_memory(std::string_view name, ShmWatch options) {
  std::string file(name);
  if (file.starts_with('/')) file.erase(0, 1);
  if (file.empty() || file.find('/') != std::string::npos) co_return false;
  posix::Fd events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (events.get() < 0) co_return false;
  if (::inotify_add_watch(events.get(), shm_folder, IN_CREATE | IN_MOVED_TO) < 0) co_return false;
  // Looked for only once the watch is set: an object made in between is seen one way or the other.
  const std::string path = std::string(shm_folder) + "/" + file;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) co_return true;

  const auto executor = co_await asio::this_coro::executor;
  NameWatch watch(executor, events.release(), std::move(file), std::move(options));
  if (!watch.start()) co_return false;
  co_return co_await watch.outcome();
}

}  // namespace quobe::platform
