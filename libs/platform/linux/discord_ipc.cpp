/*
 * Finds a Discord client's local sockets and talks to them. discord_ipc_paths builds the candidate
 * socket paths from the environment. connect_local_socket connects without waiting past a
 * deadline, and only to a socket whose server runs as this user. LocalSocket owns a non-blocking
 * descriptor and closes it when dropped or overwritten; a moved-from socket holds -1, so its calls
 * fail or do nothing. write_all, read_exact and the connect retry the system call on EINTR and, on
 * EAGAIN, wait in wait_ready until one deadline shared by the whole call. read_available and
 * discard_pending never wait.
 */
#include "quobe/platform/discord_ipc.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "posix.hpp"

namespace quobe::platform {
namespace {

using Clock = std::chrono::steady_clock;
using posix::error_text;

// Waits until the socket is ready for `events`; the error `late` once the deadline has passed.
tl::expected<void, std::string> wait_ready(int fd, short events, Clock::time_point deadline,
                                           std::string_view late) {
  // The time left is worked out again on each round, so a poll cut short by a signal does not
  // stretch the whole wait past the deadline.
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      return tl::unexpected(std::string(late));
    }
    pollfd entry{fd, events, 0};
    // The wait is capped at 60000 ms so the cast to int cannot overflow; a longer wait loops, e.g.
    // 90000 ms left polls 60000, then about 30000.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (ready > 0) {
      return {};  // readable, writable, or an error or hang-up that the next call reports
    }
    // A poll that timed out (0) or was interrupted goes round again, and the recomputed time left
    // then ends it.
    if (ready < 0 && errno != EINTR) {
      return tl::unexpected(error_text(errno));
    }
  }
}

}  // namespace

std::vector<std::filesystem::path> discord_ipc_paths(const EnvLookup& env) {
  std::vector<std::filesystem::path> folders;
  auto add = [&](std::filesystem::path folder) {
    folder = folder.lexically_normal();
    // A trailing separator leaves an empty file name after normalising, so the parent is taken
    // instead; the root itself is left alone.
    if (folder.filename().empty() && folder.has_parent_path() && folder != folder.root_path()) {
      folder = folder.parent_path();  // "/run/user/1000/" is the folder 1000
    }
    // Duplicates are dropped and the first position kept, so TMPDIR=/tmp yields a single /tmp
    // folder.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(std::move(folder));
    }
  };
  if (auto runtime = env_folder(env, "XDG_RUNTIME_DIR")) {
    add(*runtime);
    add(*runtime / "app" / "com.discordapp.Discord");
    add(*runtime / "snap.discord");
  }
  if (auto tmp = env_folder(env, "TMPDIR")) {
    add(*tmp);
  }
  add("/tmp");

  std::vector<std::filesystem::path> paths;
  for (const auto& folder : folders) {
    // Ten names per folder, discord-ipc-0 to discord-ipc-9, folder by folder in the order they
    // were added.
    for (int n = 0; n <= 9; ++n) {
      paths.push_back(folder / ("discord-ipc-" + std::to_string(n)));
    }
  }
  return paths;
}

LocalSocket::~LocalSocket() { close(); }

LocalSocket::LocalSocket(LocalSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

long LocalSocket::peer_process() const {
  ucred peer{};
  socklen_t length = sizeof(peer);
  // 0 stands for a closed socket or a failed query.
  if (fd_ < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return 0;
  return peer.pid;
}

void LocalSocket::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

tl::expected<void, std::string> LocalSocket::write_all(std::string_view bytes,
                                                       std::chrono::milliseconds timeout) {
  if (fd_ < 0) {
    return tl::unexpected(std::string("the socket is closed"));
  }
  const auto deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that has gone gives EPIPE here instead of a SIGPIPE that would end
    // the whole tracker.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // A partial send keeps the unsent rest, and the loop sends it next.
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return tl::unexpected(error_text(errno));
    }
    if (auto ready = wait_ready(fd_, POLLOUT, deadline, "the other side took no bytes in time");
        !ready) {
      return tl::unexpected(ready.error());
    }
  }
  return {};
}

tl::expected<std::string, std::string> LocalSocket::read_exact(std::size_t count,
                                                               std::chrono::milliseconds timeout) {
  if (fd_ < 0) {
    return tl::unexpected(std::string("the socket is closed"));
  }
  const auto deadline = Clock::now() + timeout;
  // The string is sized to count up front, and recv fills it in place at offset have.
  std::string out(count, '\0');
  std::size_t have = 0;
  while (have < count) {
    const ssize_t got = ::recv(fd_, out.data() + have, count - have, 0);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
      continue;
    }
    // The peer closing before count bytes arrived is an error, and the bytes already read are
    // dropped.
    if (got == 0) {
      return tl::unexpected(std::string("the other side closed the connection"));
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return tl::unexpected(error_text(errno));
    }
    if (auto ready = wait_ready(fd_, POLLIN, deadline, "no answer in time"); !ready) {
      return tl::unexpected(ready.error());
    }
  }
  return out;
}

tl::expected<std::string, std::string> LocalSocket::read_available(std::size_t limit) {
  if (fd_ < 0) {
    return tl::unexpected(std::string("the socket is closed"));
  }
  if (limit == 0) {
    return std::string();
  }
  std::string out(limit, '\0');
  for (;;) {
    // One non-blocking read of up to limit bytes; when nothing is waiting, the result is an empty
    // string, not an error.
    const ssize_t got = ::recv(fd_, out.data(), out.size(), MSG_DONTWAIT);
    if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
      out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      return out;
    }
    if (got == 0) {
      return tl::unexpected(std::string("the other side closed the connection"));
    }
    if (errno != EINTR) {
      return tl::unexpected(error_text(errno));
    }
  }
}

std::size_t LocalSocket::discard_pending(std::size_t limit) {
  std::array<char, 4096> buffer;
  std::size_t dropped = 0;
  // It stops at limit even when more is waiting; e.g. limit 10000 reads 4096, 4096, then 1808.
  while (fd_ >= 0 && dropped < limit) {
    const ssize_t got = ::recv(fd_, buffer.data(), std::min(buffer.size(), limit - dropped),
                               MSG_DONTWAIT);
    if (got > 0) {
      dropped += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // nothing waiting, closed by the other side, or an error: the next write tells
    }
  }
  return dropped;
}

tl::expected<LocalSocket, std::string> connect_local_socket(const std::filesystem::path& path,
                                                            std::chrono::milliseconds timeout) {
  const auto made = posix::socket_address(path);
  if (!made) {
    return tl::unexpected(made.error());
  }
  const sockaddr_un& address = *made;

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return tl::unexpected(error_text(errno));
  }
  // From here the socket owns fd, so each early return below closes it.
  LocalSocket socket(fd);

  int result;
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // EINPROGRESS means the connect goes on in the background; the socket turns writable when it
    // is done, and SO_ERROR then holds its outcome.
    if (errno != EINPROGRESS) {
      return tl::unexpected(error_text(errno));
    }
    if (auto ready = wait_ready(fd, POLLOUT, Clock::now() + timeout, "no connection in time");
        !ready) {
      return tl::unexpected(ready.error());
    }
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
      return tl::unexpected(error_text(errno));
    }
    if (error != 0) {
      return tl::unexpected(error_text(error));
    }
  }

  ucred peer{};
  socklen_t length = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    return tl::unexpected(error_text(errno));
  }
  // A socket served by another user's process is refused, even at a path this user can reach.
  if (peer.uid != ::geteuid()) {
    return tl::unexpected(std::string("the socket is served by another user"));
  }
  return socket;
}

}  // namespace quobe::platform
