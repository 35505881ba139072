#include "quobe/platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "posix.hpp"

namespace quobe::platform {

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // drops the lock
}

namespace {

// Takes the lock of an open descriptor without waiting; the descriptor is closed on a failure.
// A lock of flock() belongs to the open file, so two opens in one process exclude each other.
tl::expected<int, FileLockFailure> lock_open(int fd) {
  if (fd < 0) {
    return tl::unexpected(FileLockFailure{false, posix::error_text(errno)});
  }
  int locked = 0;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    ::close(fd);
    return tl::unexpected(FileLockFailure{error == EWOULDBLOCK, posix::error_text(error)});
  }
  return fd;
}

}  // namespace

tl::expected<FileLock, FileLockFailure> lock_folder(const std::filesystem::path& folder) {
  // Close-on-exec, so that a program the tracker starts (a browser) does not keep the lock alive.
  auto fd = lock_open(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return tl::unexpected(std::move(fd.error()));
  return FileLock(*fd);
}

}  // namespace quobe::platform
