#pragma once
// Time as the tracker's tasks and the telemetry reader see it. Every loop, deadline and timestamp
// goes through a Clock that is handed in, so that tests drive time by hand with ManualClock
// instead of sleeping.

#include <asio/awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace quobe::platform {

using Duration = std::chrono::nanoseconds;
// Monotonic time: only differences mean anything; never goes back.
using MonoTime = std::chrono::steady_clock::time_point;
// Wall-clock time in UTC (Unix time), for RFC 3339 texts and times sent to the web service.
using WallTime = std::chrono::system_clock::time_point;

// Time that goes on while the machine sleeps, and never jumps the way the wall clock can be set:
// the measure of how much time of the world has passed between two moments. Monotonic time stops
// during a suspend, so it measures intervals of the tracker's own work; the job times that end up
// as wall-clock texts are measured with this one.
struct BootClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<BootClock>;
  static constexpr bool is_steady = true;
};
using BootTime = BootClock::time_point;

// t + d, held at the largest (or smallest) time instead of overflowing, so that a deadline such as
// "now plus what the server said" is always representable.
MonoTime saturating_add(MonoTime t, Duration d);

class Clock {
 public:
  virtual ~Clock() = default;

  virtual MonoTime now() const = 0;
  virtual WallTime wall_now() const = 0;
  virtual BootTime boot_now() const = 0;

  // Suspends the calling task until now() reaches `deadline`; a deadline that has passed returns
  // at once. The task resumes on its own executor. Must not be called while a Guarded value is
  // locked on this thread (debug builds stop the program).
  asio::awaitable<void> sleep_until(MonoTime deadline);

  // The same for a plain thread that is no task (such as the Discord presence thread): blocks the
  // calling thread until now() reaches `deadline`. Never call it from a task: it would hold up
  // every other task of that runtime thread.
  void block_until(MonoTime deadline);

 protected:
  virtual asio::awaitable<void> wait_until(MonoTime deadline) = 0;
  virtual void block_thread_until(MonoTime deadline) = 0;
};

// co_await sleep_for(clock, 30s): sleeps `d` from now (a zero or negative `d` returns at once).
asio::awaitable<void> sleep_for(Clock& clock, Duration d);

// block_for(clock, 15s): block_until `d` from now, for plain threads.
void block_for(Clock& clock, Duration d);

// The system's clocks: std::chrono::steady_clock and system_clock, sleeping on asio timers, and
// the time since boot with the time asleep (CLOCK_BOOTTIME).
class RealClock final : public Clock {
 public:
  MonoTime now() const override;
  WallTime wall_now() const override;
  BootTime boot_now() const override;

 protected:
  asio::awaitable<void> wait_until(MonoTime deadline) override;
  void block_thread_until(MonoTime deadline) override;
};

// A clock for tests: time stands still until the test calls advance(). Sleeps end only when an
// advance reaches their deadline, so a 30 s loop or a 10 min deadline runs instantly and in a
// fixed order. The clock must outlive every task that sleeps on it.
//
// A typical test: spawn the loop, wait_for_sleepers(1) (the loop did its first run and now sleeps),
// check, advance(30s), wait_for_sleepers(1) (the second run is over), check again. A thread blocked
// in block_until counts as a sleeper like a task.
class ManualClock final : public Clock {
 public:
  // Starts at a fixed wall time (2026-01-01T00:00:00Z unless given) and an arbitrary monotonic one.
  explicit ManualClock(WallTime wall_start = default_wall_start());

  MonoTime now() const override;
  WallTime wall_now() const override;
  BootTime boot_now() const override;

  // Moves every clock forward by `d` (a negative `d` counts as zero) and wakes, in deadline order,
  // every sleeper whose deadline is now reached. The sleepers resume on their executors; this
  // call does not wait for them. It may be called from any thread, a task's included.
  void advance(Duration d);

  // The machine sleeps for `d`: the wall clock and the boot clock move on, monotonic time stands
  // still, so no sleeper wakes.
  void suspend(Duration d);

  // The number of tasks and threads sleeping on this clock right now.
  std::size_t sleepers() const;

  // Blocks the calling (test) thread until at least `count` sleepers wait on this clock. Returns
  // false if that did not happen within `timeout` of real time, so a broken test fails instead of
  // hanging.
  bool wait_for_sleepers(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  static WallTime default_wall_start();

 protected:
  asio::awaitable<void> wait_until(MonoTime deadline) override;
  void block_thread_until(MonoTime deadline) override;

 private:
  struct Sleeper;

  mutable std::mutex mutex_;
  mutable std::condition_variable sleepers_changed_;
  std::condition_variable threads_woken_;
  MonoTime now_;
  WallTime wall_now_;
  BootTime boot_now_;
  std::uint64_t next_order_ = 0;
  std::vector<Sleeper*> sleepers_;
};

// Periodic ticks without drift: the first tick() returns at once, tick n returns at the start
// time plus n periods. When the caller fell behind (a tick took longer than the period), the
// ticks that fell due meanwhile return one after the other without waiting, and then the rhythm
// goes on from the original schedule.
class Ticker {
 public:
  // `period` must be greater than zero.
  Ticker(Clock& clock, Duration period);

  // Waits for the next tick and returns the time it was due.
  asio::awaitable<MonoTime> tick();

 private:
  Clock& clock_;
  Duration period_;
  std::optional<MonoTime> next_;
};

}  // namespace quobe::platform
