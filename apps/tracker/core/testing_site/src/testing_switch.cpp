// The testing-copy loop and the settings page's switch for the copies.

#include <functional>
#include <utility>

#include <fmt/format.h>

#include "quobe/tracker/server_link.hpp"
#include "quobe/tracker/store.hpp"
#include "quobe/tracker/testing_copies.hpp"

namespace quobe::tracker {

asio::awaitable<void> testing_copy_loop(std::shared_ptr<Tracker> tracker) {
  // Built as a local, never as a temporary beside the co_await (see runtime.hpp).
  std::function<asio::awaitable<void>()> send = [tracker]() -> asio::awaitable<void> {
    // Each tick copies the captured pointer, so the capture is still there for the next tick.
    std::shared_ptr<Tracker> sending = tracker;
    co_await send_testing_copies(std::move(sending));
  };
  co_await run_in_rhythm(tracker->clock(), upload_rhythm, std::move(send),
                         loop_failures(tracker, "The testing-copy loop"));
}

tl::expected<void, std::string> set_testing_copy(const std::shared_ptr<Tracker>& tracker,
                                                 bool enabled) {
  // Prefs are written first, and on failure nothing in memory changes.
  auto saved = update_prefs(tracker->folder(), [enabled](Prefs& p) { p.testing_copy = enabled; });
  if (!saved) {
    return tl::unexpected(fmt::format("Couldn't save the setting: {}", saved.error().message()));
  }

  // Copies run only for a tester. A stored true for a non-tester keeps testing_copy off in memory,
  // although the log still says "turned on".
  const bool on = enabled && saved->tester;
  tracker->state.with([on](TrackerState& s) { s.testing_copy = on; });
  // Only turning copies off empties the queue. Turning them on keeps whatever was already waiting.
  if (!enabled) clear_testing_copies(tracker->testing);
  tracker->log().write(enabled ? "Copies to the testing site turned on"
                               : "Copies to the testing site turned off");
  notify_status(*tracker);
  if (enabled) {
    // The run is spawned rather than awaited, so the caller answers without waiting for the
    // testing site.
    spawn(tracker->executor(), [tracker] { return send_testing_copies(tracker); });
  }
  return {};
}

}  // namespace quobe::tracker
