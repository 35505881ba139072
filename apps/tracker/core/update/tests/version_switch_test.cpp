// The start sign between the copy that installed a new version and that version: the channel the
// old copy listens on and the new copy's word, over a real local socket; and the new copy's switch
// of `current` to its own version before it gives that word.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quobe/platform/discord_ipc.hpp"
#include "quobe/platform/threads.hpp"
#include "quobe/test/ordinary_user.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/runtime.hpp"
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

// A new copy of version 0.8.0 that an update started from a tree whose `current` leads to 0.7.1,
// the version of the copy it replaces. Its sign is taken here with what `current` led to then.
class TakeOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* version : {"0.7.1", "0.8.0"}) {
      fs::create_directories(root() / "versions" / version / "bin");
      quobe::test::write_file(root() / "versions" / version / "bin/quobe", version);
    }
    ASSERT_TRUE(switch_current(root(), "0.7.1"));
  }

  // Starts the new copy's side; its sign comes to sign_.
  void start(tl::expected<InstallPlace, std::string> place) {
    runtime_.spawn(settle_and_take_over({.place = std::move(place),
                                         .version = "0.8.0",
                                         .clock = clock_,
                                         .settle = settle_,
                                         .give_sign = [this] { sign_.set_value(current()); },
                                         .log = [this](std::string_view line) {
                                           std::lock_guard guard(lock_);
                                           log_.emplace_back(line);
                                         }}));
  }
  // What `current` says: its target, "" where it is no link.
  std::string current() const {
    std::error_code error;
    return fs::read_symlink(root() / "current", error).string();
  }
  // What `current` said when the sign was given; nullopt when none came.
  std::optional<std::string> sign_given() {
    if (signed_.wait_for(10s) != std::future_status::ready) return std::nullopt;
    return signed_.get();
  }
  std::vector<std::string> log() {
    std::lock_guard guard(lock_);
    return log_;
  }
  const fs::path& root() const { return folder_.path(); }
  InstallPlace place() const { return {root(), "0.8.0"}; }

  quobe::test::TempFolder folder_;
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  const std::chrono::milliseconds settle_ = 5s;
  std::promise<std::string> sign_;
  std::future<std::string> signed_ = sign_.get_future();
  std::mutex lock_;
  std::vector<std::string> log_;
  Runtime runtime_;
};

// A start at login runs what `current` leads to: the new version only once it has stayed up the
// settle time, and the old copy hears that it runs only once `current` leads to it.
TEST_F(TakeOverTest, CurrentLeadsToTheNewVersionOnlyOnceItHasStayedUp) {
  start(place());
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  EXPECT_EQ(current(), "versions/0.7.1");
  clock_->advance(settle_ - 1ms);
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  EXPECT_EQ(current(), "versions/0.7.1");
  EXPECT_EQ(signed_.wait_for(0s), std::future_status::timeout);

  clock_->advance(1ms);
  EXPECT_EQ(sign_given(), "versions/0.8.0");  // relative, as the install tree may move
  EXPECT_EQ(current(), "versions/0.8.0");
  EXPECT_THAT(log(), ::testing::IsEmpty());
}

// A switch that fails leaves `current` as it was, says so in the log with what the next start
// runs, and still lets the copy run on: the old copy hears its sign and ends.
TEST_F(TakeOverTest, AFailedSwitchIsSaidAndTheNewCopyRunsOn) {
  struct Case {
    std::string name;
    std::function<void()> lay_out;
    tl::expected<InstallPlace, std::string> place;
    std::string why;
    std::string next_start;
    std::string current_after;  // "" for no link
    bool as_ordinary_user = false;
  };
  const std::string link = (root() / "current").string();
  const std::string elsewhere = "this copy of Quobe (/usr/bin/quobe) isn't installed in a folder that it can update";
  const std::vector<Case> cases{
      {"current replaced by a folder",
       [this] {
         fs::remove(root() / "current");
         fs::create_directories(root() / "current/bin");
       },
       place(), "couldn't switch " + link + " to version 0.8.0: Is a directory", "the version before it", ""},
      {"a copy that lies in no install tree", [] {}, tl::unexpected(elsewhere), elsewhere, "the version before it",
       "versions/0.7.1"},
      // Last: it needs to run as root, to take an ordinary user's rights.
      {"a root that this user may not change", [this] { fs::permissions(root(), fs::perms(0755)); }, place(),
       "couldn't switch " + link + " to version 0.8.0: Permission denied", "version 0.7.1", "versions/0.7.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_ordinary_user && ::geteuid() != 0) GTEST_SKIP() << "cannot take an ordinary user's rights here";
    fs::remove_all(root() / "current");
    ASSERT_TRUE(switch_current(root(), "0.7.1"));
    c.lay_out();
    sign_ = std::promise<std::string>();
    signed_ = sign_.get_future();
    {
      std::lock_guard guard(lock_);
      log_.clear();
    }
    std::optional<quobe::test::AsOrdinaryUser> user;
    if (c.as_ordinary_user) user.emplace();
    start(c.place);
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    clock_->advance(settle_);
    EXPECT_EQ(sign_given(), c.current_after);
    user.reset();
    EXPECT_EQ(current(), c.current_after);
    EXPECT_THAT(log(), ::testing::ElementsAre(
                           "Quobe 0.8.0 runs, but couldn't make itself the version that starts (" + c.why +
                           "); the next start runs " + c.next_start + ", which may offer this update again"));
  }
}

}  // namespace
}  // namespace quobe::tracker
