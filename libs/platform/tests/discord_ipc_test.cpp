/*
 * Tests the Discord IPC support in two parts. The first is discord_ipc_paths, which turns
 * environment variables into the ordered list of socket paths to try. The second is the local
 * socket that connect_local_socket returns. The path check runs once for each row of a table of
 * environments. The socket tests pair a socket with a FakeDiscord listening at a temporary path,
 * and cover writing frames, reading exact byte counts within a deadline, failures returned as
 * error values rather than signals, and dropping answers that were never read.
 */
#include "quobe/platform/discord_ipc.hpp"

#include "quobe/test/fake_discord.hpp"
#include "quobe/test/fake_environment.hpp"
#include "quobe/test/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quobe::platform {
namespace {

using namespace std::chrono_literals;
using quobe::test::FakeDiscord;
using quobe::test::HandshakeAnswer;
using quobe::test::ipc_frame_bytes;
using quobe::test::TempFolder;
using ::testing::ElementsAreArray;

using quobe::test::fake_environment;

// One environment and the folders it should yield; name is also the test's suffix and printed
// label.
struct PathsCase {
  std::string name;
  std::map<std::string, std::string, std::less<>> env;
  std::vector<std::string> folders;  // each with discord-ipc-0 to 9, in this order
};

// Lets gtest print a failing case by its name instead of as raw bytes.
void PrintTo(const PathsCase& c, std::ostream* os) { *os << c.name; }

class DiscordIpcPaths : public ::testing::TestWithParam<PathsCase> {};

TEST_P(DiscordIpcPaths, TriesEachFolderWithItsTenSocketsInOrder) {
  const auto& c = GetParam();
  std::vector<std::filesystem::path> expected;
  // Folder order is the outer loop and ten sockets each: two folders give 20 paths, the first
  // folder's 0 to 9 before the second's.
  for (const auto& folder : c.folders) {
    for (int n = 0; n <= 9; ++n) {
      expected.push_back(std::filesystem::path(folder) / ("discord-ipc-" + std::to_string(n)));
    }
  }
  EXPECT_THAT(discord_ipc_paths(fake_environment(c.env)), ElementsAreArray(expected));
}

// Everything expects XDG_RUNTIME_DIR, its app/com.discordapp.Discord and snap.discord subfolders,
// TMPDIR, then /tmp: 50 paths. With trailing slashes dropped, TMPDIR "/tmp/" is the same folder as
// /tmp and appears once, so 40 paths.
INSTANTIATE_TEST_SUITE_P(
    Environment, DiscordIpcPaths,
    ::testing::Values(
        PathsCase{"Everything",
                  {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"TMPDIR", "/var/tmp"}},
                  {"/run/user/1000", "/run/user/1000/app/com.discordapp.Discord",
                   "/run/user/1000/snap.discord", "/var/tmp", "/tmp"}},
        PathsCase{"NothingSet", {}, {"/tmp"}},
        PathsCase{"EmptyAndRelativeAreSkipped",
                  {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", "tmp"}},
                  {"/tmp"}},
        PathsCase{"TrailingSlashesAndRepeats",
                  {{"XDG_RUNTIME_DIR", "/run/user/1000/"}, {"TMPDIR", "/tmp/"}},
                  {"/run/user/1000", "/run/user/1000/app/com.discordapp.Discord",
                   "/run/user/1000/snap.discord", "/tmp"}}),
    [](const auto& test) { return test.param.name; });

class LocalSocketTest : public ::testing::Test {
 protected:
  TempFolder temp_;
  // Named like the first socket the path list yields, inside a folder the test owns and removes.
  std::filesystem::path path_ = temp_ / "discord-ipc-0";
};

TEST_F(LocalSocketTest, WritesFramesAndReadsTheAnswer) {
  FakeDiscord discord(path_);
  auto socket = connect_local_socket(path_, 5s);
  ASSERT_TRUE(socket) << socket.error();
  ASSERT_TRUE(socket->write_all(ipc_frame_bytes(0, R"({"client_id":"1","v":1})"), 5s));

  // The answer is read as an 8-byte header and then a payload; the payload length is taken from
  // header byte 4 alone.
  auto header = socket->read_exact(8, 5s);
  ASSERT_TRUE(header) << header.error();
  EXPECT_EQ(header->substr(0, 4), std::string("\x01\0\0\0", 4));
  const auto length = static_cast<unsigned char>((*header)[4]);
  auto payload = socket->read_exact(length, 5s);
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_THAT(*payload, ::testing::HasSubstr(R"("evt":"READY")"));

  // Checked from the fake's side: the handshake payload arrived unchanged, and closing the socket
  // is seen there as a close.
  ASSERT_TRUE(discord.wait_for_frames(0, 1));
  EXPECT_EQ(discord.frames(0)[0].payload, R"({"client_id":"1","v":1})");
  socket->close();
  EXPECT_TRUE(discord.wait_for_close(0));
}

TEST_F(LocalSocketTest, ConnectFailsWhereNothingListens) {
  EXPECT_FALSE(connect_local_socket(path_, 1s));  // no file at all
  // A regular file at the socket's path must not count as a listener.
  quobe::test::write_file(path_, "not a socket");
  EXPECT_FALSE(connect_local_socket(path_, 1s));
  EXPECT_FALSE(connect_local_socket(temp_ / std::string(120, 'x'), 1s));  // too long an address
}

TEST_F(LocalSocketTest, ReadGivesUpWhenNoAnswerComes) {
  FakeDiscord discord(path_, HandshakeAnswer::silent);
  auto socket = connect_local_socket(path_, 5s);
  ASSERT_TRUE(socket) << socket.error();
  ASSERT_TRUE(socket->write_all(ipc_frame_bytes(0, "{}"), 5s));
  // A 50 ms deadline against a fake that never answers: the read must end with this error text
  // instead of blocking.
  auto answer = socket->read_exact(8, 50ms);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "no answer in time");
}

// A Discord client that quits while the tracker is connected: writing must fail as a value. With
// the default SIGPIPE action the signal would end this test program.
TEST_F(LocalSocketTest, PeerThatHungUpIsAnErrorNotASignal) {
  FakeDiscord discord(path_);
  auto socket = connect_local_socket(path_, 5s);
  ASSERT_TRUE(socket) << socket.error();
  ASSERT_TRUE(socket->write_all(ipc_frame_bytes(0, "{}"), 5s));
  ASSERT_TRUE(discord.wait_for_frames(0, 1));
  discord.hang_up();

  // The READY answer is still buffered after the peer left, so discard drops more than zero bytes;
  // the write after it meets a closed peer and must come back false.
  EXPECT_GT(socket->discard_pending(), 0u);  // the READY answer, never read
  EXPECT_FALSE(socket->write_all(ipc_frame_bytes(1, "{}"), 5s));
  EXPECT_FALSE(socket->read_exact(8, 5s));
}

TEST_F(LocalSocketTest, DiscardDropsOnlyWhatIsWaiting) {
  FakeDiscord discord(path_);
  discord.answer_commands_with(3000);
  auto socket = connect_local_socket(path_, 5s);
  ASSERT_TRUE(socket) << socket.error();
  EXPECT_EQ(socket->discard_pending(), 0u);  // nothing yet, and no wait for it

  ASSERT_TRUE(socket->write_all(ipc_frame_bytes(0, "{}") + ipc_frame_bytes(1, "{}"), 5s));
  ASSERT_TRUE(discord.wait_for_frames(0, 2));  // both answers are written by now
  // Both answers go in one call, more than 3000 bytes together; the next call finds nothing, and a
  // 1-byte read then times out, so nothing was left half read.
  EXPECT_GT(socket->discard_pending(), 3000u);
  EXPECT_EQ(socket->discard_pending(), 0u);
  EXPECT_FALSE(socket->read_exact(1, 20ms));
}

}  // namespace
}  // namespace quobe::platform
