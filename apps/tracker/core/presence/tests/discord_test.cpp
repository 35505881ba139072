// The presence against a fake Discord client on a local socket in the test's own folder.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "quobe/test/fake_discord.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/presence.hpp"
#include "quobe/tracker/runtime.hpp"

namespace quobe::tracker {
namespace {

using namespace std::chrono_literals;
using quobe::test::FakeDiscord;
using quobe::test::HandshakeAnswer;
using quobe::test::IpcFrame;
using quobe::test::ipc_frame_bytes;
using telemetry::Game;
using telemetry::JobInfo;

const std::string app_id = "1130291024117821450";
const std::int64_t clock_start_ms = 1767225600000;  // ManualClock's wall time at its start

JobInfo berlin_paris() {
  return {"Berlin", "Paris", "Posped", "Kaarfor", "Steel coils", 18400, 1250, 12840,
          telemetry::JobKind::cargo, std::nullopt};
}

LiveInfo driving(double driven_km = 412.4, bool paused = false) {
  return LiveInfo{.speed_kmh = 80, .driven_km = driven_km, .paused = paused, .multiplayer = true};
}

nlohmann::json payload(const IpcFrame& frame) { return nlohmann::json::parse(frame.payload); }
nlohmann::json activity(const IpcFrame& frame) { return payload(frame)["args"]["activity"]; }

class DiscordPresence : public ::testing::Test {
 public:
  DiscordPresence() {
    context_.folder = temp_.path();
    context_.tracker = tracker_;
    context_.env = [](std::string_view name) -> std::optional<std::string> {
      if (name == "QUOBE_API_URL") return "https://quobe.test/";
      return std::nullopt;
    };
    // Only the test's own runtime folder: a Discord running on this machine stays out of it.
    const auto paths = platform::discord_ipc_paths([this](std::string_view name) {
      return name == "XDG_RUNTIME_DIR" ? std::optional<std::string>((temp_ / "run").string())
                                       : std::nullopt;
    });
    context_.sockets.assign(paths.begin(), paths.begin() + 10);
    context_.pid = 4242;
    context_.nonce = [n = std::make_shared<int>(0)] {
      return fmt::format("00000000-0000-4000-8000-{:012}", ++*n);
    };
    tracker_->state.with([](TrackerState& s) {
      s.auth = Auth{"secret-token", "Anna"};
      s.profile.discord_client_id = app_id;
      s.profile.driver_id = "d-42";
    });
    play(Game::ets2, berlin_paris(), driving());
  }

  // The changes a test makes to what the presence sees.
  void play(std::optional<Game> game, std::optional<JobInfo> job, std::optional<LiveInfo> live) {
    tracker_->state.with([&](TrackerState& s) {
      s.game = game;
      s.current_job = std::move(job);
      s.live = live;
    });
  }
  void change(const std::function<void(TrackerState&)>& f) { tracker_->state.with(f); }
  void quiet(bool on) {
    Prefs prefs;
    prefs.quiet_discord = on;
    ASSERT_TRUE(save_prefs(temp_.path(), prefs));
  }


 protected:
  // One cycle of the loop: its 15 s sleep, then its work.
  void cycle() {
    clock_->advance(presence_period);
    presence_cycle(state_, context_);
  }

  std::filesystem::path socket_path(int n = 0) const {
    return temp_ / "run" / fmt::format("discord-ipc-{}", n);
  }

  quobe::test::TempFolder temp_;
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  Runtime runtime_{RuntimeOptions{.task_threads = 1}};
  std::shared_ptr<Tracker> tracker_ = Tracker::create({.folder = temp_.path(),
                                                       .log = std::make_shared<Log>(temp_.path()),
                                                       .clock = clock_,
                                                       .executor = runtime_.executor()});
  PresenceContext context_;
  PresenceState state_;
};

TEST_F(DiscordPresence, HandshakeThenTheActivityOnTheWire) {
  FakeDiscord discord(socket_path());
  change([](TrackerState& s) {
    s.profile.company = Company{"Blue Ridge Logistics VTC", "blue-ridge"};
    s.profile.presence_logo_url = "https://cdn.quobe.test/logo.png";
  });
  cycle();

  ASSERT_TRUE(discord.wait_for_frames(0, 2));
  EXPECT_EQ(discord.frames(0)[0], (IpcFrame{0, R"({"client_id":"1130291024117821450","v":1})"}));
  EXPECT_EQ(
      discord.frames(0)[1],
      (IpcFrame{1, fmt::format(
                       R"({{"args":{{"activity":{{"assets":{{"large_image":"https://cdn.quobe.test/logo.png",)"
                       R"("large_text":"Euro Truck Simulator 2","small_image":"https://quobe.test/icon-512.png",)"
                       R"("small_text":"Tracked with Quobe"}},"buttons":[{{"label":"Join Blue Ridge Logistics VTC",)"
                       R"("url":"https://quobe.test/vtc/blue-ridge"}},{{"label":"Get Quobe",)"
                       R"("url":"https://quobe.test/download"}}],"details":"Berlin → Paris",)"
                       R"("state":"412 km of 1 250 km · TruckersMP","timestamps":{{"start":{}}},"type":0}},)"
                       R"("pid":4242}},"cmd":"SET_ACTIVITY","nonce":"00000000-0000-4000-8000-000000000001"}})",
                       clock_start_ms + 15000)}));
  EXPECT_EQ(discord.connections(), 1u);
}

TEST_F(DiscordPresence, EachFrameHasANewRandomNonce) {
  FakeDiscord discord(socket_path());
  context_.nonce = presence_context(temp_.path(), tracker_, context_.env).nonce;
  cycle();
  play(Game::ets2, std::nullopt, driving());
  cycle();
  ASSERT_TRUE(discord.wait_for_frames(0, 3));
  const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string first = payload(discord.frames(0)[1])["nonce"];
  const std::string second = payload(discord.frames(0)[2])["nonce"];
  EXPECT_TRUE(std::regex_match(first, uuid_v4)) << first;
  EXPECT_TRUE(std::regex_match(second, uuid_v4)) << second;
  EXPECT_NE(first, second);
}

// The real context reads the environment the core was started with, not the process's: the
// buttons and the icon lead to the same service the server link talks to, and Discord is looked
// for in the runtime folder that environment names.
TEST_F(DiscordPresence, TheRealContextTakesTheGivenEnvironment) {
  FakeDiscord discord(socket_path());
  const std::string run = (temp_ / "run").string();
  PresenceContext given = presence_context(temp_.path(), tracker_, [run](std::string_view name) {
    if (name == "QUOBE_API_URL") return std::optional<std::string>("https://given.quobe.test//");
    if (name == "XDG_RUNTIME_DIR") return std::optional<std::string>(run);
    return std::optional<std::string>();
  });
  clock_->advance(presence_period);
  presence_cycle(state_, given);
  ASSERT_TRUE(discord.wait_for_frames(0, 2));
  const nlohmann::json shown = activity(discord.frames(0)[1]);
  EXPECT_EQ(shown["assets"]["large_image"], "https://given.quobe.test/icon-512.png");
  EXPECT_EQ(shown["buttons"].back()["url"], "https://given.quobe.test/download");
}

TEST_F(DiscordPresence, FindsDiscordOnALaterSocket) {
  FakeDiscord discord(socket_path(3));
  cycle();
  ASSERT_TRUE(discord.wait_for_frames(0, 2));
  EXPECT_EQ(activity(discord.frames(0)[1])["details"], "Berlin → Paris");
}

// Only a change of the texts or the buttons is written; the start time follows the job.
TEST_F(DiscordPresence, WritesOnlyChangesAndKeepsTheStartWhileTheJobStays) {
  FakeDiscord discord(socket_path());
  play(Game::ets2, std::nullopt, driving());
  cycle();  // freeroaming, at +15 s
  cycle();  // the same: nothing
  change([](TrackerState& s) { s.profile.presence_logo_url = "https://cdn.quobe.test/logo.png"; });
  cycle();  // a new logo alone: nothing
  play(Game::ets2, berlin_paris(), driving());
  cycle();  // the job begins, at +60 s
  cycle();  // the same: nothing
  play(Game::ets2, berlin_paris(), driving(412.4, true));
  cycle();  // paused: new state, same start
  change([](TrackerState& s) { s.profile.company = Company{"Blue Ridge Logistics VTC", "blue-ridge"}; });
  cycle();  // a new button

  ASSERT_TRUE(discord.wait_for_frames(0, 5));
  const auto frames = discord.frames(0);
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(activity(frames[1])["details"], "Freeroaming in ETS2");
  EXPECT_EQ(activity(frames[1])["timestamps"]["start"], clock_start_ms + 15000);
  EXPECT_EQ(activity(frames[2])["state"], "412 km of 1 250 km · TruckersMP");
  EXPECT_EQ(activity(frames[2])["timestamps"]["start"], clock_start_ms + 60000);
  EXPECT_EQ(activity(frames[3])["state"], "412 km of 1 250 km · Paused");
  EXPECT_EQ(activity(frames[3])["timestamps"]["start"], clock_start_ms + 60000);
  EXPECT_EQ(activity(frames[4])["buttons"][0]["label"], "Join Blue Ridge Logistics VTC");
  EXPECT_EQ(activity(frames[4])["timestamps"]["start"], clock_start_ms + 60000);
  EXPECT_EQ(discord.connections(), 1u);
}

struct OffCase {
  std::string name;
  std::function<void(DiscordPresence&, bool off)> turn;
};

void PrintTo(const OffCase& c, std::ostream* os) { *os << c.name; }

class PresenceOff : public DiscordPresence, public ::testing::WithParamInterface<OffCase> {};

// Off from the start opens no socket; turned off it clears once, on the open connection; turned
// on again it shows the activity with a new start time.
TEST_P(PresenceOff, ClearsOnceAndStartsAfreshWhenBackOn) {
  FakeDiscord discord(socket_path());
  GetParam().turn(*this, true);
  cycle();
  EXPECT_FALSE(state_.connection);

  GetParam().turn(*this, false);
  cycle();  // +30 s
  ASSERT_TRUE(state_.connection);
  GetParam().turn(*this, true);
  cycle();
  cycle();
  cycle();
  EXPECT_TRUE(state_.connection);  // the connection stays open while the presence is off
  GetParam().turn(*this, false);
  cycle();  // +90 s

  ASSERT_TRUE(discord.wait_for_frames(0, 4));
  const auto frames = discord.frames(0);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0].opcode, 0u);
  EXPECT_EQ(activity(frames[1])["timestamps"]["start"], clock_start_ms + 30000);
  EXPECT_EQ(frames[2].payload,
            R"({"args":{"activity":null,"pid":4242},"cmd":"SET_ACTIVITY","nonce":"00000000-0000-4000-8000-000000000002"})");
  EXPECT_EQ(frames[2].opcode, 1u);
  EXPECT_EQ(activity(frames[3])["timestamps"]["start"], clock_start_ms + 90000);
  EXPECT_EQ(discord.connections(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, PresenceOff,
    ::testing::Values(
        OffCase{"Quiet", [](DiscordPresence& fixture, bool off) { fixture.quiet(off); }},
        OffCase{"Unlinked",
                [](DiscordPresence& fixture, bool off) {
                  fixture.change([off](TrackerState& s) {
                    s.auth = off ? std::nullopt : std::optional<Auth>(Auth{"secret-token", "Anna"});
                  });
                }},
        OffCase{"NoGame",
                [](DiscordPresence& fixture, bool off) {
                  fixture.play(off ? std::nullopt : std::optional<Game>(Game::ets2), berlin_paris(),
                         driving());
                }},
        OffCase{"NoApplicationId",
                [](DiscordPresence& fixture, bool off) {
                  fixture.change([off](TrackerState& s) {
                    s.profile.discord_client_id =
                        off ? std::nullopt : std::optional<std::string>(app_id);
                  });
                }}),
    [](const auto& test) { return test.param.name; });

// Discord not running: the next attempt comes in the first cycle at least 60 s after the failure,
// the fourth at the 15 s pace; the start time is held meanwhile.
TEST_F(DiscordPresence, NoNewAttemptWithinAMinuteOfAFailure) {
  cycle();
  ASSERT_TRUE(state_.last_attempt);
  const platform::MonoTime failed_at = *state_.last_attempt;
  EXPECT_FALSE(state_.connection);
  EXPECT_EQ(state_.start_ms, clock_start_ms + 15000);

  FakeDiscord discord(socket_path());
  for (int i = 0; i < 3; ++i) {
    cycle();
    EXPECT_FALSE(state_.connection) << "cycle " << i + 1 << " after the failure";
    EXPECT_EQ(state_.last_attempt, failed_at);
  }
  cycle();
  EXPECT_TRUE(state_.connection);
  EXPECT_FALSE(state_.last_attempt);

  ASSERT_TRUE(discord.wait_for_frames(0, 2));
  EXPECT_EQ(activity(discord.frames(0)[1])["timestamps"]["start"], clock_start_ms + 15000);
  EXPECT_EQ(discord.connections(), 1u);
}

class BrokenHandshake : public DiscordPresence,
                        public ::testing::WithParamInterface<HandshakeAnswer> {};

// A client that answers the handshake with nothing usable, or with a frame larger than 64 KiB (a
// header announcing 4 GiB, or a whole frame just over the limit), is dropped at once: nothing is
// sent on it and the next attempt waits its minute.
TEST_P(BrokenHandshake, ClosesTheSocketAndHoldsOff) {
  FakeDiscord discord(socket_path(), GetParam());
  context_.io_timeout = 500ms;  // the silent client is waited for this long
  cycle();
  EXPECT_FALSE(state_.connection);
  EXPECT_FALSE(state_.last_sent);
  ASSERT_TRUE(state_.last_attempt);
  ASSERT_TRUE(discord.wait_for_close(0));
  ASSERT_EQ(discord.frames(0).size(), 1u);  // the handshake only
  EXPECT_EQ(discord.frames(0)[0].opcode, 0u);

  const platform::MonoTime failed_at = *state_.last_attempt;
  cycle();
  EXPECT_EQ(state_.last_attempt, failed_at);
}

INSTANTIATE_TEST_SUITE_P(Answers, BrokenHandshake,
                         ::testing::Values(HandshakeAnswer::oversized, HandshakeAnswer::over_64_kib,
                                           HandshakeAnswer::hang_up, HandshakeAnswer::silent,
                                           HandshakeAnswer::not_json, HandshakeAnswer::broken_utf8),
                         [](const auto& test) -> std::string {
                           switch (test.param) {
                             case HandshakeAnswer::oversized: return "FourGigabytes";
                             case HandshakeAnswer::over_64_kib: return "JustOverTheLimit";
                             case HandshakeAnswer::hang_up: return "HangsUp";
                             case HandshakeAnswer::silent: return "Silent";
                             case HandshakeAnswer::not_json: return "NotJson";
                             case HandshakeAnswer::broken_utf8: return "BrokenUtf8";
                             case HandshakeAnswer::ready:
                             case HandshakeAnswer::scripted: break;
                           }
                           return "Ready";
                         });

// Discord quits while the tracker is connected: the next write fails (as a value, not as a
// SIGPIPE that would end this program), and the presence reconnects a minute later.
TEST_F(DiscordPresence, DiscordThatQuitsIsReconnectedAMinuteLater) {
  FakeDiscord discord(socket_path());
  cycle();
  ASSERT_TRUE(discord.wait_for_frames(0, 2));
  discord.hang_up();

  play(Game::ets2, berlin_paris(), driving(500));
  cycle();
  EXPECT_FALSE(state_.connection);
  EXPECT_FALSE(state_.last_sent);
  ASSERT_TRUE(state_.last_attempt);

  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_FALSE(state_.connection);
  cycle();
  EXPECT_TRUE(state_.connection);
  ASSERT_TRUE(discord.wait_for_frames(1, 2));
  EXPECT_EQ(activity(discord.frames(1)[1])["state"], "500 km of 1 250 km · TruckersMP");
  EXPECT_EQ(activity(discord.frames(1)[1])["timestamps"]["start"], clock_start_ms + 15000);
}

// A new application id alone writes nothing; with the next change the old connection is closed
// with a close frame and a new one is opened at once with the new id.
TEST_F(DiscordPresence, NewApplicationIdReconnectsWithTheNextChange) {
  FakeDiscord discord(socket_path());
  cycle();
  change([](TrackerState& s) { s.profile.discord_client_id = "42"; });
  cycle();
  EXPECT_EQ(state_.connection->client_id, app_id);
  play(Game::ets2, berlin_paris(), driving(500));
  cycle();
  EXPECT_EQ(state_.connection->client_id, "42");

  ASSERT_TRUE(discord.wait_for_frames(0, 3));
  EXPECT_EQ(discord.frames(0)[2], (IpcFrame{2, "{}"}));
  ASSERT_TRUE(discord.wait_for_frames(1, 2));
  EXPECT_EQ(discord.frames(1)[0].payload, R"({"client_id":"42","v":1})");
  EXPECT_EQ(activity(discord.frames(1)[1])["state"], "500 km of 1 250 km · TruckersMP");
}

// Discord answers every activity, and nothing reads those answers. Left in the socket they would
// fill it, the client would stop reading, and the activities would no longer arrive.
TEST_F(DiscordPresence, UnreadAnswersDoNotBlockTheClient) {
  FakeDiscord discord(socket_path());
  discord.answer_commands_with(16 * 1024);
  for (int km = 1; km <= 40; ++km) {
    play(Game::ets2, berlin_paris(), driving(km));
    cycle();
    ASSERT_TRUE(discord.wait_for_frames(0, static_cast<std::size_t>(km) + 1)) << "activity " << km;
  }
  EXPECT_TRUE(state_.connection);
}

TEST_F(DiscordPresence, LoopSleepsFifteenSecondsBeforeEachCycle) {
  FakeDiscord discord(socket_path());
  std::atomic<bool> stop{false};
  std::thread thread([&] { run_presence(state_, context_, [&] { return stop.load(); }); });

  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  clock_->advance(15s);
  ASSERT_TRUE(discord.wait_for_frames(0, 2));
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  play(Game::ets2, berlin_paris(), driving(412.4, true));
  clock_->advance(15s);
  ASSERT_TRUE(discord.wait_for_frames(0, 3));
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  stop = true;
  clock_->advance(15s);
  thread.join();

  const auto frames = discord.frames(0);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(activity(frames[1])["timestamps"]["start"], clock_start_ms + 15000);
  EXPECT_EQ(activity(frames[2])["state"], "412 km of 1 250 km · Paused");
}

// Peers that misbehave: a header announcing gigabytes, garbage, a flood of frames nobody asked
// for, silence, and a socket served by another user. Each is dropped without harm, the presence
// shows the activity once a sound client answers, and the tracker's state stays free for the
// tracking loop all the while.

const std::string ready_frame =
    ipc_frame_bytes(1, R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY","nonce":null})");

// A socket at `path` that listens as the user `uid`: what another user of the machine leaves in a
// shared folder. Only root can make one; the listening thread alone takes on the other user.
class ForeignListener {
 public:
  ForeignListener(const std::filesystem::path& path, uid_t uid) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The peer's credentials are taken at listen(); the raw call changes this thread only.
    std::thread([&] {
      ok_ = ok_ && ::syscall(SYS_setresuid, -1, uid, -1) == 0;
      ok_ = ok_ && ::listen(fd_, 4) == 0;
      ok_ = ::syscall(SYS_setresuid, -1, 0, -1) == 0 && ok_;
    }).join();
  }
  ~ForeignListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

std::string garbage(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(4096, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A cycle of the loop on a clock moved past the wait after a failure.
void cycle_after_a_minute(PresenceState& state, const PresenceContext& context,
                          platform::ManualClock& clock) {
  clock.advance(presence_retry_after + presence_period);
  presence_cycle(state, context);
}

TEST_F(DiscordPresence, HostilePeersAreDroppedAndTheActivityArrivesOnceASoundClientAnswers) {
  context_.io_timeout = 300ms;
  std::filesystem::create_directories(socket_path(0).parent_path());
  std::unique_ptr<ForeignListener> foreign;
  if (::geteuid() == 0) {
    foreign = std::make_unique<ForeignListener>(socket_path(0), 65534);
    ASSERT_TRUE(foreign->ok());
  }
  FakeDiscord discord(socket_path(1));

  struct Case {
    std::string name;
    std::function<void()> set_up;
  };
  const std::vector<Case> cases = {
      {"a header announcing 4 GiB", [&] { discord.answer_handshakes(HandshakeAnswer::oversized); }},
      {"garbage", [&] { discord.answer_handshake_with(garbage(7)); }},
      {"garbage that stays open", [&] { discord.answer_handshake_with(garbage(8), false); }},
      {"a frame cut short", [&] { discord.answer_handshake_with(ready_frame.substr(0, 20)); }},
      {"silence", [&] { discord.answer_handshakes(HandshakeAnswer::silent); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set_up();
    const std::size_t before = discord.connections();
    cycle_after_a_minute(state_, context_, *clock_);
    EXPECT_FALSE(state_.connection);
    EXPECT_FALSE(state_.last_sent);
    EXPECT_TRUE(state_.last_attempt);
    EXPECT_EQ(discord.connections(), before + 1) << "the other user's socket is passed over";
    ASSERT_TRUE(discord.wait_for_close(before));
  }

  // A client that floods the socket with frames nobody asked for, and reads nothing until it has
  // written them all: the handshake's answer is read, the rest is dropped before each write, the
  // connection holds, and once the flood has drained the changes arrive again. Nothing here waits
  // out the time-out, so it is a busy machine's, not the short one that kept the silent peer quick.
  context_.io_timeout = 10s;
  std::string flood = ready_frame;
  const std::string unasked = ipc_frame_bytes(1, R"({"cmd":"DISPATCH","evt":"ACTIVITY_JOIN"})");
  while (flood.size() < (std::size_t{3} << 20)) flood += unasked;
  discord.answer_handshake_with(flood, false);
  const std::size_t flooded = discord.connections();
  int km = 20;
  play(Game::ets2, berlin_paris(), driving(km));
  cycle_after_a_minute(state_, context_, *clock_);
  std::size_t written = 2;  // the handshake and each cycle's activity
  for (int i = 0; i < 500 && !discord.wait_for_frames(flooded, 2, 10ms); ++i) {
    ASSERT_TRUE(state_.connection) << "cycle " << i;
    play(Game::ets2, berlin_paris(), driving(++km));
    clock_->advance(presence_period);
    presence_cycle(state_, context_);
    ++written;
  }
  play(Game::ets2, berlin_paris(), driving(900));
  clock_->advance(presence_period);
  presence_cycle(state_, context_);
  ASSERT_TRUE(state_.connection);
  ASSERT_TRUE(discord.wait_for_frames(flooded, written + 1));
  ASSERT_EQ(discord.frames(flooded).size(), written + 1);
  EXPECT_EQ(activity(discord.frames(flooded).back())["state"], "900 km of 1 250 km · TruckersMP");
}

// While the presence waits on a silent client, the state it reads from stays free: a change the
// tracking loop makes goes through before the presence gives up.
TEST_F(DiscordPresence, ASilentClientNeverHoldsTheTrackersState) {
  FakeDiscord discord(socket_path(1), HandshakeAnswer::silent);
  context_.io_timeout = 60s;
  std::atomic<bool> presence_done{false};
  std::thread presence([&] {
    presence_cycle(state_, context_);
    presence_done = true;
  });
  const bool handshake_sent = discord.wait_for_frames(0, 1);  // its answer never comes
  play(Game::ets2, berlin_paris(), driving(11));
  const Status status = status_snapshot(*tracker_);
  const bool presence_was_waiting = !presence_done;
  discord.hang_up();
  presence.join();
  ASSERT_TRUE(handshake_sent);
  EXPECT_TRUE(presence_was_waiting);
  ASSERT_TRUE(status.live);
  EXPECT_EQ(status.live->driven_km, 11);
  EXPECT_FALSE(state_.connection);
}

}  // namespace
}  // namespace quobe::tracker
