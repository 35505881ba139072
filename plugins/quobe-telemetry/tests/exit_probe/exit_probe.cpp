// A library that the plug-in's tests load after the plug-in. At the process's exit its unload hook
// runs after the plug-in's, and waits there until a callback that another thread keeps calling has
// gone on for a while: a plug-in that unmapped its block in its own hook would crash the process.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace {

const std::atomic<std::uint64_t>* watched_calls = nullptr;

}  // namespace

// The number of callbacks the other thread has made so far, counted up by that thread.
extern "C" __attribute__((visibility("default"))) void quobe_watch_calls(const std::atomic<std::uint64_t>* calls) {
  watched_calls = calls;
}

__attribute__((destructor)) static void quobe_wait_for_more_calls() {
  if (watched_calls == nullptr) {
    return;
  }
  constexpr std::uint64_t more_calls = 10'000;
  const std::uint64_t seen = watched_calls->load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (watched_calls->load() < seen + more_calls && std::chrono::steady_clock::now() < deadline) {
  }
}
