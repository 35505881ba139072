#pragma once
// What the Linux implementations share: a file descriptor closed on every way out, and the text
// of an error number.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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

// The address of the local socket at `path`; an error when the path does not fit in one.
inline tl::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& name = path.native();
  if (name.empty() || name.size() >= sizeof(address.sun_path)) {
    return tl::unexpected(std::string("the path is too long for a socket"));
  }
  std::memcpy(address.sun_path, name.data(), name.size());
  return address;
}

}  // namespace quobe::platform::posix
