// The background loops on a manual clock: when each run comes, measured from the end of the run
// before it, whatever that run achieved.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link_fixture.hpp"
#include "quobe/tracker/server_link.hpp"

namespace quobe::tracker::test {
namespace {

using namespace std::chrono_literals;

class LoopsTest : public LinkTest {
 protected:
  // Moves the clock on and waits until the loop under test sleeps again, so that whatever the
  // step set off (a run, its requests) has ended.
  void step(platform::Duration d) {
    clock_->advance(d);
    ASSERT_TRUE(clock_->wait_for_sleepers(1));
  }

  std::size_t posted_jobs() const { return service_.requests("POST", jobs_path).size(); }
  std::size_t refreshes() const { return service_.requests("GET", me_path).size(); }
};

// A run that lasts 7 s of clock time: the next one comes a full gap after it has ended.
TEST(RunInRhythm, EachRunComesTheGapAfterTheEndOfTheRunBefore) {
  struct Case {
    const char* name;
    LoopRhythm rhythm;
    int until_s;
    std::vector<long> starts_s;
  };
  const Case cases[] = {
      {"the upload loop", upload_rhythm, 150, {0, 37, 74, 111, 148}},
      {"the account refresh", me_refresh_rhythm, 1300, {5, 612, 1219}},
  };
  for (const auto& c : cases) {
    auto clock = std::make_shared<platform::ManualClock>();
    const platform::MonoTime t0 = clock->now();
    auto starts = std::make_shared<Guarded<std::vector<long>>>();
    std::function<asio::awaitable<void>()> run = [clock, t0, starts]() -> asio::awaitable<void> {
      const auto at = std::chrono::duration_cast<std::chrono::seconds>(clock->now() - t0).count();
      starts->with([&](auto& all) { all.push_back(at); });
      co_await sleep_for(*clock, 7s);
    };
    Runtime runtime{RuntimeOptions{.task_threads = 2}};
    runtime.spawn(run_in_rhythm(*clock, c.rhythm, std::move(run), TurnFailures("The loop", {})));
    ASSERT_TRUE(clock->wait_for_sleepers(1)) << c.name;
    for (int s = 0; s < c.until_s; ++s) {
      clock->advance(1s);
      ASSERT_TRUE(clock->wait_for_sleepers(1)) << c.name << " at " << s;
    }
    runtime.shutdown();
    EXPECT_EQ(starts->with([](auto& all) { return all; }), c.starts_s) << c.name;
  }
}

// A run that throws ends only itself: the log says so once for a failure that repeats, the next
// run comes at its usual time.
TEST(RunInRhythm, ARunThatThrowsIsLoggedOnceAndTheLoopGoesOn) {
  auto clock = std::make_shared<platform::ManualClock>();
  auto lines = std::make_shared<Guarded<std::vector<std::string>>>();
  // What each run does: throw this text, or work (empty).
  const std::vector<std::string> runs = {"disk full", "disk full", "", "disk full", "bad reply", ""};
  auto count = std::make_shared<std::atomic<std::size_t>>(0);
  std::function<asio::awaitable<void>()> run = [runs, count]() -> asio::awaitable<void> {
    const std::string what = runs.at(std::min(count->fetch_add(1), runs.size() - 1));
    if (!what.empty()) throw std::runtime_error(what);
    co_return;
  };
  Runtime runtime{RuntimeOptions{.task_threads = 1}};
  runtime.spawn(run_in_rhythm(*clock, upload_rhythm, std::move(run),
                              TurnFailures("The upload loop", [lines](std::string_view line) {
                                lines->with([&](auto& all) { all.emplace_back(line); });
                              })));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  for (std::size_t n = 1; n < runs.size(); ++n) {
    clock->advance(30s);
    ASSERT_TRUE(clock->wait_for_sleepers(1)) << n;
  }
  runtime.shutdown();
  EXPECT_EQ(count->load(), runs.size());
  const std::string prefix = "The upload loop failed on an unexpected error and goes on at its next turn: ";
  EXPECT_EQ(lines->with([](auto& all) { return all; }),
            (std::vector<std::string>{prefix + "disk full", prefix + "disk full", prefix + "bad reply"}));
}

// The upload loop with the real upload run: a run at once, then 30 s after each run has ended,
// whether the job went out, was refused, found no service or found no login.
TEST_F(LoopsTest, TheUploadLoopTriesAgainThirtySecondsAfterEachRun) {
  auto tracker = make(anna, {job_upload("a"), job_upload("b"), job_upload("c")});
  service_.push("POST", jobs_path, ScriptedReply(503, "down").held());
  service_.push("POST", jobs_path, ScriptedReply::garbage());
  service_.push("POST", jobs_path, ScriptedReply(422, "bad job"));
  service_.push("POST", jobs_path, ScriptedReply(401, ""));
  service_.set_reply("POST", jobs_path, accepted("j"));
  runtime_.spawn(upload_loop(tracker));

  ASSERT_TRUE(service_.wait_for_held(1)) << "the first run goes at once";
  clock_->advance(45s);
  EXPECT_EQ(clock_->sleepers(), 0u) << "no sleep, no second run while the first is still sending";
  service_.release_held();
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  EXPECT_EQ(posted_jobs(), 1u);

  step(29s);
  EXPECT_EQ(posted_jobs(), 1u) << "30 s from the end of the run, not from its start";
  step(1s);
  EXPECT_EQ(posted_jobs(), 2u) << "after a server error";
  step(30s);
  EXPECT_EQ(posted_jobs(), 4u) << "after an unreadable reply: a is refused, then b meets a 401";
  EXPECT_FALSE(status_snapshot(*tracker).linked);
  step(30s);
  EXPECT_EQ(posted_jobs(), 4u) << "no login, nothing sent";

  tracker->state.with([](TrackerState& s) { s.auth = anna; });
  step(29s);
  EXPECT_EQ(posted_jobs(), 4u);
  step(1s);
  EXPECT_EQ(posted_jobs(), 6u) << "linked again: b and c go out";
  EXPECT_TRUE(queued_ids(*tracker).empty());
  for (const auto& r : service_.requests()) EXPECT_EQ(r.header("Authorization"), "Bearer " + anna.token);
}

// The account refresh: 5 s after start, then 600 s after each refresh has ended, its result
// dropped; after a 401 there is nothing left to refresh.
TEST_F(LoopsTest, TheAccountRefreshComesFiveSecondsAfterStartThenTenMinutesAfterEachEnd) {
  auto tracker = make();
  service_.push("GET", me_path, ScriptedReply(503, "down").held());
  service_.push("GET", me_path, ScriptedReply(200, R"({"driver":{"name":"Anna"}})"));
  service_.push("GET", me_path, ScriptedReply(401, ""));
  runtime_.spawn(me_refresh_schedule(tracker));
  ASSERT_TRUE(clock_->wait_for_sleepers(1));

  step(4s);
  EXPECT_EQ(refreshes(), 0u);
  clock_->advance(1s);
  ASSERT_TRUE(service_.wait_for_held(1));
  clock_->advance(700s);
  EXPECT_EQ(clock_->sleepers(), 0u) << "no sleep while the refresh is on its way";
  service_.release_held();
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  EXPECT_TRUE(status_snapshot(*tracker).unreachable) << "the refresh's own effect stays";

  step(599s);
  EXPECT_EQ(refreshes(), 1u) << "600 s from the end of the refresh, not from its start";
  step(1s);
  EXPECT_EQ(refreshes(), 2u);
  EXPECT_FALSE(status_snapshot(*tracker).unreachable);
  step(600s);
  EXPECT_EQ(refreshes(), 3u);
  EXPECT_FALSE(status_snapshot(*tracker).linked) << "the 401 withdrew the login";
  step(600s);
  EXPECT_EQ(refreshes(), 3u) << "not linked: the schedule goes on without asking";
  for (const auto& r : service_.requests()) EXPECT_EQ(r.header("Authorization"), "Bearer " + anna.token);
}

}  // namespace
}  // namespace quobe::tracker::test
