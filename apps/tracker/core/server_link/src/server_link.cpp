/*
 * Hooks the upload run and position post into a TrackerLink and drives the periodic account
 * refresh and upload loops. run_in_rhythm waits rhythm.first once, then repeats a guarded turn
 * followed by rhythm.gap without end. Failures of a turn go through TurnFailures, which writes to
 * the tracker's log under the loop's name.
 */
#include "quobe/tracker/server_link.hpp"

#include <utility>

#include "quobe/tracker/account.hpp"
#include "quobe/tracker/positions.hpp"
#include "quobe/tracker/uploads.hpp"

namespace quobe::tracker {

void add_server_link(TrackerLink& link) {
  link.upload_run = upload_queue;
  link.post_position = post_position;
}

asio::awaitable<void> run_in_rhythm(platform::Clock& clock, LoopRhythm rhythm,
                                    std::function<asio::awaitable<void>()> run,
                                    TurnFailures failures) {
  // The first delay comes only once; after that the gap follows every turn, so a turn's own time
  // adds to the period.
  co_await sleep_for(clock, rhythm.first);
  for (;;) {
    co_await guarded_turn(failures, [&] { return run(); });
    co_await sleep_for(clock, rhythm.gap);
  }
}

TurnFailures loop_failures(const std::shared_ptr<Tracker>& tracker, std::string loop) {
  // The lambda holds a shared_ptr copy, so the tracker outlives any logged failure.
  return TurnFailures(std::move(loop), [tracker](std::string_view line) { tracker->log().write(line); });
}

asio::awaitable<void> me_refresh_schedule(std::shared_ptr<Tracker> tracker) {
  // Built as a local, never as a temporary beside the co_await (see runtime.hpp).
  std::function<asio::awaitable<void>()> refresh = [tracker]() -> asio::awaitable<void> {
    // A fresh copy per turn, since moving the captured pointer into refresh_me would leave later
    // turns with none.
    std::shared_ptr<Tracker> refreshed = tracker;
    // Reply, nothing or error text: the refresh has already put what matters into the state.
    [[maybe_unused]] MeRefresh dropped = co_await refresh_me(std::move(refreshed));
  };
  co_await run_in_rhythm(tracker->clock(), me_refresh_rhythm, std::move(refresh),
                         loop_failures(tracker, "The account refresh"));
}

asio::awaitable<void> upload_loop(std::shared_ptr<Tracker> tracker) {
  std::function<asio::awaitable<void>()> upload = [tracker]() -> asio::awaitable<void> {
    // Copied for the same reason: the captured pointer must stay for every later turn.
    std::shared_ptr<Tracker> uploading = tracker;
    co_await upload_queue(std::move(uploading));
  };
  co_await run_in_rhythm(tracker->clock(), upload_rhythm, std::move(upload),
                         loop_failures(tracker, "The upload loop"));
}

}  // namespace quobe::tracker
