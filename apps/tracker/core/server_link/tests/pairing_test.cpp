/*
 * Tests the device-link flow. start_link posts a start request, shows the user code, opens the
 * verification page when it is acceptable and leaves a poll task asleep on the manual clock. That
 * task asks the poll path once per interval until an approval, a refusal, an expiry, a cancel or a
 * newer start ends it, with pairing_generation telling the newest attempt apart. PairingTest swaps
 * the upload run and the status listener for recorders guarded by mutex_ that notify changed_, so
 * the test thread can wait for them. Standalone tests cover the helpers: address checking, the
 * device name, reading poll answers and writing the pairing JSON.
 */
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link_fixture.hpp"
#include "quobe/test/fake_environment.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/test/web_service.hpp"
#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/pairing.hpp"
#include "quobe/tracker/runtime.hpp"

namespace quobe::tracker {
namespace {

using namespace std::chrono_literals;
using quobe::test::ScriptedReply;
using quobe::test::WebService;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* start_path = "/api/v1/tracker/pair/start";
constexpr const char* poll_path = "/api/v1/tracker/pair/poll";
// Every attempt that ends by refusal, an expired answer or the deadline writes stopped_line and
// sets expired_text as the status error.
constexpr const char* started_line = "Linking started: waiting for approval in the browser";
constexpr const char* stopped_line = "Linking stopped: the code expired or was refused";
constexpr const char* expired_text = "The link code expired. Try again.";

// Builds a start reply with all five keys. The doubled braces are literal braces in fmt's format
// string, and the address defaults to an https page so that it gets opened.
std::string start_reply(std::string device_code, std::string user_code, std::uint64_t interval,
                        std::uint64_t expires_in,
                        std::string url = "https://quobe.test/link") {
  return fmt::format(
      R"({{"device_code":"{}","user_code":"{}","verification_url":"{}","expires_in":{},"interval":{}}})",
      device_code, user_code, url, expires_in, interval);
}

// A pending poll answer; set_reply serves it to every poll that has nothing queued.
const ScriptedReply pending{200, R"({"status":"pending"})"};

ScriptedReply approved(std::string token = "tok-9", std::string name = "Anna") {
  return {200, fmt::format(R"({{"status":"approved","token":"{}","driver_name":"{}"}})", token, name)};
}

// A tracker on a manual clock, talking to the fake service; it records the status pushes, the
// upload runs it starts and the addresses it opens.
class PairingTest : public ::testing::Test {
 protected:
  // The upload run is replaced by a counter, so an approval can be seen by its one upload run
  // without sending anything. The listener keeps every pushed status.
  PairingTest() {
    tracker_ = Tracker::create({.folder = temp_.path(),
                                .api = ApiTarget{service_.base(), test::make_client()},
                                .log = log_,
                                .clock = clock_,
                                .executor = runtime_.executor(),
                                .link = {.upload_run = [this](std::shared_ptr<Tracker>) -> asio::awaitable<void> {
                                  // Each record is made under mutex_ and followed by notify_all,
                                  // so a waiter in wait_for_push or wait_for_upload_runs re-checks
                                  // its condition.
                                  std::lock_guard lock(mutex_);
                                  ++upload_runs_;
                                  changed_.notify_all();
                                  co_return;
                                }},
                                .status_listener = [this](Status status) {
                                  std::lock_guard lock(mutex_);
                                  pushes_.push_back(std::move(status));
                                  changed_.notify_all();
                                }});
  }

  // The service stops before the runtime shuts down, so a task still waiting on a held reply gets
  // an answer and can end.
  ~PairingTest() override {
    service_.stop();  // lets a held reply go, so no request outlives the test
    runtime_.shutdown();
  }

  // A desktop with a fake environment naming the machine and a fixed host name. Its open_address
  // only records the address, so no browser is started.
  PairingDesktop desktop(std::map<std::string, std::string, std::less<>> vars = {{"COMPUTERNAME", "RIG-01"}}) {
    return PairingDesktop{.env = quobe::test::fake_environment(std::move(vars)),
                          .host_name = [] { return std::optional<std::string>("host-7"); },
                          .open_address = [this](const std::string& address) {
                            std::lock_guard lock(mutex_);
                            opened_.push_back(address);
                          }};
  }

  // Runs start_link to its end and returns the shown code and page, or the error text.
  tl::expected<PairingInfo, std::string> start(PairingDesktop with) {
    return block_on(start_link(tracker_, std::move(with)));
  }
  tl::expected<PairingInfo, std::string> start() { return start(desktop()); }

  // Moves the clock on once the poll task sleeps, and waits until it sleeps again.
  void step(platform::Duration d) {
    // Waiting before the advance makes it count from the task's sleep. An advance made before the
    // sleep began would be missed, and the poll would come a full step later.
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    clock_->advance(d);
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
  }

  // Waits until a pushed status satisfies `pred`.
  bool wait_for_push(const std::function<bool(const Status&)>& pred) {
    std::unique_lock lock(mutex_);
    // The predicate is re-checked on each notify over all pushes so far; after 10 s of real time
    // the wait gives up and returns false.
    return changed_.wait_for(lock, 10s, [&] {
      for (const Status& s : pushes_) {
        if (pred(s)) return true;
      }
      return false;
    });
  }
  bool wait_for_upload_runs(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return upload_runs_ >= count; });
  }

  // Waits until no more than `tasks` poll tasks still hold the tracker. The tasks run on the
  // runtime's threads; their end is seen through the references they drop.
  bool wait_for_poll_tasks(long tasks) {
    // The fixture holds one reference to the tracker and each poll task still alive holds another.
    // For example, wait_for_poll_tasks(1) returns once use_count is at most 2.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (tracker_.use_count() > 1 + tasks) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::yield();
    }
    return true;
  }

  std::size_t push_count() {
    std::lock_guard lock(mutex_);
    return pushes_.size();
  }
  Status last_push() {
    std::lock_guard lock(mutex_);
    return pushes_.back();
  }
  int upload_runs() {
    std::lock_guard lock(mutex_);
    return upload_runs_;
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  // The bodies of every poll so far, in the order the service received them.
  std::vector<std::string> polls() {
    std::vector<std::string> bodies;
    for (const auto& r : service_.requests("POST", poll_path)) bodies.push_back(r.body);
    return bodies;
  }

  std::vector<std::string> log_lines() const { return test::log_messages(*log_); }

  // A copy taken while the lock is held, so the checks read one consistent state.
  TrackerState state() {
    auto s = tracker_->state.lock();
    return *s;
  }

  WebService service_;
  quobe::test::TempFolder temp_;
  // This Log keeps real times; the tests read only its messages through log_messages.
  std::shared_ptr<Log> log_ = std::make_shared<Log>(temp_.path());
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  Runtime runtime_{RuntimeOptions{.task_threads = 2}};
  std::shared_ptr<Tracker> tracker_;

  // mutex_ guards pushes_, upload_runs_ and opened_; changed_ is notified on pushes and upload
  // runs only.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Status> pushes_;
  int upload_runs_ = 0;
  std::vector<std::string> opened_;
};

TEST_F(PairingTest, LinksTheAccountOnceThePlayerApproves) {
  // An earlier error must be cleared by the start's own push.
  tracker_->state.with([](TrackerState& s) { s.last_error = "an earlier failure"; });
  // Keys in another order, and one the tracker does not know.
  service_.push("POST", start_path,
                ScriptedReply(200, R"({"interval":5,"verification_url":"https://quobe.test/link",
                   "user_code":"WXYZ-1234","extra":{"a":[1]},"expires_in":600,"device_code":"dev-1"})"));
  service_.push("POST", poll_path, pending);
  service_.push("POST", poll_path, approved("tok-9", "Anna"));

  auto info = start();
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(*info, (PairingInfo{"WXYZ-1234", "https://quobe.test/link"}));

  const auto sent = service_.requests("POST", start_path);
  ASSERT_EQ(sent.size(), 1u);
  // The device name comes from COMPUTERNAME in the default desktop. Neither start nor poll carries
  // an Authorization header, since there is no login yet.
  EXPECT_EQ(sent[0].body, R"({"app_version":"0.7.1","device_name":"RIG-01"})");
  EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");

  // Shown at once, with the earlier error gone; the browser got the page as it came.
  ASSERT_EQ(push_count(), 1u);
  EXPECT_EQ(last_push().pairing, info.value());
  EXPECT_EQ(last_push().last_error, std::nullopt);
  EXPECT_FALSE(last_push().linked);
  EXPECT_THAT(opened(), ElementsAre("https://quobe.test/link"));

  // The first poll one interval after the start, the next one interval later.
  ASSERT_NO_FATAL_FAILURE(step(4s));
  EXPECT_THAT(polls(), IsEmpty());
  ASSERT_NO_FATAL_FAILURE(step(1s));
  EXPECT_THAT(polls(), ElementsAre(R"({"device_code":"dev-1"})"));
  EXPECT_EQ(service_.requests("POST", poll_path).at(0).header("Authorization"), std::nullopt);
  // No waiting after this advance: the approval ends the task, which never sleeps again, so the
  // test waits for the upload run instead.
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  clock_->advance(5s);

  ASSERT_TRUE(wait_for_upload_runs(1));
  EXPECT_EQ(polls().size(), 2u);
  const std::filesystem::path auth_file = temp_ / "auth.json";
  // auth.json holds the approved login, readable and writable by its owner only.
  EXPECT_EQ(quobe::test::read_file(auth_file), R"({"token":"tok-9","driver_name":"Anna"})");
  EXPECT_EQ(std::filesystem::status(auth_file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(state().auth, (Auth{"tok-9", "Anna"}));

  // The push after the approval shows linked with the driver's name, no pairing and no error.
  const Status linked = last_push();
  EXPECT_TRUE(linked.linked);
  EXPECT_EQ(linked.driver_name, "Anna");
  EXPECT_EQ(linked.pairing, std::nullopt);
  EXPECT_EQ(linked.last_error, std::nullopt);
  EXPECT_THAT(log_lines(), ElementsAre(started_line, "Linked to an account"));
  // The poll task has dropped the tracker, and the approval started exactly one upload run.
  ASSERT_TRUE(wait_for_poll_tasks(0));
  EXPECT_EQ(upload_runs(), 1);
}

// An interval of 0 still spaces the polls by 1 s, one poll per step.
TEST_F(PairingTest, AnIntervalOfZeroPollsEverySecond) {
  service_.push("POST", start_path, ScriptedReply(200, start_reply("dev-1", "C-1", 0, 600)));
  service_.set_reply("POST", poll_path, pending);
  ASSERT_TRUE(start());
  for (int second = 1; second <= 3; ++second) {
    ASSERT_NO_FATAL_FAILURE(step(1s));
    EXPECT_EQ(polls().size(), static_cast<std::size_t>(second));
  }
}

// A refusal, an expired answer or the deadline end the attempt with the same words.
TEST_F(PairingTest, EndsWhenTheCodeExpiresOrIsRefused) {
  struct Case {
    const char* name;
    std::uint64_t interval;
    std::uint64_t expires_in;
    ScriptedReply poll_reply;
    int polls;  // sent before the attempt ends
  };
  const Case cases[] = {
      {"403", 5, 600, ScriptedReply(403, "no such code"), 1},
      {"401", 5, 600, ScriptedReply(401, ""), 1},
      {"expired answer", 5, 600, ScriptedReply(200, R"({"status":"expired"})"), 1},
      // Polls at 2, 4 and 6 s: the deadline is looked at before each wait, not after it.
      {"deadline", 2, 5, pending, 3},
      // Expired before the first poll.
      {"expires_in 0", 5, 0, pending, 0},
  };
  // The cases share one tracker, service and log, so each one clears the pushes and notes the
  // counts it starts from.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Without this, wait_for_push could match the error push of an earlier case.
      std::lock_guard lock(mutex_);
      pushes_.clear();
    }
    const std::size_t lines_before = log_lines().size();
    const std::size_t polls_before = polls().size();
    service_.push("POST", start_path,
                  ScriptedReply(200, start_reply("dev-1", "C-1", c.interval, c.expires_in)));
    // Queues exactly as many poll answers as the case expects polls.
    for (int i = 0; i < c.polls; ++i) service_.push("POST", poll_path, c.poll_reply);

    ASSERT_TRUE(start());
    // For the deadline case with interval 2 and expiry 5, the advances bring polls at 2, 4 and 6
    // s. At 4 s one second was left, so the task waited once more; at 6 s it ends before waiting
    // again.
    for (int i = 0; i < c.polls; ++i) {
      ASSERT_TRUE(clock_->wait_for_sleepers(1));
      clock_->advance(std::chrono::seconds(c.interval));
    }
    // First the error push, then the end of the poll task, so the poll count below is final.
    ASSERT_TRUE(wait_for_push([](const Status& s) { return s.last_error.has_value(); }));
    ASSERT_TRUE(wait_for_poll_tasks(0));

    EXPECT_EQ(polls().size() - polls_before, static_cast<std::size_t>(c.polls));
    const Status status = last_push();
    EXPECT_EQ(status.last_error, expired_text);
    EXPECT_EQ(status.pairing, std::nullopt);
    EXPECT_FALSE(status.linked);
    std::vector<std::string> lines = log_lines();
    // Drops the lines of earlier cases, leaving this case's start and stop.
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(lines_before));
    EXPECT_THAT(lines, ElementsAre(started_line, stopped_line));
    EXPECT_FALSE(std::filesystem::exists(temp_ / "auth.json"));
  }
}

TEST_F(PairingTest, CancelStopsThePolls) {
  service_.push("POST", start_path, ScriptedReply(200, start_reply("dev-1", "C-1", 5, 600)));
  service_.set_reply("POST", poll_path, approved());
  ASSERT_TRUE(start());
  ASSERT_TRUE(clock_->wait_for_sleepers(1));

  // The cancel pushes at once, with the pairing gone, while the task is still asleep.
  cancel_link(*tracker_);
  EXPECT_EQ(push_count(), 2u);
  EXPECT_EQ(last_push().pairing, std::nullopt);

  // The task wakes, sees the attempt is gone and ends without asking again.
  clock_->advance(5s);
  ASSERT_TRUE(wait_for_poll_tasks(0));
  EXPECT_THAT(polls(), IsEmpty());
  EXPECT_EQ(push_count(), 2u);

  // Nothing left to cancel: the status is pushed all the same, and nothing is logged.
  cancel_link(*tracker_);
  EXPECT_EQ(push_count(), 3u);
  EXPECT_THAT(log_lines(), ElementsAre(started_line, "Linking cancelled"));
  EXPECT_EQ(last_push().last_error, std::nullopt);
  EXPECT_FALSE(last_push().linked);
}

TEST_F(PairingTest, OnlyTheNewestOfTwoStartsCounts) {
  service_.push("POST", start_path, ScriptedReply(200, start_reply("dev-1", "C-1", 5, 600)));
  service_.push("POST", start_path, ScriptedReply(200, start_reply("dev-2", "C-2", 5, 600)));
  service_.set_reply("POST", poll_path, ScriptedReply(403, ""));
  ASSERT_TRUE(start());
  ASSERT_TRUE(start());
  // The second start replaces the shown pairing and raises pairing_generation to 2.
  EXPECT_EQ(last_push().pairing, (PairingInfo{"C-2", "https://quobe.test/link"}));
  EXPECT_EQ(state().pairing_generation, 2u);

  // Both tasks wake together; the first ends silently, the second polls and is refused.
  ASSERT_TRUE(clock_->wait_for_sleepers(2));
  clock_->advance(5s);
  ASSERT_TRUE(wait_for_push([](const Status& s) { return s.last_error.has_value(); }));
  ASSERT_TRUE(wait_for_poll_tasks(0));
  EXPECT_THAT(polls(), ElementsAre(R"({"device_code":"dev-2"})"));
  EXPECT_THAT(log_lines(), ElementsAre(started_line, started_line, stopped_line));
}

// An approval that was on its way when the player cancelled or started over must not link.
TEST_F(PairingTest, AnApprovalForAnAttemptThatEndedLinksNothing) {
  for (const bool start_over : {false, true}) {
    SCOPED_TRACE(start_over ? "started over" : "cancelled");
    service_.push("POST", start_path, ScriptedReply(200, start_reply("dev-1", "C-1", 5, 600)));
    // The approval is held, so it is still under way when the attempt is cancelled or replaced.
    service_.push("POST", poll_path, approved().held());
    ASSERT_TRUE(start());
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
    clock_->advance(5s);
    ASSERT_TRUE(service_.wait_for_held(1));

    if (start_over) {
      // The newer attempt's long interval and expiry keep its task asleep for all the checks
      // below.
      service_.push("POST", start_path, ScriptedReply(200, start_reply("dev-2", "C-2", 3600, 7200)));
      ASSERT_TRUE(start());
    } else {
      cancel_link(*tracker_);
    }
    const std::size_t pushes_before = push_count();
    const std::vector<std::string> lines_before = log_lines();
    // Once released, the stale approval must leave everything alone: no login, no auth.json, no
    // push, no log line, no upload run. The shown pairing stays the newer one, or none after a
    // cancel.
    service_.release_held();
    // The newer attempt's task stays asleep.
    ASSERT_TRUE(wait_for_poll_tasks(start_over ? 1 : 0));

    EXPECT_EQ(state().auth, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(temp_ / "auth.json"));
    EXPECT_EQ(push_count(), pushes_before);
    EXPECT_EQ(log_lines(), lines_before);
    EXPECT_EQ(upload_runs(), 0);
    EXPECT_EQ(state().pairing, start_over ? std::optional(PairingInfo{"C-2", "https://quobe.test/link"})
                                          : std::nullopt);
    // Cleanup: cancel, then advance an hour so a sleeping newer task wakes, finds its attempt gone
    // and ends before the next round.
    cancel_link(*tracker_);
    ASSERT_TRUE(clock_->wait_for_sleepers(start_over ? 1 : 0));
    clock_->advance(3600s);
    ASSERT_TRUE(wait_for_poll_tasks(0));
  }
}

TEST_F(PairingTest, KeepsPollingThroughRepliesItCannotUse) {
  // Unusable answers in turn: a capitalised status, an approval without driver_name, a 503,
  // garbage, and JSON with trailing text. The sixth is a valid approval with its keys in another
  // order.
  service_.push("POST", start_path, ScriptedReply(200, start_reply("dev-1", "C-1", 5, 600)));
  service_.push("POST", poll_path, ScriptedReply(200, R"({"status":"Approved","token":"t","driver_name":"A"})"));
  service_.push("POST", poll_path, ScriptedReply(200, R"({"status":"approved","token":"t"})"));
  service_.push("POST", poll_path, ScriptedReply(503, ""));
  service_.push("POST", poll_path, ScriptedReply::garbage());
  service_.push("POST", poll_path, ScriptedReply(200, R"({"status":"pending"}]})"));
  service_.push("POST", poll_path,
                ScriptedReply(200, R"({"token":"tok-2","driver_name":"Bo","status":"approved"})"));
  const auto info = start();
  ASSERT_TRUE(info) << info.error();
  const std::string poll = R"({"device_code":"dev-1"})";
  // One poll per interval, each as the first, and none of the replies changes what the player sees.
  for (std::size_t i = 1; i <= 5; ++i) {
    ASSERT_NO_FATAL_FAILURE(step(5s));
    EXPECT_EQ(polls(), std::vector<std::string>(i, poll)) << "after reply " << i;
    const TrackerState s = state();
    EXPECT_EQ(s.pairing, info.value()) << "after reply " << i;
    EXPECT_EQ(s.auth, std::nullopt) << "after reply " << i;
    EXPECT_EQ(s.last_error, std::nullopt) << "after reply " << i;
    EXPECT_FALSE(s.unreachable) << "after reply " << i;
  }
  EXPECT_THAT(log_lines(), ElementsAre(started_line));
  ASSERT_EQ(push_count(), 1u) << "only the start was pushed";
  EXPECT_EQ(last_push().pairing, info.value());

  // A plain advance here, not step(): the approval ends the task, so there is no sleep to wait
  // for.
  clock_->advance(5s);
  ASSERT_TRUE(wait_for_upload_runs(1));
  EXPECT_EQ(polls(), std::vector<std::string>(6, poll));
  EXPECT_EQ(state().auth, (Auth{"tok-2", "Bo"}));
  const Status linked = last_push();
  EXPECT_TRUE(linked.linked);
  EXPECT_EQ(linked.driver_name, "Bo");
  EXPECT_EQ(linked.pairing, std::nullopt);
  EXPECT_THAT(log_lines(), ElementsAre(started_line, "Linked to an account"));
}

TEST_F(PairingTest, AnApprovalWhoseLoginCannotBeSavedStillLinks) {
  // auth.json is written through auth.tmp; a folder in its place makes the write fail.
  std::filesystem::create_directory(temp_ / "auth.tmp");
  service_.push("POST", start_path, ScriptedReply(200, start_reply("dev-1", "C-1", 5, 600)));
  service_.push("POST", poll_path, approved("tok-9", "Anna"));
  ASSERT_TRUE(start());
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  clock_->advance(5s);
  ASSERT_TRUE(wait_for_upload_runs(1));

  // The reason text comes from the system, so the test builds it the same way instead of spelling
  // it out.
  const std::string why = std::make_error_code(std::errc::is_a_directory).message();
  const Status status = last_push();
  EXPECT_TRUE(status.linked);
  EXPECT_EQ(status.last_error, "Linked, but couldn't save the login: " + why);
  EXPECT_THAT(log_lines(),
              ElementsAre(started_line, "Linked to an account, but the login couldn't be saved: " + why));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "auth.json"));
}

// The approval's login stands in it whole, where it belongs; the driver's name beside it, which the
// status shows, must not repeat it, whole or broken.
TEST_F(PairingTest, TheApprovedLoginShowsNotInTheDriversName) {
  const std::string token = "tok-5ecret-anna";
  service_.push("POST", start_path, ScriptedReply(200, start_reply("dev-1", "C-1", 5, 600)));
  // The driver name repeats the login split by a markup tag. The stored login keeps the token
  // whole, while the name in memory and in the status shows the hidden marker.
  service_.push("POST", poll_path, approved(token, "Anna " + token.substr(0, 4) + "<wbr>" + token.substr(4)));
  ASSERT_TRUE(start());
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  clock_->advance(5s);
  ASSERT_TRUE(wait_for_upload_runs(1));

  EXPECT_EQ(state().auth, (Auth{token, "Anna [login hidden]"}));
  EXPECT_EQ(last_push().driver_name, "Anna [login hidden]");
}

// A start that fails leaves the running attempt, the status and the log as they were.
TEST_F(PairingTest, AFailedStartChangesNothing) {
  const std::string unreadable = fmt::format("couldn't reach Quobe: {}", undecodable_reply_text());
  const std::string good = start_reply("dev-1", "C-1", 5, 600);
  struct Case {
    ScriptedReply reply;
    std::string error;
  };
  // Fractional or negative times, a null code, a duplicated key, a missing interval, trailing
  // text, an array, an empty body and garbage all give the one "couldn't reach" error. The 503 and
  // 429 replies get their own texts.
  const Case cases[] = {
      {{200, R"({"device_code":"d","user_code":"u","verification_url":"https://q.test","expires_in":600.5,"interval":5})"}, unreadable},
      {{200, R"({"device_code":"d","user_code":"u","verification_url":"https://q.test","expires_in":600,"interval":-1})"}, unreadable},
      {{200, R"({"device_code":"d","user_code":null,"verification_url":"https://q.test","expires_in":600,"interval":5})"}, unreadable},
      {{200, R"({"device_code":"d","device_code":"e","user_code":"u","verification_url":"https://q.test","expires_in":600,"interval":5})"}, unreadable},
      {{200, R"({"device_code":"d","user_code":"u","verification_url":"https://q.test","expires_in":600})"}, unreadable},
      {{200, good + " {}"}, unreadable},
      {{200, "[" + good + "]"}, unreadable},
      {{200, ""}, unreadable},
      {ScriptedReply::garbage(), unreadable},
      {{503, good}, "Quobe had a server error (503)"},
      {{429, "slow down"}, "the server rejected the request (429 Too Many Requests: slow down)"},
  };
  // A running attempt at generation 7 with an earlier error, so any failed start that touched the
  // state would show.
  const PairingInfo running{"OLD-1", "https://quobe.test/old"};
  tracker_->state.with([&](TrackerState& s) {
    s.pairing = running;
    s.pairing_generation = 7;
    s.last_error = "an earlier failure";
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.body);
    service_.push("POST", start_path, c.reply);
    auto info = start();
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), c.error);
  }
  const TrackerState after = state();
  EXPECT_EQ(after.pairing, running);
  EXPECT_EQ(after.pairing_generation, 7u);
  EXPECT_EQ(after.last_error, "an earlier failure");
  // No push, log line or opened page, and no poll task asleep: a failed start leaves nothing
  // behind.
  EXPECT_EQ(push_count(), 0u);
  EXPECT_THAT(log_lines(), IsEmpty());
  EXPECT_THAT(opened(), IsEmpty());
  EXPECT_EQ(clock_->sleepers(), 0u);
}

// Whatever the server says, the arithmetic holds: polls at most an hour apart, and a deadline
// beyond the clock's end never comes.
TEST_F(PairingTest, AbsurdTimesFromTheServerAreBounded) {
  // The largest uint64 for both interval and expiry. The polls come 3600 s apart, and the expiry
  // never ends the attempt.
  const auto max = std::numeric_limits<std::uint64_t>::max();
  service_.push("POST", start_path, ScriptedReply(200, start_reply("dev-1", "C-1", max, max)));
  service_.set_reply("POST", poll_path, pending);
  ASSERT_TRUE(start());
  // No poll after 3599 s, the first at 3600 s and the second an hour later, with the pairing and
  // no error still shown.
  ASSERT_NO_FATAL_FAILURE(step(3599s));
  EXPECT_THAT(polls(), IsEmpty());
  ASSERT_NO_FATAL_FAILURE(step(1s));
  ASSERT_NO_FATAL_FAILURE(step(3600s));
  EXPECT_EQ(polls().size(), 2u);
  EXPECT_EQ(state().pairing, (PairingInfo{"C-1", "https://quobe.test/link"}));
  EXPECT_EQ(state().last_error, std::nullopt);
}

// The page the server names is opened only when it is a plain https page (or on this machine);
// the code is shown either way.
TEST_F(PairingTest, OpensOnlyASecureVerificationPage) {
  service_.push("POST", start_path,
                ScriptedReply(200, start_reply("dev-1", "C-1", 5, 600, "http://evil.example/link")));
  auto info = start();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->verification_url, "http://evil.example/link");
  EXPECT_THAT(opened(), IsEmpty());
  EXPECT_EQ(last_push().pairing, info.value());
}

TEST(SecureWebAddress, AcceptsOnlyHttpsOrThisMachine) {
  struct Case {
    std::string address;
    bool secure;
  };
  const Case cases[] = {
      {"https://quobe.test/link?code=AB-12", true},
      {"HTTPS://QUOBE.TEST/LINK", true},
      {"http://127.0.0.1:8080/link", true},
      {"http://localhost/link", true},
      {"http://[::1]:3000/", true},
      {"http://evil.example/link", false},
      {"http://localhost.evil.example/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"ftp://quobe.test/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:quobe.test", false},
      {"//quobe.test/link", false},
      {" https://quobe.test/", false},
      {"-https://quobe.test/", false},
      {"https://quobe.test/a b", false},
      {"https://quobe.test/\nrm", false},
      {"https://", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(secure_web_address(c.address), c.secure) << c.address;
  }
}

TEST(DeviceName, TakesTheFirstNameGivenAndFallsBackOnBlanks) {
  using Vars = std::map<std::string, std::string, std::less<>>;
  struct Case {
    Vars vars;
    std::optional<std::string> host;
    std::string name;
  };
  // COMPUTERNAME is tried first, then HOSTNAME, then the host-name lookup, with "My PC" last. A
  // value that is set but blank, including tabs and wide spaces, stops the search and gives "My
  // PC". Invalid UTF-8 counts as unset. Any other value is sent unchanged, spaces included.
  const Case cases[] = {
      {{{"COMPUTERNAME", "RIG-01"}, {"HOSTNAME", "box"}}, "host-7", "RIG-01"},
      {{{"HOSTNAME", "box"}}, "host-7", "box"},
      {{}, "host-7", "host-7"},
      {{}, std::nullopt, "My PC"},
      // Set but blank: no further look.
      {{{"COMPUTERNAME", "  "}, {"HOSTNAME", "box"}}, "host-7", "My PC"},
      {{{"HOSTNAME", ""}}, "host-7", "My PC"},
      {{{"COMPUTERNAME", "\xE3\x80\x80\t"}}, "host-7", "My PC"},  // ideographic space, tab
      {{}, " ", "My PC"},
      // Sent as it stands.
      {{{"COMPUTERNAME", " RIG 01 "}}, "host-7", " RIG 01 "},
      {{{"COMPUTERNAME", "Büro-PC"}}, "host-7", "Büro-PC"},
      // Not valid UTF-8: as if not set.
      {{{"COMPUTERNAME", "RIG\xFF"}, {"HOSTNAME", "box"}}, "host-7", "box"},
      {{{"COMPUTERNAME", "RIG\xFF"}}, "host\xC3", "My PC"},
  };
  for (const Case& c : cases) {
    // Copied into a local so the lambda, which captures by reference, returns the same optional on
    // every call.
    const std::optional<std::string> host = c.host;
    EXPECT_EQ(device_name(quobe::test::fake_environment(c.vars), [&] { return host; }), c.name)
        << (c.vars.empty() ? "" : c.vars.begin()->second);
  }
}

TEST(PairPollReader, ReadsTheThreeAnswersStrictly) {
  // Pending and expired ignore every other key, even a repeated or ill-typed token. An approval
  // needs string token and driver_name values with no repeated token. The status must be an exact
  // lowercase string given once, and nothing may follow the object.
  const PairPoll pending_answer{PairPoll::Answer::pending, {}};
  const PairPoll expired_answer{PairPoll::Answer::expired, {}};
  const PairPoll linked{PairPoll::Answer::approved, Auth{"t", "Anna"}};
  struct Case {
    std::string text;
    std::optional<PairPoll> answer;  // nothing: unreadable
  };
  const Case cases[] = {
      {R"({"status":"pending"})", pending_answer},
      {R"( {"token":5,"status":"pending","token":[],"extra":{"x":1}} )", pending_answer},
      {R"({"driver_name":null,"status":"expired"})", expired_answer},
      {R"({"status":"approved","token":"t","driver_name":"Anna"})", linked},
      {R"({"driver_name":"Anna","x":1,"token":"t","status":"approved"})", linked},
      {R"({"status":"Approved","token":"t","driver_name":"Anna"})", std::nullopt},
      {R"({"status":"approved","token":"t"})", std::nullopt},
      {R"({"status":"approved","token":null,"driver_name":"Anna"})", std::nullopt},
      {R"({"status":"approved","token":"t","token":"u","driver_name":"Anna"})", std::nullopt},
      {R"({"status":"pending","status":"pending"})", std::nullopt},
      {R"({"status":null})", std::nullopt},
      {R"({"status":1})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"status":"pending"} {})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = json::parse<PairPoll>(c.text);
    EXPECT_EQ(read.has_value(), c.answer.has_value()) << c.text;
    // The answers are compared only when both sides hold one; a mismatch in presence was already
    // reported above.
    if (read && c.answer) {
      EXPECT_EQ(*read, *c.answer) << c.text;
    }
  }
}

// No browser took the verification page: the pages then show its address to type on any device.
// Only the running attempt's page counts, and only once.
TEST_F(PairingTest, AVerificationPageNoBrowserTookIsShownAsAnAddress) {
  service_.set_reply("POST", start_path, ScriptedReply(200, start_reply("dev-1", "C-1", 5, 600)));
  ASSERT_TRUE(start());
  // Only the running attempt's own address counts: another address pushes nothing. The first match
  // sets open_failed and pushes once, and a repeat pushes nothing.
  std::size_t pushes = push_count();
  link_page_not_opened(*tracker_, "https://quobe.test/dashboard");
  EXPECT_EQ(push_count(), pushes);
  link_page_not_opened(*tracker_, "https://quobe.test/link");
  ASSERT_EQ(push_count(), pushes + 1);
  EXPECT_EQ(last_push().pairing, (PairingInfo{"C-1", "https://quobe.test/link", true}));
  link_page_not_opened(*tracker_, "https://quobe.test/link");
  EXPECT_EQ(push_count(), pushes + 1);

  // A new attempt opens its page anew.
  ASSERT_TRUE(start());
  EXPECT_EQ(state().pairing, (PairingInfo{"C-1", "https://quobe.test/link"}));
  cancel_link(*tracker_);
  pushes = push_count();
  link_page_not_opened(*tracker_, "https://quobe.test/link");
  EXPECT_EQ(push_count(), pushes);
  EXPECT_EQ(state().pairing, std::nullopt);
}

TEST(SerializePairing, WritesTheKeysInOrder) {
  // The keys come out as user_code, verification_url, open_failed, with quotes and backslashes in
  // the values escaped.
  EXPECT_EQ(serialize_pairing({"AB\"12", "https://quobe.test/link?c=1&d=\\"}),
            R"({"user_code":"AB\"12","verification_url":"https://quobe.test/link?c=1&d=\\","open_failed":false})");
  EXPECT_EQ(serialize_pairing({"C-1", "https://quobe.test/link", true}),
            R"({"user_code":"C-1","verification_url":"https://quobe.test/link","open_failed":true})");
}

}  // namespace
}  // namespace quobe::tracker
