#include "quobe/platform/local_server.hpp"

#include <cerrno>
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix.hpp"

namespace quobe::platform {

tl::expected<LocalServer, std::string> LocalServer::listen(const std::filesystem::path& path) {
  const auto address = posix::socket_address(path);
  if (!address) return tl::unexpected(address.error());
  const std::string& name = path.native();

  posix::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return tl::unexpected(posix::error_text(errno));
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) return tl::unexpected(posix::error_text(errno));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0) {
    return tl::unexpected(posix::error_text(errno));
  }
  LocalServer server(fd.release(), path);  // from here on the file goes with the server
  // Nobody else may even connect; accept() checks each peer all the same, for the moment between
  // the bind and this.
  if (::chmod(name.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(server.fd_, SOMAXCONN) != 0) {
    return tl::unexpected(posix::error_text(errno));
  }
  return server;
}

LocalServer::~LocalServer() { close(); }

LocalServer::LocalServer(LocalServer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

LocalServer& LocalServer::operator=(LocalServer&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

void LocalServer::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
}

std::optional<LocalSocket> LocalServer::accept() {
  while (fd_ >= 0) {
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return std::nullopt;  // none waits, or the listener failed: the event loop tries again
    }
    LocalSocket socket(connection);
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid()) {
      return socket;
    }
  }
  return std::nullopt;
}

}  // namespace quobe::platform
