#pragma once
// The job being driven, kept in current-job.json so that a restart of the tracker does not lose
// it: current_job_change decides on every tracking tick whether the file must be rewritten (the
// JobFileWriter writes it), and restore_current_job takes the job up again at the next start.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "quobe/platform/clock.hpp"
#include "quobe/telemetry/records.hpp"
#include "quobe/tracker/job_files.hpp"
#include "quobe/tracker/log.hpp"

namespace quobe::tracker {

// Where the tracking task starts from: the job taken up from current-job.json, if any.
struct TrackingStart {
  std::optional<telemetry::JobSnapshot> job{};
  bool restored = false;      // exactly when a job was taken up
  // Where at_ms 0 lies: the saved job's, else the moment of the restore.
  platform::WallTime clock_zero{};
  std::uint64_t at_ms_offset = 0;  // added to every snapshot's at_ms; 0 unless a job was taken up
  // Where the reader of the earlier run left the block, saved with the job taken up.
  std::optional<telemetry::ToggleMark> mark{};
};

// How eagerly a tick writes current-job.json.
enum class SaveMode {
  on_change,       // the game shows no job: only a new job or a new event
  change_or_30s,   // the game shows the job: also every 30 seconds
  any_difference,  // no game: whatever differs from the copy last written
};

// What the tracking loop keeps between its calls of current_job_change.
struct SaveState {
  std::optional<telemetry::JobSnapshot> last_written{};
  platform::MonoTime last_write{};

  // At the loop's start a restored job counts as written, just now.
  static SaveState at_start(const TrackingStart& start, platform::MonoTime now);
};

// A change of current-job.json: the job to write, or nothing to delete the file.
struct CurrentJobChange {
  std::optional<telemetry::SavedJob> saved{};
};

// Whether current-job.json must change now, by the mode's rules, and to what: the tracked job with
// the reader's mark, written now, or its deletion once no job is tracked. Nothing when the file
// stays as it is. The change counts as made (a failed write is tried again only at the next
// change, difference or 30 seconds).
std::optional<CurrentJobChange> current_job_change(SaveState& save, const platform::Clock& clock,
                                                   platform::WallTime clock_zero,
                                                   const std::optional<telemetry::JobSnapshot>& job,
                                                   SaveMode mode,
                                                   const std::optional<telemetry::ToggleMark>& mark);

// Takes up the job of current-job.json when it can be read, was written by this version of the
// file and was saved within the last seven days; otherwise logs why and starts without a job. A
// file that cannot be read is set aside (set_aside_unreadable); any other is deleted. `now` is the wall-clock time of the restore. A saved job that is already in the
// queue (it finished, and the tracker stopped before the file was deleted) is deleted without a
// word: it must not be finished a second time.
TrackingStart restore_current_job(const std::filesystem::path& folder, Log& log,
                                  platform::WallTime now,
                                  const std::vector<QueuedJob>& queue = {});

}  // namespace quobe::tracker
