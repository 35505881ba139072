#pragma once
// What the Linux implementations share: a file descriptor closed on every way out, and the text
// of an error number.

#include <sys/socket.h>
#include <sys/types.h>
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

// Opens `path` as a regular file only, with `flags` (O_CLOEXEC is added): a FIFO, device or socket
// in its place is refused (FileRefusal::not_a_regular_file) without waiting for a peer, and so is
// a folder opened to read (opened to write, it gives the system's EISDIR). With O_NOFOLLOW, a
// symbolic link at `path` is FileRefusal::symbolic_link. The descriptor it gives blocks as usual.
// Defined in files.cpp.
tl::expected<int, std::error_code> open_regular(const std::filesystem::path& path, int flags,
                                                mode_t mode = 0);

// The name of the user `uid`, or "user <id>" for one without a name on this system. Defined in
// files.cpp.
std::string user_name(uid_t uid);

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
