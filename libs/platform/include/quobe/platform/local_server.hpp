#pragma once
// The serving side of a local stream socket: a socket file that only processes of this same user
// reach, whose connections an event loop takes as they come. The connections are LocalSockets
// (discord_ipc.hpp).
//
//   auto server = LocalServer::listen(folder / "app.quobe.tracker");
//   ... when server->fd() is readable:
//   while (auto connection = server->accept()) serve(std::move(*connection));

#include <filesystem>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "quobe/platform/discord_ipc.hpp"

namespace quobe::platform {

class LocalServer {
 public:
  // Listens at `path`, readable and writable by the owner alone. A file already there is replaced:
  // the caller holds whatever says that no running server uses it.
  static tl::expected<LocalServer, std::string> listen(const std::filesystem::path& path);

  // Stops listening and removes the socket file.
  ~LocalServer();
  LocalServer(LocalServer&& other) noexcept;
  LocalServer& operator=(LocalServer&& other) noexcept;
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // The next connection that waits, without waiting: nothing when none does. A connection from a
  // process of another user is closed unread and passed over.
  std::optional<LocalSocket> accept();

  // The listening descriptor, for an event loop to watch: readable when a connection waits.
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  LocalServer(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void close();

  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace quobe::platform
