#include "quobe/platform/clock.hpp"

#include "quobe/platform/held_locks.hpp"

#include <asio/experimental/concurrent_channel.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <time.h>

#include <algorithm>
#include <cassert>
#include <thread>

namespace quobe::platform {

namespace {
template <class TimePoint>
TimePoint add_held(TimePoint t, Duration d) {
  using D = typename TimePoint::duration;
  const auto step = std::chrono::duration_cast<D>(d);
  const auto since = t.time_since_epoch();
  if (step > D::zero() && since > D::max() - step) {
    return TimePoint::max();
  }
  if (step < D::zero() && since < D::min() - step) {
    return TimePoint::min();
  }
  return t + step;
}
}  // namespace

MonoTime saturating_add(MonoTime t, Duration d) { return add_held(t, d); }

asio::awaitable<void> Clock::sleep_until(MonoTime deadline) {
  detail::expect_no_guard_held("a sleep");
  co_await wait_until(deadline);
}

asio::awaitable<void> sleep_for(Clock& clock, Duration d) {
  co_await clock.sleep_until(saturating_add(clock.now(), std::max(d, Duration::zero())));
}

void Clock::block_until(MonoTime deadline) {
  detail::expect_no_guard_held("a blocking sleep");
  block_thread_until(deadline);
}

void block_for(Clock& clock, Duration d) {
  clock.block_until(saturating_add(clock.now(), std::max(d, Duration::zero())));
}

void RealClock::block_thread_until(MonoTime deadline) { std::this_thread::sleep_until(deadline); }

MonoTime RealClock::now() const { return std::chrono::steady_clock::now(); }

WallTime RealClock::wall_now() const { return std::chrono::system_clock::now(); }

BootTime RealClock::boot_now() const {
  timespec ts{};
  // Cannot fail with a valid clock id and address; a zero time would only make at_ms start at 0.
  (void)::clock_gettime(CLOCK_BOOTTIME, &ts);
  return BootTime{std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)};
}

asio::awaitable<void> RealClock::wait_until(MonoTime deadline) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, deadline);
  asio::error_code ignored;  // only a destroyed timer ends early, and then so does the task
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

// A task sleeping on a ManualClock waits on a channel of its own executor, so the wait belongs to
// that executor (a runtime's shutdown destroys it like any other), while advance() can end it from
// any thread. The clock only keeps a pointer, taken out again before the sleeper is destroyed.
// A blocked thread has no channel: it waits on threads_woken_ until advance() marks it woken.
using WakeChannel = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

struct ManualClock::Sleeper {
  MonoTime deadline;
  std::uint64_t order;
  WakeChannel* wake;  // null for a blocked thread
  bool woken = false;
};

ManualClock::ManualClock(WallTime wall_start)
    : now_(MonoTime{} + std::chrono::hours(1)),
      wall_now_(wall_start),
      boot_now_(BootTime{} + std::chrono::hours(2)) {}

WallTime ManualClock::default_wall_start() {
  return WallTime{std::chrono::seconds(1767225600)};  // 2026-01-01T00:00:00Z
}

MonoTime ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

WallTime ManualClock::wall_now() const {
  std::lock_guard lock(mutex_);
  return wall_now_;
}

BootTime ManualClock::boot_now() const {
  std::lock_guard lock(mutex_);
  return boot_now_;
}

void ManualClock::suspend(Duration d) {
  std::lock_guard lock(mutex_);
  d = std::max(d, Duration::zero());
  wall_now_ = add_held(wall_now_, d);
  boot_now_ = add_held(boot_now_, d);
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_.size();
}

bool ManualClock::wait_for_sleepers(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return sleepers_changed_.wait_for(lock, timeout, [&] { return sleepers_.size() >= count; });
}

void ManualClock::advance(Duration d) {
  std::lock_guard lock(mutex_);
  d = std::max(d, Duration::zero());
  now_ = saturating_add(now_, d);
  wall_now_ = add_held(wall_now_, d);
  boot_now_ = add_held(boot_now_, d);

  std::vector<Sleeper*> due;
  std::erase_if(sleepers_, [&](Sleeper* s) {
    if (s->deadline > now_) {
      return false;
    }
    due.push_back(s);
    return true;
  });
  std::sort(due.begin(), due.end(), [](const Sleeper* a, const Sleeper* b) {
    return a->deadline != b->deadline ? a->deadline < b->deadline : a->order < b->order;
  });
  // Still under the lock, so no sleeper can be destroyed meanwhile. A channel never runs the
  // woken task inline: it posts it to the task's executor.
  bool threads_due = false;
  for (Sleeper* s : due) {
    s->woken = true;
    if (s->wake != nullptr) {
      s->wake->try_send(asio::error_code{}, true);
    } else {
      threads_due = true;
    }
  }
  if (threads_due) {
    threads_woken_.notify_all();
  }
}

void ManualClock::block_thread_until(MonoTime deadline) {
  std::unique_lock lock(mutex_);
  if (deadline <= now_) {
    return;
  }
  Sleeper sleeper{deadline, next_order_++, nullptr};
  sleepers_.push_back(&sleeper);
  sleepers_changed_.notify_all();
  // advance() takes the sleeper out of the list before it marks it woken.
  threads_woken_.wait(lock, [&] { return sleeper.woken; });
}

asio::awaitable<void> ManualClock::wait_until(MonoTime deadline) {
  auto ex = co_await asio::this_coro::executor;
  WakeChannel wake(ex, 1);
  Sleeper sleeper{deadline, 0, &wake};
  {
    std::lock_guard lock(mutex_);
    if (deadline <= now_) {
      co_return;
    }
    sleeper.order = next_order_++;
    sleepers_.push_back(&sleeper);
  }
  sleepers_changed_.notify_all();

  // Whether woken or destroyed while asleep, the clock must forget this sleeper first.
  struct Forget {
    ManualClock& clock;
    Sleeper* sleeper;
    ~Forget() {
      std::lock_guard lock(clock.mutex_);
      std::erase(clock.sleepers_, sleeper);
    }
  } forget{*this, &sleeper};

  asio::error_code ignored;
  co_await wake.async_receive(asio::redirect_error(asio::use_awaitable, ignored));
}

Ticker::Ticker(Clock& clock, Duration period) : clock_(clock), period_(period) {
  assert(period > Duration::zero());
}

asio::awaitable<MonoTime> Ticker::tick() {
  if (!next_) {
    detail::expect_no_guard_held("a tick");
    auto now = clock_.now();
    next_ = saturating_add(now, period_);
    co_return now;
  }
  auto due = *next_;
  co_await clock_.sleep_until(due);
  next_ = saturating_add(due, period_);
  co_return due;
}

}  // namespace quobe::platform
