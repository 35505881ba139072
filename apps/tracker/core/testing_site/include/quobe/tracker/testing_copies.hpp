#pragma once
// Copies for the testing site. A driver who is a tester can have a copy of every finished job and
// of every live position sent to the testing site, with the web service's login. The copies live
// beside the real uploads and never touch them: their own queue (testing-queue.json), their own
// single-flight send run, their own problem text and time of the last accepted copy (the status's
// `testing`). Nothing the testing site answers changes the upload queue, unreachable, last_error
// or the login.
//
//   add_testing_copies(link);                                 // the link the Tracker is built with
//   runtime.spawn([tracker] { return testing_copy_loop(tracker); });
//   auto switched = set_testing_copy(tracker, false);         // the settings page's switch
//
// Locks: the testing state's lock and the Tracker's `state` are never held together, and neither
// is held across a request or a listener call. Every change of the testing queue is saved while
// the testing lock is held, so the file always ends with the latest queue.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "quobe/platform/clock.hpp"
#include "quobe/telemetry/records.hpp"
#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/server_records.hpp"
#include "quobe/tracker/tracker.hpp"

namespace quobe::tracker {

// Copies older than this are dropped by the next send run that finds a token.
inline constexpr std::chrono::seconds testing_copy_max_age{259200};  // 3 days
// After a transient failure of a position copy, no position copy is tried for this long.
inline constexpr std::chrono::seconds testing_position_pause{30};

// The login's token while copies are on; nothing while they are off or there is no login.
std::optional<std::string> testing_token(Tracker& tracker);

// Queues a copy of each finished job while copies are on (nothing at all while they are off),
// saves the queue, pushes the status and runs send_testing_copies.
asio::awaitable<void> queue_testing_copy(std::shared_ptr<Tracker> tracker,
                                         std::vector<telemetry::JobUpload> jobs);

// One send run: drops the copies that waited more than 3 days, then posts the others oldest first
// until the testing site cannot be reached; a copy it accepts or refuses leaves the queue. At most
// one run works at a time; one started meanwhile returns at once. Never fails.
asio::awaitable<void> send_testing_copies(std::shared_ptr<Tracker> tracker);

// Sends a copy of a live position unless position copies are paused after a failure. Never fails.
asio::awaitable<void> send_testing_position(std::shared_ptr<Tracker> tracker, PositionReport report);

// Records the outcome of an exchange with the testing site: the problem (none: it accepted) and
// the time. Logs a new problem and the recovery from one; true when something the status shows
// changed.
bool testing_reachable_again(TestingState& testing, std::optional<std::string> problem,
                             platform::WallTime at);

// Writes the queue to testing-queue.json; a failure goes to the log and the queue in memory stays
// as it is. Call it with the testing state's lock held, its value passed in. When the file could
// not be read at start, it is read first and its copies kept ahead of the newer ones; while it
// still cannot be read, it is left as it is.
void save_testing_queue(TestingState& testing, TestingQueueState& queue);

// Drops every copy waiting (testing-queue.json then holds []) and the problem text; keeps the time
// of the last copy sent and the position pause. Neither logs nor pushes the status.
void clear_testing_copies(TestingState& testing);

// Puts the testing copies' calls queue_testing_copies, send_testing_position and
// clear_testing_copies into `link`.
void add_testing_copies(TrackerLink& link);

// A send run at once, then again 30 s after each run has ended (upload_rhythm); never ends.
asio::awaitable<void> testing_copy_loop(std::shared_ptr<Tracker> tracker);

// The settings page's switch: stores testing_copy in prefs.json, turns copies on (for a tester) or
// off, empties the testing queue when off, logs the change, pushes the status and, when on, starts
// a send run without waiting for it. Fails with "Couldn't save the setting: {}" when prefs.json
// cannot be written, and then changes nothing else. The caller answers with the fresh settings.
tl::expected<void, std::string> set_testing_copy(const std::shared_ptr<Tracker>& tracker,
                                                 bool enabled);

}  // namespace quobe::tracker
