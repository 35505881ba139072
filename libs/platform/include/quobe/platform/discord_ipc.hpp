#pragma once
// The local socket through which the Discord desktop client takes rich-presence frames. The client
// is another program and is not trusted: only a socket served by a process of this same user is
// used, every read and write gives up after its time-out, and a socket closed by the other side is
// an error value, never a signal that ends the tracker.

#include <tl/expected.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quobe/platform/folders.hpp"

namespace quobe::platform {

// Where a Discord client may listen, in the order to try: discord-ipc-0 to discord-ipc-9 in
// $XDG_RUNTIME_DIR, then in its subfolders app/com.discordapp.Discord (Flatpak) and snap.discord
// (Snap), then in $TMPDIR, then in /tmp. A variable that is not set, empty or not an absolute
// path adds nothing; a folder that comes twice is tried once.
std::vector<std::filesystem::path> discord_ipc_paths(const EnvLookup& env);

// A connected local stream socket; closed when destroyed.
class LocalSocket {
 public:
  LocalSocket() = default;
  ~LocalSocket();
  LocalSocket(LocalSocket&& other) noexcept;
  LocalSocket& operator=(LocalSocket&& other) noexcept;
  LocalSocket(const LocalSocket&) = delete;
  LocalSocket& operator=(const LocalSocket&) = delete;

  // Writes every byte, waiting at most `timeout` in all. An error when the other side has closed
  // the socket or does not take the bytes in time (the socket is then best closed: part of them
  // may have gone).
  tl::expected<void, std::string> write_all(std::string_view bytes,
                                            std::chrono::milliseconds timeout);

  // Reads exactly `count` bytes, waiting at most `timeout` in all. An error when the other side
  // closes the socket first or the bytes do not come in time.
  tl::expected<std::string, std::string> read_exact(std::size_t count,
                                                    std::chrono::milliseconds timeout);

  // Reads and drops whatever the other side has sent and nobody will read, without waiting, so
  // that unread answers cannot pile up until the other side stops taking bytes. Drops at most
  // `limit` bytes per call, so a peer that sends without pause cannot hold the caller. Gives the
  // number of bytes dropped.
  std::size_t discard_pending(std::size_t limit = 1 << 20);

  // What has come and not been read yet, at most `limit` bytes, without waiting ("" when nothing
  // has). An error once the other side has closed the connection, or it failed.
  tl::expected<std::string, std::string> read_available(std::size_t limit);

  // The descriptor, for an event loop to watch; -1 once closed.
  int fd() const { return fd_; }

  // The id of the process at the other end, as the system recorded it when the connection was
  // made (its peer credentials): no message can claim another. 0 when it cannot be told.
  long peer_process() const;

  void close();

 private:
  friend tl::expected<LocalSocket, std::string> connect_local_socket(
      const std::filesystem::path& path, std::chrono::milliseconds timeout);
  friend class LocalServer;
  explicit LocalSocket(int fd) : fd_(fd) {}

  int fd_ = -1;
};

// Connects to the local stream socket at `path` within `timeout`. An error when nothing listens
// there, the path is too long for a socket address, or the listening process belongs to another
// user (a socket in a shared folder such as /tmp may have been put there by anyone).
tl::expected<LocalSocket, std::string> connect_local_socket(const std::filesystem::path& path,
                                                            std::chrono::milliseconds timeout);

}  // namespace quobe::platform
