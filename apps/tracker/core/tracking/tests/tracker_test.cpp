/*
 * Tests Tracker as its status reaches listeners: make() builds one over a temporary folder with a
 * manual clock, a two-thread runtime and a listener that stores every pushed Status under a guard.
 * The tests drive it three ways: publish_status for a game tick, changes made inside state.with
 * followed by notify_status, and status_snapshot to read. They check which ticks push and when,
 * using clock advances against the one-second throttle, and which lines reach the log. They also
 * check that listeners run with no lock held. Concurrent threads use these same paths, and
 * StatusOrder shows that a consumer ends on the newest state by sequence.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quobe/tracker/tracker.hpp"
#include "tracking_test_support.hpp"

namespace quobe::tracker {
namespace {

using namespace std::chrono_literals;
using telemetry::Game;
using telemetry::JobInfo;

// Only the speed varies between calls, so two calls with the same speed give equal live values; a
// case that changes nothing is therefore a real "no change" tick.
LiveInfo driving(double speed_kmh = 72) {
  return LiveInfo{.speed_kmh = speed_kmh, .driven_km = 12.5, .fuel_used_l = 4.25,
                  .cargo_damage = 0.01, .paused = false, .multiplayer = false, .x = 1000, .z = 2000};
}

// An id alone is enough here: the tests only count queued jobs, never read them.
telemetry::JobUpload bare_upload(std::string id) {
  telemetry::JobUpload u;
  u.client_job_id = std::move(id);
  return u;
}

PopupNotice notice(std::string job_id) {
  PopupNotice n;
  n.job_id = std::move(job_id);
  return n;
}

PositionReport report(std::string at) {
  PositionReport r;
  r.at = std::move(at);
  return r;
}

// Leaving testing_copy empty stands for a tester who never chose; TestingInfoOnlyForATester
// expects that to show as on.
Prefs prefs(bool tester, std::optional<bool> testing_copy = std::nullopt) {
  Prefs p;
  p.tester = tester;
  p.testing_copy = testing_copy;
  return p;
}

// The default job is built afresh by test::cargo_job() on each call, so two default ticks carry
// equal jobs.
StatusUpdate ets2(LiveInfo live, std::optional<JobInfo> job = test::cargo_job()) {
  return StatusUpdate{.live = live, .current_job = std::move(job), .game = Game::ets2};
}

class TrackerTest : public ::testing::Test {
 protected:
  // The default listener appends to pushed_; a test that passes its own listener replaces it, and
  // pushes() then stays at 0. Every Tracker starts with jobs a and b queued (queued 2) and one
  // testing copy (testing->queued 1).
  std::shared_ptr<Tracker> make(Prefs prefs = {}, std::optional<Auth> auth = std::nullopt,
                                StatusListener listener = {}, PopupListener popup = {},
                                TrackerLink link = {}) {
    if (!listener) {
      listener = [this](Status status) { pushed_.with([&](auto& all) { all.push_back(status); }); };
    }
    return Tracker::create({.folder = temp_.path(),
                            .log = log_,
                            .clock = clock_,
                            .executor = runtime_.executor(),
                            .link = std::move(link),
                            .status_listener = std::move(listener),
                            .popup_listener = std::move(popup),
                            .queue = share_jobs({bare_upload("a"), bare_upload("b")}),
                            .auth = std::move(auth),
                            .prefs = prefs,
                            .testing_queue = {QueuedCopy{1, bare_upload("c")}}});
  }

  // Both helpers read pushed_ under its guard, since the listener runs on whichever thread
  // publishes or notifies. last_push() calls back(), so callers first assert that there is a push.
  std::size_t pushes() { return pushed_.with([](auto& all) { return all.size(); }); }
  Status last_push() { return pushed_.with([](auto& all) { return all.back(); }); }
  std::vector<std::string> log_lines() const { return test::log_lines(*log_); }

  quobe::test::TempFolder temp_;
  std::shared_ptr<Log> log_ = test::make_log(temp_.path());
  // Time moves only through advance(), so a case 999 ms after the last push is exactly short of
  // the one-second throttle.
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  // Link calls spawned by a Tracker run as tasks on these threads, not on the caller's, which is
  // why LinkCallsRunAsTasksWhenGiven waits on futures.
  Runtime runtime_{RuntimeOptions{.task_threads = 2}};
  Guarded<std::vector<Status>> pushed_;
};

TEST_F(TrackerTest, StartsFromWhatSetupRead) {
  auto tracker = make({}, Auth{.token = "secret", .driver_name = "Ana"});
  const Status status = status_snapshot(*tracker);
  EXPECT_TRUE(status.linked);
  EXPECT_EQ(status.driver_name, "Ana");
  EXPECT_EQ(status.queued, 2u);
  EXPECT_FALSE(status.game);
  EXPECT_FALSE(status.live);
  EXPECT_FALSE(status.unreachable);
  EXPECT_TRUE(status.last_achievements.empty());
  EXPECT_EQ(tracker->state.with([](auto& s) { return s.pairing_generation; }), 0u);
  // Creation alone pushes nothing: the first push comes with the first tick or notify.
  EXPECT_EQ(pushes(), 0u);

  const Status unlinked = status_snapshot(*make());
  EXPECT_FALSE(unlinked.linked);
  EXPECT_FALSE(unlinked.driver_name);
}

// Only a tester's status carries the testing copies, whatever the switch says.
TEST_F(TrackerTest, TestingInfoOnlyForATester) {
  struct Case {
    Prefs prefs;
    std::optional<bool> on;  // nothing: no testing info
  };
  // A non-tester gets no testing info even with the switch on; for a tester, an empty choice means
  // on.
  const Case cases[] = {
      {prefs(false, true), std::nullopt},
      {prefs(false), std::nullopt},
      {prefs(true), true},  // never chose: on
      {prefs(true, true), true},
      {prefs(true, false), false},
  };
  for (const auto& c : cases) {
    auto tracker = make(c.prefs);
    const Status status = status_snapshot(*tracker);
    ASSERT_EQ(status.testing.has_value(), c.on.has_value()) << c.prefs.tester;
    if (!c.on) continue;
    EXPECT_EQ(status.testing->on, *c.on);
    EXPECT_EQ(status.testing->queued, 1u);
    EXPECT_FALSE(status.testing->last_sent_at);
    EXPECT_FALSE(status.testing->problem);
  }

  auto tracker = make(prefs(true));
  // Changed directly under the testing guard, with no notify: the snapshot still reads the new
  // values. The 750 ms fraction does not appear in the formatted last_sent_at, which is shown to
  // whole seconds.
  tracker->testing.state.with([](auto& t) {
    t.problem = "can't reach it (Quobe had a server error (503))";
    t.last_sent_at = test::log_time + 750ms;
    t.testing_queue.clear();
  });
  const Status status = status_snapshot(*tracker);
  ASSERT_TRUE(status.testing);
  EXPECT_EQ(status.testing->last_sent_at, "2026-03-01T08:05:09Z");
  EXPECT_EQ(status.testing->problem, "can't reach it (Quobe had a server error (503))");
  EXPECT_EQ(status.testing->queued, 0u);
}

// The live values alone are pushed at most once a second; what the player must see at once is
// pushed on its very tick.
TEST_F(TrackerTest, LiveChangesAreThrottledOtherChangesAreNot) {
  struct Case {
    const char* name;
    std::function<void(StatusUpdate&)> change;
    std::chrono::milliseconds after;
    bool pushed;
  };
  // Live-only changes (speed, position, a fuel figure) push only once at least 1000 ms have passed
  // since the last push: 999 ms does not, 1000 ms does. An unchanged tick never pushes, even 5 s
  // later. Every other change pushes at 300 ms.
  const Case cases[] = {
      {"speed 0.3 s later", [](StatusUpdate& u) { u.live->speed_kmh = 75; }, 300ms, false},
      {"speed 1.2 s later", [](StatusUpdate& u) { u.live->speed_kmh = 75; }, 1200ms, true},
      {"speed a second later", [](StatusUpdate& u) { u.live->speed_kmh = 75; }, 1000ms, true},
      {"position 0.999 s later", [](StatusUpdate& u) { u.live->x += 5; }, 999ms, false},
      {"fuel figure gone", [](StatusUpdate& u) { u.live->fuel_used_l.reset(); }, 300ms, false},
      {"nothing, 5 s later", [](StatusUpdate&) {}, 5000ms, false},
      {"paused", [](StatusUpdate& u) { u.live->paused = true; }, 300ms, true},
      {"multiplayer", [](StatusUpdate& u) { u.live->multiplayer = true; }, 300ms, true},
      {"another job", [](StatusUpdate& u) { u.current_job = test::cargo_job("Wien", "Linz"); }, 300ms, true},
      {"job income changed", [](StatusUpdate& u) { u.current_job->income += 1; }, 300ms, true},
      {"job over", [](StatusUpdate& u) { u.current_job.reset(); }, 300ms, true},
      {"other game", [](StatusUpdate& u) { u.game = Game::ats; }, 300ms, true},
      {"game gone", [](StatusUpdate& u) { u = StatusUpdate{}; }, 300ms, true},
      {"unreadable", [](StatusUpdate& u) { u = StatusUpdate{.game_problem = "The plugin is too old."}; }, 300ms, true},
  };
  for (const auto& c : cases) {
    auto tracker = make();
    // This first tick pushes because the game was found, and it starts the one-second window at
    // time 0.
    publish_status(*tracker, ets2(driving()));
    ASSERT_EQ(pushes(), 1u) << c.name;  // the game was found

    StatusUpdate update = ets2(driving());
    c.change(update);
    clock_->advance(c.after);
    publish_status(*tracker, update);
    EXPECT_EQ(pushes(), c.pushed ? 2u : 1u) << c.name;
    // Whether pushed or not, the state holds the tick's values.
    const Status now = status_snapshot(*tracker);
    EXPECT_EQ(now.live, update.live) << c.name;
    EXPECT_EQ(now.current_job, update.current_job) << c.name;
    EXPECT_EQ(now.game, update.game) << c.name;
    EXPECT_EQ(now.game_problem, update.game_problem) << c.name;
    // pushed_ belongs to the fixture and outlives each case's Tracker, so it is emptied before the
    // next case counts again.
    pushed_.with([](auto& all) { all.clear(); });
  }
}

// A truck that stops within a second of the last push must not go on showing its speed.
TEST_F(TrackerTest, ASkippedLiveChangeIsPushedOnceItsSecondHasCome) {
  auto tracker = make();
  publish_status(*tracker, ets2(driving(72)));
  clock_->advance(300ms);
  // Push at 0 ms, then ticks at 300 and 600 ms are held back; the tick at 1200 ms is past the
  // second and carries speed 0.
  publish_status(*tracker, ets2(driving(0)));  // skipped: too soon
  clock_->advance(300ms);
  publish_status(*tracker, ets2(driving(0)));  // still too soon
  EXPECT_EQ(pushes(), 1u);

  clock_->advance(600ms);
  publish_status(*tracker, ets2(driving(0)));
  ASSERT_EQ(pushes(), 2u);
  EXPECT_EQ(last_push().live->speed_kmh, 0);

  // Pushed: standing still is nothing new any more.
  clock_->advance(5s);
  // The pushed state already shows speed 0, so an identical tick 5 s later has nothing new to
  // push.
  publish_status(*tracker, ets2(driving(0)));
  EXPECT_EQ(pushes(), 2u);
}

TEST_F(TrackerTest, GameLinesFollowTheGame) {
  auto tracker = make();
  LiveInfo online = driving();
  online.multiplayer = true;

  // Of these eight ticks, repeats log nothing; a multiplayer flip logs the mode line, a switch to
  // ATS logs a fresh "Game found" with its mode, and the first empty update logs "Game gone" once.
  publish_status(*tracker, ets2(driving()));
  publish_status(*tracker, ets2(driving()));
  publish_status(*tracker, ets2(online));
  publish_status(*tracker, ets2(online));
  publish_status(*tracker, ets2(driving()));
  publish_status(*tracker, StatusUpdate{.live = online, .game = Game::ats});
  publish_status(*tracker, StatusUpdate{});
  publish_status(*tracker, StatusUpdate{});
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "Game found: Euro Truck Simulator 2 (singleplayer)",
                             "The game is now on TruckersMP",
                             "The game is now on singleplayer",
                             "Game found: American Truck Simulator (TruckersMP)",
                             "Game gone",
                         }));
}

// The reader says the same thing four times a second while the game cannot be read.
TEST_F(TrackerTest, AReadProblemIsLoggedOncePerText) {
  auto tracker = make();
  const auto problem = [](std::string text) { return StatusUpdate{.game_problem = std::move(text)}; };
  // "Game gone" needs something stored first; the empty tick at the start logs and pushes nothing.
  publish_status(*tracker, StatusUpdate{});  // nothing stored: nothing gone
  publish_status(*tracker, problem("The plugin is too old."));
  publish_status(*tracker, problem("The plugin is too old."));
  publish_status(*tracker, problem("The plugin is too old."));
  publish_status(*tracker, problem("The game isn't running."));
  publish_status(*tracker, StatusUpdate{});  // the problem goes with no game: gone
  publish_status(*tracker, StatusUpdate{});
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "Can't read the game: The plugin is too old.",
                             "Can't read the game: The game isn't running.",
                             "Game gone",
                         }));
  // Three pushes: the first problem, the new problem text, and the game going; the repeats and the
  // second empty tick push nothing.
  EXPECT_EQ(pushes(), 3u);
}

// The listener runs with every lock released: it may take its own snapshot, and it sees the
// change it is told about.
TEST_F(TrackerTest, ListenersRunWithNoLockHeld) {
  // Declared before make() so both lambdas can capture it by reference; they only run after make()
  // has returned and assigned it.
  std::shared_ptr<Tracker> tracker;
  std::vector<Status> seen;
  bool called = false;
  tracker = make(
      prefs(true), std::nullopt,
      [&](Status pushed) {
        // A snapshot taken inside the listener gets a later sequence than the push it is handling.
        // Once the sequences are aligned, everything else is equal, so the push carried the state
        // as it stood.
        Status again = status_snapshot(*tracker);
        EXPECT_GT(again.sequence, pushed.sequence) << "taken after the push";
        again.sequence = pushed.sequence;
        EXPECT_EQ(again, pushed);
        seen.push_back(std::move(again));
      },
      [&](PopupNotice notice) {
        EXPECT_EQ(status_snapshot(*tracker).game, Game::ets2);
        EXPECT_EQ(notice.job_id, "j-1");
        called = true;
      });
  publish_status(*tracker, ets2(driving()));
  // Changing the state does not push by itself; notify_status makes the second of the two pushes
  // counted below.
  tracker->state.with([](auto& s) { s.last_error = "Couldn't save the job queue: No space left on device"; });
  notify_status(*tracker);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].game, Game::ets2);
  EXPECT_EQ(seen[1].last_error, "Couldn't save the job queue: No space left on device");

  tracker->call_popup_listener(notice("j-1"));
  EXPECT_TRUE(called);
}

TEST_F(TrackerTest, ANoticeWithoutAPopupListenerIsDropped) {
  make()->call_popup_listener(notice("dropped"));  // no listener: no trace

  std::vector<std::string> first;
  auto tracker = make({}, std::nullopt, {}, [&](PopupNotice n) { first.push_back(n.job_id); });
  tracker->call_popup_listener(notice("j-2"));
  EXPECT_EQ(first, std::vector<std::string>{"j-2"});
}

// A Tracker built without the server link's calls does nothing when asked for them; with them,
// each runs as its own task with its own reference to the Tracker.
TEST_F(TrackerTest, LinkCallsRunAsTasksWhenGiven) {
  auto unlinked = make();
  unlinked->spawn_upload_run();
  unlinked->spawn_position_post(report("unfilled"));
  unlinked->spawn_testing_copies({});
  unlinked->spawn_testing_position(report(""));
  unlinked->clear_testing_copies();

  std::promise<std::string> calls;
  // A promise takes set_value only once, so this test spawns a single position post.
  auto record = [&](std::string what) -> asio::awaitable<void> {
    calls.set_value(std::move(what));
    co_return;
  };
  std::promise<std::size_t> copies;
  auto tracker = make(
      {}, std::nullopt, {}, {},
      {.post_position = [&](std::shared_ptr<Tracker> t, PositionReport r) -> asio::awaitable<void> {
         // Prints "true" only when the task was handed the same Tracker, whose folder is the
         // fixture's.
         co_await record(fmt::format("{} {}", t->folder() == temp_.path(), r.at));
       },
       .queue_testing_copies = [&](std::shared_ptr<Tracker>,
                                   std::vector<telemetry::JobUpload> jobs) -> asio::awaitable<void> {
         copies.set_value(jobs.size());
         co_return;
       }});

  auto result = calls.get_future();
  tracker->spawn_position_post(report("2026-03-01T08:05:09.250Z"));
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), "true 2026-03-01T08:05:09.250Z");

  auto copied = copies.get_future();
  tracker->spawn_testing_copies({bare_upload("d"), bare_upload("e")});
  ASSERT_EQ(copied.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(copied.get(), 2u);
}

// The tracking loop publishes while the server link changes the state and pushes, the shell asks
// for snapshots and the testing copies change their own state, all at once.
TEST_F(TrackerTest, ConcurrentWritersAndPushesDoNotRace) {
  std::shared_ptr<Tracker> tracker;
  std::atomic<int> listened{0};
  tracker = make(prefs(true), Auth{.token = "t", .driver_name = "Ana"}, [&](Status status) {
    // The listener works on its copy and may look again.
    if (status.queued > 1000) ADD_FAILURE();
    (void)status_snapshot(*tracker);
    listened.fetch_add(1);
  });
  // Four threads: a publisher advancing the clock 250 ms per tick, a state writer, a testing
  // writer and a snapshot reader, each looping 200 times.
  constexpr int rounds = 200;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i) {
      // The job alternates between present and absent, so every tick changes it and pushes
      // whatever the throttle says.
      publish_status(*tracker, ets2(driving(i), i % 2 ? std::nullopt : std::optional(test::cargo_job())));
      clock_->advance(250ms);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i) {
      tracker->state.with([&](auto& s) {
        s.unreachable = i % 2 == 0;
        s.last_error = fmt::format("error {}", i);
      });
      notify_status(*tracker);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i) {
      tracker->testing.state.with([&](auto& t) { t.problem = fmt::format("problem {}", i); });
      notify_status(*tracker);
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < rounds; ++i) (void)status_snapshot(*tracker);
  });
  for (auto& t : threads) t.join();
  // Each notify_status from the two notifying threads pushes once, which gives at least 400 before
  // any pushes from the publisher.
  EXPECT_GE(listened.load(), 2 * rounds);
  const Status last = status_snapshot(*tracker);
  // Only one thread writes each of these fields, so the value its last round wrote must still be
  // there.
  EXPECT_EQ(last.last_error, fmt::format("error {}", rounds - 1));
  EXPECT_EQ(last.testing->problem, fmt::format("problem {}", rounds - 1));
}

// A push taken before a change can reach the consumer after the push taken after it: the older
// one is dropped, so the queue count does not go back up.
TEST_F(TrackerTest, AnOlderPushIsDroppedByTheConsumer) {
  auto tracker = make();
  const Status before = status_snapshot(*tracker);
  // Snapshots taken after this change carry a later sequence than before, which lets admit tell
  // the two apart.
  tracker->state.with([](TrackerState& s) { s.queue.clear(); });
  const Status after = status_snapshot(*tracker);
  ASSERT_EQ(before.queued, 2u);
  ASSERT_EQ(after.queued, 0u);

  StatusOrder order;
  // admit rejects a status older than the last one it admitted, while the same copy again is still
  // admitted.
  EXPECT_TRUE(order.admit(after));
  EXPECT_FALSE(order.admit(before)) << "arrived late";
  EXPECT_TRUE(order.admit(after)) << "the same copy again changes nothing";
  EXPECT_TRUE(order.admit(status_snapshot(*tracker)));
}

// Writers on several threads change the state and push; the consumer applies the pushes one at a
// time, in whatever order they arrive, and ends on the last state, not on one that overtook it.
TEST_F(TrackerTest, TheConsumerEndsOnTheLastStateWhateverOrderPushesArriveIn) {
  // StatusOrder is used only under this mutex, one push at a time, as a single consumer thread
  // would use it.
  std::mutex applying;  // the consumer's one thread, as the tray's main thread
  StatusOrder order;
  std::optional<std::string> shown;
  auto tracker = make({}, std::nullopt, [&](Status status) {
    std::lock_guard lock(applying);
    if (order.admit(status)) shown = status.last_error;
  });
  std::atomic<int> counter{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // The counter is bumped inside the state guard, so its values rise in the same order as
        // the state changes; the last change holds the largest value.
        tracker->state.with([&](TrackerState& s) { s.last_error = std::to_string(++counter); });
        notify_status(*tracker);
      }
    });
  }
  for (auto& t : writers) t.join();
  std::lock_guard lock(applying);
  // A push carrying an older value that arrives late is refused by admit, so what is shown must be
  // the final counter value.
  EXPECT_EQ(shown, std::to_string(counter.load()));
}

}  // namespace
}  // namespace quobe::tracker
