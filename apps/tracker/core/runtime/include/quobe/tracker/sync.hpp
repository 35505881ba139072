#pragma once
// The two locks of the tracker's shared state: Guarded, a value behind a plain mutex that is held
// only to copy or change it, and SingleFlight, the try-lock that keeps a run (an upload run, a
// round of testing copies) from working twice at the same time.

#include <asio/awaitable.hpp>

#include <atomic>
#include <concepts>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "quobe/platform/held_locks.hpp"

namespace quobe::tracker {

namespace detail {
template <class R>
inline constexpr bool is_awaitable = false;
template <class T, class E>
inline constexpr bool is_awaitable<asio::awaitable<T, E>> = true;
}  // namespace detail

// A value shared between tasks and threads, reachable only through a lock.
//
// Lock discipline: hold it only to read or change the value. Never across a co_await, a sleep, a
// request, a wait for another task or a listener call. Prefer with(), whose function cannot be a
// coroutine; lock() gives a guard for longer sequences, which cannot be moved, stored or returned
// (so it stays inside one block of plain code). Taking a lock by blocking is fine from any thread,
// because no holder ever waits while holding it.
template <class T>
class Guarded {
 public:
  class Access {
   public:
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    Access(Access&&) = delete;
    Access& operator=(Access&&) = delete;

    ~Access() {
      if (owner_ != std::this_thread::get_id()) {
        platform::detail::guard_released_elsewhere();
      }
      platform::detail::note_guard_released();
    }

    T& operator*() const noexcept { return value_; }
    T* operator->() const noexcept { return &value_; }

   private:
    friend Guarded;
    explicit Access(Guarded& guarded) : lock_(guarded.mutex_), value_(guarded.value_) {
      platform::detail::note_guard_taken();
    }

    std::lock_guard<std::mutex> lock_;
    T& value_;
    std::thread::id owner_ = std::this_thread::get_id();
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  [[nodiscard]] Access lock() { return Access(*this); }

  // Runs f with the value under the lock and returns f's result, which must be a value: a
  // reference would outlive the lock, an awaitable would run after it.
  template <class F>
    requires std::invocable<F&, T&> && (!std::is_reference_v<std::invoke_result_t<F&, T&>>) &&
             (!detail::is_awaitable<std::invoke_result_t<F&, T&>>)
  std::invoke_result_t<F&, T&> with(F&& f) {
    Access access(*this);
    return std::invoke(f, *access);
  }

 private:
  std::mutex mutex_;
  T value_{};
};

// A try-lock for single-flight runs: try_lock() either starts the one run at once or tells the
// caller that a run is already working; it never waits. Unlike a Guarded lock, the Guard is meant
// to be held across the whole run, its requests and sleeps included.
class SingleFlight {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (owner_ != nullptr) {
        owner_->running_.store(false, std::memory_order_release);
      }
    }

   private:
    friend SingleFlight;
    explicit Guard(SingleFlight* owner) : owner_(owner) {}
    SingleFlight* owner_;
  };

  SingleFlight() = default;
  SingleFlight(const SingleFlight&) = delete;
  SingleFlight& operator=(const SingleFlight&) = delete;

  // The guard of the new run, or nothing when a run is already working.
  [[nodiscard]] std::optional<Guard> try_lock() {
    if (running_.exchange(true, std::memory_order_acq_rel)) {
      return std::nullopt;
    }
    return Guard(this);
  }

  bool running() const { return running_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> running_{false};
};

}  // namespace quobe::tracker
