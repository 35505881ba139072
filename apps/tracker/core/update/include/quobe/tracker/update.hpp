#pragma once
// Self-update as the shell runs it: the managed state Updates, the states a check or an install
// goes through and the payload UpdateInfo that the pages get, the three commands and the
// background check. The work itself (feed, download, signature, install) is the updater
// facility's (updater.hpp).
//
//   auto updates = std::make_shared<Updates>();                       // setup, once
//   UpdateListener emit = [&host](const UpdateInfo& info) {          // the event "update"
//     host.emit("update", json::serialize(info, json::Form::compact));
//   };
//   runtime.spawn(update_check_schedule(updates, updater, emit, clock));
//   // the commands
//   UpdateInfo now = get_update(*updates);
//   UpdateInfo after = co_await check_update(updates, updater, emit);
//   auto done = co_await install_update(updates, updater, job_query, emit);  // error text or nothing
//
// One check or install runs at a time: a check that finds another check or an install under way
// returns the current payload, and an install that finds either refuses. The locks of Updates are
// held only to copy or replace a value, never across a request or an event, and never together.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include "quobe/json/json.hpp"
#include "quobe/platform/clock.hpp"
#include "quobe/tracker/sync.hpp"
#include "quobe/tracker/updater.hpp"

namespace quobe::tracker {

class Tracker;

// The states of the update, one type each; the JSON value of "state" names them.
namespace update_state {
struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
struct Checking {
  friend bool operator==(const Checking&, const Checking&) = default;
};
struct UpToDate {
  friend bool operator==(const UpToDate&, const UpToDate&) = default;
};
struct Available {
  std::string version;
  std::optional<std::string> notes;  // none when the feed gave none, or only white space
  friend bool operator==(const Available&, const Available&) = default;
};
struct Downloading {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;  // the announced size
  friend bool operator==(const Downloading&, const Downloading&) = default;
};
struct Installing {
  friend bool operator==(const Installing&, const Installing&) = default;
};
struct Failed {
  std::string message;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace update_state

using UpdateState = std::variant<update_state::Idle, update_state::Checking, update_state::UpToDate,
                                 update_state::Available, update_state::Downloading,
                                 update_state::Installing, update_state::Failed>;

// "idle", "checking", "up_to_date", "available", "downloading", "installing" or "failed".
std::string_view state_name(const UpdateState& state);

// The payload of get_update, check_update and the event "update": built from the state each time,
// never kept. Its JSON form: {"current_version":"0.7.1","state":"<name>", then the state's fields
// in their order, with notes and total written as null when absent}.
struct UpdateInfo {
  std::string current_version;
  UpdateState state;
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

void write_json(json::Writer& w, const UpdateInfo& info);

// The managed state of the update: created once by setup, never replaced.
struct Updates {
  // The update found by the last check that found one; installs take a copy and leave it here.
  Guarded<std::optional<UpdateOffer>> pending;
  Guarded<UpdateState> state;  // idle at start
  // Held by a check or an install for its whole run: one at a time.
  SingleFlight work;
};

// Hands a new payload to the pages as the event "update". A payload it cannot deliver is dropped
// (an exception from it too).
using UpdateListener = std::function<void(const UpdateInfo&)>;

// Whether the Tracker follows a job now: installing then would lose it.
using JobInProgress = std::function<bool()>;

// The Tracker's answer to JobInProgress, read under its lock.
bool job_in_progress(Tracker& tracker);

// The running program's version and the current state.
UpdateInfo update_info(Updates& updates);

// Replaces the state and, with no lock held, hands the fresh payload to `emit`.
void set_update_state(Updates& updates, UpdateState state, const UpdateListener& emit);

// One check of the feed. `report` is true when the player asked for it: a failure then shows as
// the state failed, while a scheduled check that fails puts back the state it began with. So does
// an offer of a version that didn't start here: failed with did_not_start_here_text, or the state
// the check began with; it never becomes pending. Returns
// the payload after the check, or at once the current one when a check or an install is under way
// (nothing changes then and nothing is emitted).
asio::awaitable<UpdateInfo> check_for_update(std::shared_ptr<Updates> updates,
                                             std::shared_ptr<Updater> updater, UpdateListener emit,
                                             bool report);

// The background check: the first 60 s after it starts, each next one 21600 s after the previous
// one has ended, whatever its outcome. Never ends.
asio::awaitable<void> update_check_schedule(std::shared_ptr<Updates> updates,
                                            std::shared_ptr<Updater> updater, UpdateListener emit,
                                            std::shared_ptr<platform::Clock> clock);

// The command get_update: the current payload.
UpdateInfo get_update(Updates& updates);

// The command check_update: a check asked for by the player; its payload.
asio::awaitable<UpdateInfo> check_update(std::shared_ptr<Updates> updates,
                                         std::shared_ptr<Updater> updater, UpdateListener emit);

// The refusals of install_update, and the start of its other errors.
inline constexpr std::string_view job_in_progress_text =
    "Finish the delivery first. Installing restarts Quobe, and the job in progress would be lost.";
inline constexpr std::string_view no_update_text =
    "There is no update to install. Check for updates first.";
inline constexpr std::string_view install_running_text = "The update is already being installed.";
inline constexpr std::string_view check_running_text =
    "Quobe is checking for updates right now. Try again when the check is done.";
inline constexpr std::string_view install_failed_prefix = "The update couldn't be installed: ";
inline constexpr std::string_view check_failed_prefix = "Couldn't check for updates: ";
// What a check that the player asked for says when the feed's newest version is one that didn't
// start here before ({} is its version).
inline constexpr std::string_view did_not_start_here_text =
    "Version {} didn't start on this computer, so Quobe won't install it again.";

// The command install_update: downloads and installs the update that the last successful check
// found, then the facility ends the process. Refuses, in this order, while a job is tracked, when
// no update was found, and while another install or a check is under way; those refusals change
// nothing and emit nothing. Any other failure is "The update couldn't be installed: {}", also
// shown as the state failed. The update found stays kept for another try.
asio::awaitable<tl::expected<void, std::string>> install_update(std::shared_ptr<Updates> updates,
                                                                std::shared_ptr<Updater> updater,
                                                                JobInProgress job_in_progress,
                                                                UpdateListener emit);

// The throttle of the download's progress events: a report when at least 256 KiB came since the
// last one, and when the count reaches the announced size.
class DownloadProgress {
 public:
  static constexpr std::uint64_t report_step = 262144;

  // Counts a chunk; the state to report when this chunk calls for a report.
  std::optional<update_state::Downloading> add(std::uint64_t length,
                                               std::optional<std::uint64_t> total);

 private:
  std::uint64_t downloaded_ = 0;
  std::uint64_t last_reported_ = 0;
};

}  // namespace quobe::tracker
