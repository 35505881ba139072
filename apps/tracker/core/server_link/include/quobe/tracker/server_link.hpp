#pragma once
// Joins the server link to a Tracker and keeps it going in the background: the tracking loop's
// upload runs and position posts reach the real code through the calls add_server_link puts in
// the link the Tracker is built with, and the account refresh and the upload loop run as tasks of
// their own on the Tracker's clock.
//
//   TrackerLink link;
//   add_server_link(link);
//   auto tracker = Tracker::create({..., .link = std::move(link), ...});
//   spawn(executor, me_refresh_schedule(tracker));
//   spawn(executor, upload_loop(tracker));

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "quobe/platform/clock.hpp"
#include "quobe/tracker/tracker.hpp"
#include "quobe/tracker/turn_failures.hpp"

namespace quobe::tracker {

// Puts the server link's calls upload_run and post_position into `link`.
void add_server_link(TrackerLink& link);

// When a background loop runs: `first` after it starts, then `gap` after the end of each run, so
// a slow run never makes the next one come sooner and runs never overlap.
struct LoopRhythm {
  platform::Duration first;
  platform::Duration gap;
};

// The account refresh: 5 s after start, then 600 s after each refresh has ended.
inline constexpr LoopRhythm me_refresh_rhythm{std::chrono::seconds(5), std::chrono::seconds(600)};
// The upload loop: a run at once, then 30 s after each run has ended.
inline constexpr LoopRhythm upload_rhythm{platform::Duration::zero(), std::chrono::seconds(30)};

// Runs `run` forever in `rhythm`, sleeping on `clock` (which must outlive the task). What a run
// achieved never changes when the next one comes, and a run that throws goes to `failures` (the
// log) while the next one comes as usual.
asio::awaitable<void> run_in_rhythm(platform::Clock& clock, LoopRhythm rhythm,
                                    std::function<asio::awaitable<void>()> run,
                                    TurnFailures failures);

// The failures of one of the Tracker's loops, written to its log: "The upload loop".
TurnFailures loop_failures(const std::shared_ptr<Tracker>& tracker, std::string loop);

// The account refresh schedule: refresh_me in me_refresh_rhythm, its result dropped (the refresh
// itself shows what matters in the status and the log). Never ends.
asio::awaitable<void> me_refresh_schedule(std::shared_ptr<Tracker> tracker);

// The upload loop: upload_queue in upload_rhythm, so queued jobs that could not go out are tried
// again. Never ends.
asio::awaitable<void> upload_loop(std::shared_ptr<Tracker> tracker);

}  // namespace quobe::tracker
