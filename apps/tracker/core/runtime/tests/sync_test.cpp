/*
 * Tests for SingleFlight and Guarded. SingleFlight's try_lock hands out a guard that turns away
 * further tries until the guard, or the one it was moved into, is destroyed, even while its holder
 * is suspended in a sleep on a ManualClock. Guarded's with compiles only for callables that return
 * neither a reference nor an awaitable, and updates through with and lock from several threads are
 * all kept. Debug builds abort when a Guarded lock is held across a sleep or run_blocking.
 */
#include "quobe/tracker/sync.hpp"

#include "quobe/platform/clock.hpp"
#include "quobe/tracker/runtime.hpp"

#include <asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace quobe::tracker {
namespace {

using namespace std::chrono_literals;

TEST(SingleFlight, ASecondRunIsTurnedAwayUntilTheFirstEnds) {
  SingleFlight flight;
  {
    auto first = flight.try_lock();
    ASSERT_TRUE(first);
    EXPECT_FALSE(flight.try_lock());

    // The flight stays held by `moved` until the end of this scope.
    auto moved = std::move(*first);
    first.reset();  // the moved-from guard releases nothing
    EXPECT_TRUE(flight.running());
    EXPECT_FALSE(flight.try_lock());
  }
  EXPECT_FALSE(flight.running());
  EXPECT_TRUE(flight.try_lock());
}

// An upload run holds the flight across its requests and sleeps; a run started meanwhile ends at
// once instead of waiting.
TEST(SingleFlight, HeldAcrossAWholeRunOfTasks) {
  platform::ManualClock clock;
  Runtime runtime{RuntimeOptions{.task_threads = 1}};
  SingleFlight upload_lock;
  auto run = [&]() -> asio::awaitable<bool> {
    auto guard = upload_lock.try_lock();
    if (!guard) {
      co_return false;
    }
    co_await sleep_for(clock, 15s);
    co_return true;
  };

  auto first = asio::co_spawn(runtime.executor(), run(), asio::use_future);
  // Waits until the first run is parked in its sleep, so it surely holds the flight before the
  // second starts.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  auto second = asio::co_spawn(runtime.executor(), run(), asio::use_future);
  // The clock never moves here: the second run can only be ready because it was turned away; 10s
  // is a real-time bound.
  EXPECT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(second.get());

  // Wakes the first run, whose guard is released when it returns.
  clock.advance(15s);
  EXPECT_TRUE(first.get());
  auto third = asio::co_spawn(runtime.executor(), run(), asio::use_future);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(15s);
  EXPECT_TRUE(third.get());
}

// True when `with` compiles for a callable of type F.
template <class F>
concept usable_with = requires(Guarded<int>& g, F f) {
  g.with(f);
};

static_assert(usable_with<decltype([](int& v) { return v + 1; })>);
static_assert(usable_with<decltype([](int& v) { v = 3; })>);
// A reference would outlive the lock; a coroutine would run its body after the lock is gone.
static_assert(!usable_with<decltype([](int& v) -> int& { return v; })>);
static_assert(!usable_with<decltype([](int&) -> asio::awaitable<void> { co_return; })>);

TEST(Guarded, ChangesFromManyThreadsAreNotLost) {
  Guarded<std::vector<int>> values;
  std::vector<std::thread> threads;
  // 4 threads times 500 pushes gives the 2000 checked below, half through with and half through
  // lock.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        if (i % 2 == 0) {
          values.with([&](auto& v) { v.push_back(t); });
        } else {
          auto access = values.lock();
          access->push_back(t);
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(values.with([](auto& v) { return v.size(); }), 2000u);
}

#ifndef NDEBUG
TEST(GuardedDeathTest, SleepingWhileLockedStopsDebugBuilds) {
  // Runs the death statement in a freshly started child process, as the tracker's runtime has
  // threads of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto hold_across_sleep = [] {
    platform::ManualClock clock;
    Guarded<int> state;
    block_on([&]() -> asio::awaitable<void> {
      auto access = state.lock();
      co_await sleep_for(clock, 1s);
    }());
  };
  auto hold_across_request = [] {
    Guarded<int> state;
    block_on([&]() -> asio::awaitable<void> {
      auto access = state.lock();
      co_await run_blocking([] {});
    }());
  };
  EXPECT_DEATH(hold_across_sleep(), "never be held across a wait");
  EXPECT_DEATH(hold_across_request(), "run_blocking was called while a Guarded value is locked");
}
#endif

}  // namespace
}  // namespace quobe::tracker
