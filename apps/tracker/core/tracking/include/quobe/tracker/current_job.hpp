#pragma once
// The job being driven, kept in current-job.json so that a restart of the tracker does not lose
// it: save_current_job decides on every tracking tick whether the file must be rewritten, and
// restore_current_job takes the job up again at the next start.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "quobe/platform/clock.hpp"
#include "quobe/telemetry/records.hpp"
#include "quobe/tracker/log.hpp"

namespace quobe::tracker {

// Where the tracking task starts from: the job taken up from current-job.json, if any.
struct TrackingStart {
  std::optional<telemetry::JobSnapshot> job{};
  bool restored = false;      // exactly when a job was taken up
  // Where at_ms 0 lies: the saved job's, else the moment of the restore.
  platform::WallTime clock_zero{};
  std::uint64_t at_ms_offset = 0;  // added to every snapshot's at_ms; 0 unless a job was taken up
};

// How eagerly a tick writes current-job.json.
enum class SaveMode {
  on_change,       // the game shows no job: only a new job or a new event
  change_or_30s,   // the game shows the job: also every 30 seconds
  any_difference,  // no game: whatever differs from the copy last written
};

// What the tracking loop keeps between its calls of save_current_job.
struct SaveState {
  std::optional<telemetry::JobSnapshot> last_written{};
  platform::MonoTime last_write{};
  bool failure_logged = false;

  // At the loop's start a restored job counts as written, just now.
  static SaveState at_start(const TrackingStart& start, platform::MonoTime now);
};

// Rewrites or deletes current-job.json when the mode says so. A failed write is logged once until
// a write succeeds again; a failed delete is ignored. Never fails.
void save_current_job(SaveState& save, const std::filesystem::path& folder, Log& log,
                      const platform::Clock& clock, platform::WallTime clock_zero,
                      const std::optional<telemetry::JobSnapshot>& job, SaveMode mode);

// Takes up the job of current-job.json when it can be read, was written by this version of the
// file and was saved within the last seven days; otherwise logs why, deletes the file and starts
// without a job. `now` is the wall-clock time of the restore.
TrackingStart restore_current_job(const std::filesystem::path& folder, Log& log,
                                  platform::WallTime now);

}  // namespace quobe::tracker
