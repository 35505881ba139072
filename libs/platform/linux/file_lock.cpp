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

tl::expected<FileLock, FileLockFailure> lock_file(const std::filesystem::path& path) {
  // Close-on-exec, so that a program the tracker starts (a browser) does not keep the lock alive.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return tl::unexpected(FileLockFailure{false, posix::error_text(errno)});
  }
  // A lock of flock() belongs to the open file, so two opens in one process exclude each other.
  int locked = 0;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    ::close(fd);
    return tl::unexpected(FileLockFailure{error == EWOULDBLOCK, posix::error_text(error)});
  }
  return FileLock(fd);
}

}  // namespace quobe::platform
