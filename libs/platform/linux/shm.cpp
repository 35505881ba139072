#include "quobe/platform/shm.hpp"

#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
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

asio::awaitable<bool> wait_for_shared_memory(std::string_view name) {
  std::string file(name);
  if (file.starts_with('/')) file.erase(0, 1);
  if (file.empty() || file.find('/') != std::string::npos) co_return false;
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) co_return false;
  const auto executor = co_await asio::this_coro::executor;
  asio::posix::stream_descriptor watch(executor, fd);
  if (::inotify_add_watch(fd, shm_folder, IN_CREATE | IN_MOVED_TO) < 0) co_return false;
  // Looked for only once the watch is set: an object made in between is seen one way or the other.
  const std::string path = std::string(shm_folder) + "/" + file;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) co_return true;

  // Room for at least one event with the longest name.
  alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
  for (;;) {
    std::error_code error;
    co_await watch.async_wait(asio::posix::descriptor_base::wait_read,
                              asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return false;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) break;
        co_return false;
      }
      if (tells_of(std::string_view(buffer, static_cast<std::size_t>(n)), file)) co_return true;
    }
  }
}

}  // namespace quobe::platform
