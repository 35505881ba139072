#include "quobe/platform/local_server.hpp"

#include "quobe/test/temp_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

namespace quobe::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The server's next connection; a client's connect returns before the server has taken it.
std::optional<LocalSocket> next_connection(LocalServer& server) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < give_up) {
    if (auto socket = server.accept()) return socket;
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

// What read_available gives once something has come, or the error it ends in.
tl::expected<std::string, std::string> first_bytes(LocalSocket& socket) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    auto got = socket.read_available(64);
    if (!got || !got->empty() || std::chrono::steady_clock::now() > give_up) return got;
    std::this_thread::sleep_for(2ms);
  }
}

TEST(LocalServer, ServesItsOwnerAndTakesItsFileAlongWhenItEnds) {
  quobe::test::TempFolder temp;
  const fs::path path = temp / "app.socket";
  std::ofstream(path) << "left by a copy that ended";
  {
    auto server = LocalServer::listen(path);
    ASSERT_TRUE(server) << server.error();
    EXPECT_EQ(fs::status(path).type(), fs::file_type::socket);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(server->accept(), std::nullopt);  // nobody waits: no waiting either

    auto client = connect_local_socket(path, 5s);
    ASSERT_TRUE(client) << client.error();
    auto served = next_connection(*server);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->read_available(64), std::string());  // nothing sent yet
    // Each end sees who is at the other: here this same process.
    EXPECT_EQ(served->peer_process(), ::getpid());
    EXPECT_EQ(client->peer_process(), ::getpid());
    ASSERT_TRUE(client->write_all("hello", 5s));
    EXPECT_EQ(first_bytes(*served), "hello");
    ASSERT_TRUE(served->write_all("\x01", 5s));
    EXPECT_EQ(client->read_exact(1, 5s), "\x01");
    client->close();
    EXPECT_FALSE(first_bytes(*served));  // the client has gone
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

TEST(LocalServer, APathTooLongForASocketIsAnError) {
  quobe::test::TempFolder temp;
  EXPECT_FALSE(LocalServer::listen(temp / std::string(120, 'x')));
}

}  // namespace
}  // namespace quobe::platform
