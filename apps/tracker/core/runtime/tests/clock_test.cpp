#include "quobe/platform/clock.hpp"
#include "quobe/tracker/runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace quobe::tracker {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The clock outlives the runtime, so every sleeper is gone before the clock is.
struct ManualRuntime : ::testing::Test {
  platform::ManualClock clock;
  Runtime runtime{RuntimeOptions{.task_threads = 1}};
  platform::MonoTime start = clock.now();

  std::chrono::milliseconds since_start(platform::MonoTime t) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t - start);
  }
};

struct Tick {
  std::chrono::milliseconds due;
  std::chrono::milliseconds seen;
  friend bool operator==(const Tick&, const Tick&) = default;
};

void PrintTo(const Tick& tick, std::ostream* os) {
  *os << "{due " << tick.due.count() << " ms, seen " << tick.seen.count() << " ms}";
}

struct TickCase {
  std::string name;
  std::vector<std::chrono::milliseconds> work;  // how long each tick takes, by index
  std::chrono::milliseconds run_for;
  std::vector<Tick> expected;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class TickerTest : public ManualRuntime, public ::testing::WithParamInterface<TickCase> {};

TEST_P(TickerTest, TicksKeepTheirScheduleAndCatchUpAtOnce) {
  const TickCase& c = GetParam();
  Guarded<std::vector<Tick>> ticks;

  runtime.spawn([&]() -> asio::awaitable<void> {
    platform::Ticker ticker(clock, 250ms);
    for (std::size_t i = 0;; ++i) {
      platform::MonoTime due = co_await ticker.tick();
      ticks.lock()->push_back({since_start(due), since_start(clock.now())});
      if (i < c.work.size()) {
        clock.advance(c.work[i]);
      }
    }
  });

  // Time passes in small steps, as it would for the real loop.
  while (clock.now() - start < c.run_for) {
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(50ms);
  }
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_THAT(ticks.with([](auto& v) { return v; }), ElementsAreArray(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Ticker, TickerTest,
    ::testing::Values(
        TickCase{"Steady", {}, 750ms, {{0ms, 0ms}, {250ms, 250ms}, {500ms, 500ms}, {750ms, 750ms}}},
        // A loop that slept a period after each tick would tick at 0, 350 and 700 ms.
        TickCase{"BusyTicksDoNotDrift",
                 {100ms, 100ms, 100ms, 100ms},
                 750ms,
                 {{0ms, 0ms}, {250ms, 250ms}, {500ms, 500ms}, {750ms, 750ms}}},
        TickCase{"FirstTickTookOneSecond",
                 {1000ms},
                 1500ms,
                 {{0ms, 0ms},
                  {250ms, 1000ms},
                  {500ms, 1000ms},
                  {750ms, 1000ms},
                  {1000ms, 1000ms},
                  {1250ms, 1250ms},
                  {1500ms, 1500ms}}},
        TickCase{"SlowTickInTheMiddle",
                 {0ms, 600ms},
                 1000ms,
                 {{0ms, 0ms}, {250ms, 250ms}, {500ms, 850ms}, {750ms, 850ms}, {1000ms, 1000ms}}}),
    [](const auto& test) { return test.param.name; });

// The rhythm of the upload loop: a run at once, then 30 s after each run has ended.
TEST_F(ManualRuntime, ThirtySecondLoopRunsOnlyWhenTheClockIsAdvanced) {
  Guarded<std::vector<std::chrono::milliseconds>> runs;
  runtime.spawn([&]() -> asio::awaitable<void> {
    for (;;) {
      runs.lock()->push_back(since_start(clock.now()));
      clock.advance(5s);  // the run itself takes 5 s
      co_await sleep_for(clock, 30s);
    }
  });
  auto run_times = [&] { return runs.with([](auto& v) { return v; }); };

  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_THAT(run_times(), ElementsAre(0ms));

  clock.advance(29999ms);
  EXPECT_EQ(clock.sleepers(), 1u);  // still asleep: the sleep ends 30 s after the run's end
  EXPECT_THAT(run_times(), ElementsAre(0ms));

  clock.advance(1ms);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_THAT(run_times(), ElementsAre(0ms, 35s));

  clock.advance(30s);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_THAT(run_times(), ElementsAre(0ms, 35s, 70s));
}

TEST_F(ManualRuntime, SleepersWakeInDeadlineOrderAndWallTimeMovesAlong) {
  Guarded<std::vector<std::string>> woken;
  auto sleeper = [&](std::string name, std::chrono::seconds d) {
    runtime.spawn([&, name, d]() -> asio::awaitable<void> {
      co_await sleep_for(clock, d);
      woken.lock()->push_back(name);
    });
  };
  sleeper("ten", 10s);
  sleeper("five", 5s);
  sleeper("never", 600s);
  ASSERT_TRUE(clock.wait_for_sleepers(3));

  platform::WallTime wall_before = clock.wall_now();
  clock.advance(10s);
  EXPECT_EQ(clock.wall_now() - wall_before, 10s);
  EXPECT_EQ(clock.sleepers(), 1u);

  // One task thread runs the woken tasks in the order the clock woke them.
  std::promise<void> drained;
  runtime.spawn([&]() -> asio::awaitable<void> {
    drained.set_value();
    co_return;
  });
  drained.get_future().wait();
  EXPECT_THAT(woken.with([](auto& v) { return v; }), ElementsAre("five", "ten"));
}

// While the machine sleeps, time goes on for the wall and the boot clock; monotonic time, and so
// every sleeper, waits.
TEST_F(ManualRuntime, ASuspendMovesTheWallAndBootClocksOnly) {
  std::promise<void> woke;
  runtime.spawn([&]() -> asio::awaitable<void> {
    co_await sleep_for(clock, 30s);
    woke.set_value();
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  const platform::MonoTime mono = clock.now();
  const platform::WallTime wall = clock.wall_now();
  const platform::BootTime boot = clock.boot_now();

  clock.suspend(1h);
  EXPECT_EQ(clock.now(), mono);
  EXPECT_EQ(clock.wall_now() - wall, 1h);
  EXPECT_EQ(clock.boot_now() - boot, 1h);
  EXPECT_EQ(clock.sleepers(), 1u);

  clock.advance(30s);
  EXPECT_EQ(woke.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(clock.boot_now() - boot, 1h + 30s);
}

TEST_F(ManualRuntime, SleepWithPassedDeadlineReturnsAtOnce) {
  std::promise<void> done;
  runtime.spawn([&]() -> asio::awaitable<void> {
    co_await sleep_for(clock, 0s);
    co_await sleep_for(clock, -5s);
    co_await clock.sleep_until(clock.now() - 1s);
    done.set_value();
  });
  EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(clock.sleepers(), 0u);
}

// A plain thread (the Discord presence thread) sleeps on the same clock as the tasks, and a test
// drives it the same way: it counts as a sleeper and wakes only when an advance reaches it.
TEST_F(ManualRuntime, BlockedThreadWakesWithTheTasksInDeadlineOrder) {
  Guarded<std::vector<std::string>> woken;
  std::thread thread([&] {
    block_for(clock, 15s);
    woken.lock()->push_back("thread");
    block_for(clock, 0s);  // a passed deadline returns at once
    block_for(clock, 15s);
    woken.lock()->push_back("thread again");
  });
  std::promise<void> task_woken;
  runtime.spawn([&]() -> asio::awaitable<void> {
    co_await sleep_for(clock, 10s);
    woken.lock()->push_back("task");
    task_woken.set_value();
  });
  auto seen = [&] { return woken.with([](auto& v) { return v; }); };

  ASSERT_TRUE(clock.wait_for_sleepers(2));
  clock.advance(14999ms);
  ASSERT_EQ(task_woken.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(clock.sleepers(), 1u);  // the thread sleeps on
  EXPECT_THAT(seen(), ElementsAre("task"));
  clock.advance(1ms);
  ASSERT_TRUE(clock.wait_for_sleepers(1));  // the thread's second sleep
  EXPECT_THAT(seen(), ElementsAre("task", "thread"));

  clock.advance(15s);
  thread.join();
  EXPECT_THAT(seen(), ElementsAre("task", "thread", "thread again"));
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(SaturatingAdd, HoldsAtTheEndsOfTime) {
  const platform::MonoTime t = platform::MonoTime{} + 1h;
  EXPECT_EQ(platform::saturating_add(t, 30s), t + 30s);
  EXPECT_EQ(platform::saturating_add(t, -30s), t - 30s);
  EXPECT_EQ(platform::saturating_add(t, platform::Duration::max()), platform::MonoTime::max());
  EXPECT_EQ(platform::saturating_add(platform::MonoTime::max() - 1s, 2s),
            platform::MonoTime::max());
  EXPECT_EQ(platform::saturating_add(platform::MonoTime::min() + 1s, -2s),
            platform::MonoTime::min());

  platform::ManualClock clock;
  clock.advance(platform::Duration::max());
  EXPECT_EQ(clock.now(), platform::MonoTime::max());
  EXPECT_EQ(clock.wall_now(), platform::WallTime::max());
}

TEST(RealClockTest, SleepsOnTheSystemClock) {
  platform::RealClock clock;
  platform::MonoTime before = clock.now();
  block_on(sleep_for(clock, 5ms));
  EXPECT_GE(clock.now() - before, 5ms);
  before = clock.now();
  block_for(clock, 5ms);
  EXPECT_GE(clock.now() - before, 5ms);

  auto wall = clock.wall_now().time_since_epoch();
  EXPECT_GT(wall, std::chrono::hours(24 * 365 * 50));  // after 2020: a Unix time, not an uptime

  // Since boot, the time asleep included: never less than the monotonic clock's, which stops.
  const platform::BootTime boot = clock.boot_now();
  EXPECT_GE(boot.time_since_epoch(), clock.now().time_since_epoch() - 1s);
  block_for(clock, 5ms);
  EXPECT_GE(clock.boot_now() - boot, 5ms);
}

}  // namespace
}  // namespace quobe::tracker
