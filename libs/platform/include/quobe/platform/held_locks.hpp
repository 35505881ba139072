#pragma once
// Counts the locks of shared state (the runtime's Guarded values) that the current thread holds.
// Every wait checks it in debug builds (the clock's sleeps and ticks, the runtime's blocking work,
// the Tracker's listener calls), so that a lock held across one of them is found by the tests
// instead of by a player whose tracker hangs.

namespace quobe::platform::detail {

void note_guard_taken() noexcept;
void note_guard_released() noexcept;
void expect_no_guard_held(const char* where) noexcept;
void guard_released_elsewhere() noexcept;

}  // namespace quobe::platform::detail
