// The start sign between the copy that installed a new version and that version: the channel the
// old copy listens on and the new copy's word, over a real local socket.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "quobe/platform/discord_ipc.hpp"
#include "quobe/platform/threads.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/version_switch.hpp"

namespace quobe::tracker {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StartSignTest : public ::testing::Test {
 protected:
  fs::path path() const { return start_sign_path(folder_.path(), "app.quobe.tracker", 4242); }
  StartSignChannel listen() {
    auto channel = StartSignChannel::listen(path());
    EXPECT_TRUE(channel) << channel.error();
    return std::move(*channel);
  }
  // A connection to the channel that sends `bytes` and stays open.
  platform::LocalSocket connect_and_send(std::string_view bytes) {
    auto socket = platform::connect_local_socket(path(), 1s);
    EXPECT_TRUE(socket) << socket.error();
    if (!bytes.empty()) {
      EXPECT_TRUE(socket->write_all(bytes, 1s));
    }
    return std::move(*socket);
  }

  quobe::test::TempFolder folder_;
  const long self_ = platform::current_process_id();
};

TEST_F(StartSignTest, LiesBesideTheSingleInstanceSocketUnderTheOldCopysId) {
  EXPECT_EQ(path(), folder_.path() / "app.quobe.tracker.update-4242");
}

// The word is heard from the process that sent it, as the socket says, and from no other; it waits
// in the channel for an old copy that looks only later (one held still, or still stopping its work),
// also once its sender has closed the connection.
TEST_F(StartSignTest, TheWordCountsForTheProcessThatSentIt) {
  StartSignChannel channel = listen();
  EXPECT_FALSE(channel.heard_from(self_));
  ASSERT_TRUE(send_start_sign(path()));
  EXPECT_FALSE(channel.heard_from(self_ + 1));
  EXPECT_TRUE(channel.heard_from(self_));
  EXPECT_TRUE(channel.heard_from(self_)) << "once heard, it stays heard";
}

// Anything else on the channel is no word, and a connection that says nothing does not hold the
// watch: it is dropped after a moment.
TEST_F(StartSignTest, OtherBytesOrSilenceAreNoWord) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  for (const Case& c : {Case{"nothing", ""}, Case{"something else", "stopped\n"}, Case{"half of it", "sta"},
                        Case{"a launch's arguments", "--autostart"}}) {
    SCOPED_TRACE(c.name);
    StartSignChannel channel = listen();
    platform::LocalSocket open = connect_and_send(c.bytes);
    EXPECT_FALSE(channel.heard_from(self_));
  }
}

// Nothing listens: the copy that started this one has ended, or there never was one.
TEST_F(StartSignTest, AWordWithNobodyToHearItIsNotTaken) {
  EXPECT_FALSE(send_start_sign(path()));
  { StartSignChannel gone = listen(); }
  EXPECT_FALSE(fs::exists(path()));
  EXPECT_FALSE(send_start_sign(path()));
}

// A file left at the path by a copy that had the same id and was killed blocks nothing.
TEST_F(StartSignTest, ASocketFileLeftBehindIsReplaced) {
  fs::create_directories(path().parent_path());
  { std::ofstream(path()) << "left"; }
  StartSignChannel channel = listen();
  ASSERT_TRUE(send_start_sign(path()));
  EXPECT_TRUE(channel.heard_from(self_));
}

}  // namespace
}  // namespace quobe::tracker
