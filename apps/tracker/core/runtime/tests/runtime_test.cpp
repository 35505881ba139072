/*
 * Tests of the task runtime by what it does: run_blocking moves a job to a pool thread and back, a
 * hanging job holds up neither the task thread nor a second job, spawn reports a task's exception
 * and starts the task only after its caller goes on, shutdown destroys tasks that never end, and
 * block_on returns or rethrows. Jobs wait on Gates and sleepers on a ManualClock, so nothing rests
 * on real timing.
 */
#include "quobe/tracker/runtime.hpp"

#include "quobe/platform/clock.hpp"

#include <asio/use_future.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <algorithm>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quobe::tracker {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Opens once; blocking jobs in the tests wait on it instead of sleeping.
class Gate {
 public:
  // A promise can be set only once, so a second open() throws std::future_error.
  void open() { promise_.set_value(); }
  void wait() const { opened_.wait(); }
  bool wait_for(std::chrono::milliseconds d) const {
    return opened_.wait_for(d) == std::future_status::ready;
  }

 private:
  std::promise<void> promise_;
  // Declared after promise_ so it is built from an existing promise; shared so wait() stays const
  // and several jobs can wait on it at once.
  std::shared_future<void> opened_ = promise_.get_future().share();
};

TEST(RunBlocking, BlockedJobDoesNotHoldUpTheTick) {
  platform::ManualClock clock;
  Runtime runtime{RuntimeOptions{.task_threads = 1}};
  Gate job_started;
  Gate release_job;
  Guarded<int> ticks;

  struct Outcome {
    int value = 0;
    std::thread::id job_thread, before, after;
  };
  std::promise<Outcome> outcome;
  runtime.spawn([&]() -> asio::awaitable<void> {
    Outcome o;
    o.before = std::this_thread::get_id();
    o.value = co_await run_blocking([&] {
      o.job_thread = std::this_thread::get_id();
      job_started.open();
      release_job.wait();  // a request hanging until its 15 s time-out
      return 15;
    });
    o.after = std::this_thread::get_id();
    outcome.set_value(o);
  });
  runtime.spawn([&]() -> asio::awaitable<void> {
    platform::Ticker ticker(clock, 250ms);
    for (;;) {
      co_await ticker.tick();
      ticks.with([](int& n) { return ++n; });
    }
  });

  ASSERT_TRUE(job_started.wait_for(10s));
  // The job hangs the whole time; the tick at 0 ms plus one per 250 ms advance gives 5, reachable
  // only if the job runs off the single task thread.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    clock.advance(250ms);
  }
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(ticks.with([](int& n) { return n; }), 5);

  release_job.open();
  Outcome o = outcome.get_future().get();
  EXPECT_EQ(o.value, 15);
  // The job ran on a pool thread, not on the single task thread.
  EXPECT_NE(o.job_thread, o.before);
  EXPECT_EQ(o.after, o.before);  // back on the (single) task thread
}

TEST(RunBlocking, ASecondJobDoesNotQueueBehindAHangingOne) {
  Runtime runtime{RuntimeOptions{.task_threads = 1}};
  // One finished job first, so an idle thread is waiting when the two others arrive together.
  EXPECT_EQ(
      asio::co_spawn(runtime.executor(), run_blocking([] { return 1; }), asio::use_future).get(),
      1);
  Gate second_ran;
  std::promise<bool> first_saw_second;
  runtime.spawn([&]() -> asio::awaitable<void> {
    // True only if the second job ran while this one still held its pool thread, so a second
    // thread had to be started for it.
    first_saw_second.set_value(co_await run_blocking([&] { return second_ran.wait_for(10s); }));
  });
  runtime.spawn(
      [&]() -> asio::awaitable<void> { co_await run_blocking([&] { second_ran.open(); }); });
  EXPECT_TRUE(first_saw_second.get_future().get());
}

TEST(RunBlocking, JobExceptionIsRethrownInTheTask) {
  Runtime runtime;
  auto task = []() -> asio::awaitable<std::string> {
    try {
      co_await run_blocking([]() -> int { throw std::runtime_error("disk is gone"); });
    } catch (const std::runtime_error& e) {
      co_return e.what();
    }
    co_return "no exception";
  };
  EXPECT_EQ(asio::co_spawn(runtime.executor(), task(), asio::use_future).get(), "disk is gone");
}

// A unique_ptr can only be moved and NoDefault has no default constructor, so the result must be
// passed on without a copy or an empty value built first.
TEST(RunBlocking, MoveOnlyResultsAndValuesWithoutDefault) {
  struct NoDefault {
    explicit NoDefault(int v) : value(v) {}
    int value;
  };
  auto task = []() -> asio::awaitable<int> {
    auto owned = co_await run_blocking([] { return std::make_unique<int>(7); });
    auto plain = co_await run_blocking([] { return NoDefault(5); });
    co_return *owned + plain.value;
  };
  EXPECT_EQ(block_on(task()), 12);
}

struct FailureLog {
  Guarded<std::vector<std::string>> lines;
  // Counts down once per report, so reported.wait() returns after the expected number of failures.
  std::latch reported;
  explicit FailureLog(std::ptrdiff_t expected) : reported(expected) {}
  TaskFailureHandler handler() {
    return [this](std::string_view text) {
      lines.lock()->emplace_back(text);
      reported.count_down();
    };
  }
};

template <class E>
void spawn_throwing(Runtime& runtime, E error) {
  runtime.spawn([error]() -> asio::awaitable<void> {
    // The unreachable co_return is what makes the lambda a coroutine; without it the lambda would
    // be a plain function that throws when called, before any task exists.
    throw error;
    co_return;
  });
}

bool still_runs_tasks(Runtime& runtime) {
  // Held by a shared_ptr so the promise outlives this function if the task only runs after the 10
  // s wait gave up.
  auto ran = std::make_shared<std::promise<void>>();
  runtime.spawn([ran]() -> asio::awaitable<void> {
    ran->set_value();
    co_return;
  });
  return ran->get_future().wait_for(10s) == std::future_status::ready;
}

TEST(Spawn, ExceptionsEndUpWithTheFailureHandlerAndTheRuntimeGoesOn) {
  FailureLog failures(2);
  Runtime runtime{RuntimeOptions{.task_threads = 2, .on_task_failure = failures.handler()}};

  spawn_throwing(runtime, std::runtime_error("queue.json is a folder"));
  // An int has no what(), so its line carries exception_text's default text.
  spawn_throwing(runtime, 42);
  failures.reported.wait();

  auto lines = failures.lines.with([](auto& v) { return v; });
  // Two task threads may report in either order.
  std::sort(lines.begin(), lines.end());
  EXPECT_THAT(lines, ElementsAre(HasSubstr("an exception of an unknown type"),
                                 HasSubstr("queue.json is a folder")));
  EXPECT_TRUE(still_runs_tasks(runtime));
}

TEST(Spawn, AThrowingFailureHandlerDoesNotEndTheThread) {
  // The handler's throw is caught inside the report, which then writes to stderr; with one task
  // thread, that thread must still be there to run the next task.
  Runtime runtime{RuntimeOptions{.task_threads = 1, .on_task_failure = [](std::string_view) {
                                   throw std::runtime_error("log is full");
                                 }}};
  spawn_throwing(runtime, std::runtime_error("boom"));
  EXPECT_TRUE(still_runs_tasks(runtime));
}

TEST(Spawn, LambdaCapturesLiveAsLongAsTheTask) {
  platform::ManualClock clock;
  Runtime runtime{RuntimeOptions{.task_threads = 1}};
  std::promise<std::string> seen;
  {
    auto name = std::make_shared<std::string>("current-job.json");
    // The block ends, and name with it, before the task wakes from its sleep; only the lambda's
    // copy keeps the string.
    runtime.spawn([&clock, &seen, name]() -> asio::awaitable<void> {
      co_await sleep_for(clock, 1s);
      seen.set_value(*name);
    });
  }
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(1s);
  EXPECT_EQ(seen.get_future().get(), "current-job.json");
}

TEST(Spawn, CallerGoesOnBeforeTheTaskStarts) {
  Runtime runtime{RuntimeOptions{.task_threads = 1}};
  std::promise<std::vector<std::string>> order;
  runtime.spawn([&]() -> asio::awaitable<void> {
    auto steps = std::make_shared<Guarded<std::vector<std::string>>>();
    std::promise<void> child_done;
    auto ex = co_await asio::this_coro::executor;
    spawn(ex, [steps, &child_done]() -> asio::awaitable<void> {
      steps->lock()->push_back("child");
      child_done.set_value();
      co_return;
    });
    steps->lock()->push_back("parent");
    // Waiting through run_blocking frees the only task thread for the child; waiting on it
    // directly would never let the child run.
    co_await run_blocking([&] { child_done.get_future().wait(); });
    order.set_value(steps->with([](auto& v) { return v; }));
  });
  EXPECT_THAT(order.get_future().get(), ElementsAre("parent", "child"));
}

TEST(Shutdown, DestroysTasksThatNeverEnd) {
  platform::ManualClock manual;
  platform::RealClock real;
  // Each task holds a copy; a use count of 1 at the end shows every task frame was destroyed.
  auto token = std::make_shared<int>(0);
  Gate real_loop_started;
  Gate job_started;
  Gate release_job;
  {
    Runtime runtime;
    runtime.spawn([&, token]() -> asio::awaitable<void> {
      real_loop_started.open();
      for (;;) {
        co_await sleep_for(real, 1h);
      }
    });
    runtime.spawn([&, token]() -> asio::awaitable<void> {
      for (;;) {
        co_await sleep_for(manual, 1h);
      }
    });
    runtime.spawn([&, token]() -> asio::awaitable<void> {
      co_await run_blocking([&] {
        job_started.open();
        release_job.wait();
      });
    });
    ASSERT_TRUE(manual.wait_for_sleepers(1));
    ASSERT_TRUE(job_started.wait_for(10s));
    ASSERT_TRUE(real_loop_started.wait_for(10s));

    // The blocking job should still be running when the shutdown begins: the shutdown waits for
    // it, and the task that waits for its result is destroyed without being resumed.
    std::thread releaser([&] {
      std::this_thread::sleep_for(20ms);
      release_job.open();
    });
    runtime.shutdown();
    releaser.join();
    // A second shutdown returns at once.
    runtime.shutdown();
    // Destroying the task asleep on the manual clock removed it from the clock's sleepers.
    EXPECT_EQ(manual.sleepers(), 0u);
  }
  EXPECT_EQ(token.use_count(), 1);
}

TEST(BlockOn, ReturnsValuesAndRethrows) {
  EXPECT_EQ(block_on([]() -> asio::awaitable<int> { co_return 7; }()), 7);
  EXPECT_EQ(block_on(run_blocking([] { return std::string("from the pool"); })), "from the pool");
  EXPECT_THROW(block_on([]() -> asio::awaitable<void> {
                 throw std::invalid_argument("no");
                 co_return;
               }()),
               std::invalid_argument);
}

TEST(BlockOn, EndsWhenItsTaskEndsEvenIfTheTaskLeftALoopBehind) {
  platform::RealClock clock;
  auto main_task = [&]() -> asio::awaitable<int> {
    auto ex = co_await asio::this_coro::executor;
    // The loop never ends; block_on still returns once main_task has returned 1.
    spawn(ex, [&]() -> asio::awaitable<void> {
      for (;;) {
        co_await sleep_for(clock, 1h);
      }
    });
    co_return 1;
  };
  EXPECT_EQ(block_on(main_task()), 1);
}

}  // namespace
}  // namespace quobe::tracker
