#pragma once
// A slot that is filled at most once and read without waiting: the popup listener and the server
// link's hooks, which setup fills while other threads may already look at them.

#include <atomic>
#include <memory>
#include <utility>

namespace quobe::tracker {

template <class F>
class SetOnce {
 public:
  SetOnce() = default;
  SetOnce(const SetOnce&) = delete;
  SetOnce& operator=(const SetOnce&) = delete;
  ~SetOnce() { delete slot_.load(std::memory_order_acquire); }

  // Fills the slot and returns true; when it is already filled, keeps the first value and returns
  // false. An empty function object fills nothing.
  bool set(F value) {
    if (!value) return false;
    auto fresh = std::make_unique<F>(std::move(value));
    F* expected = nullptr;
    if (!slot_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
      return false;
    }
    fresh.release();
    return true;
  }

  // The value, or nullptr while the slot is empty. It stays valid as long as the slot.
  const F* get() const { return slot_.load(std::memory_order_acquire); }

 private:
  std::atomic<F*> slot_{nullptr};
};

}  // namespace quobe::tracker
