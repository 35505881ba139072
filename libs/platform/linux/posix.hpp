#pragma once
// What the Linux implementations share: a file descriptor closed on every way out, and the text
// of an error number.

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <tl/expected.hpp>

namespace quobe::platform::posix {

inline std::string error_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over: this no longer closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports the result (a delayed write error can surface here).
  tl::expected<void, std::error_code> close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
      return tl::unexpected(std::error_code(errno, std::system_category()));
    }
    return {};
  }

 private:
  int fd_;
};

}  // namespace quobe::platform::posix
