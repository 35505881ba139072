#include "quobe/platform/held_locks.hpp"

#include <cstdio>
#include <cstdlib>

namespace quobe::platform::detail {
namespace {
thread_local int guards_held = 0;

[[noreturn, maybe_unused]] void stop_program(const char* text) noexcept {
  std::fprintf(stderr, "quobe: %s\n", text);
  std::fflush(stderr);
  std::abort();
}
}  // namespace

void note_guard_taken() noexcept { ++guards_held; }

void note_guard_released() noexcept { --guards_held; }

// Only debug builds stop: in a player's tracker a lock held a little too long is better than a
// tracker that is gone.
void expect_no_guard_held([[maybe_unused]] const char* where) noexcept {
#ifndef NDEBUG
  if (guards_held > 0) {
    std::fprintf(stderr, "quobe: %s was called while a Guarded value is locked\n", where);
    stop_program("a Guarded lock must never be held across a wait");
  }
#endif
}

void guard_released_elsewhere() noexcept {
#ifndef NDEBUG
  stop_program("a Guarded lock was released on another thread: it was held across a co_await");
#endif
}

}  // namespace quobe::platform::detail
