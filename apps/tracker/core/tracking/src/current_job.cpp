#include "quobe/tracker/current_job.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "quobe/telemetry/reader.hpp"
#include "quobe/tracker/job_files.hpp"
#include "quobe/tracker/utc_time.hpp"

namespace quobe::tracker {

namespace {

using namespace std::chrono_literals;
using telemetry::JobSnapshot;

constexpr std::uint32_t saved_job_version = 1;
constexpr auto rewrite_interval = 30s;
constexpr std::int64_t pick_up_days = 7;
constexpr std::int64_t seconds_per_day = 86400;

// A new job, or a new event of it: worth a write in every mode.
bool identity_changed(const std::optional<JobSnapshot>& last, const JobSnapshot& job) {
  return !last || last->game != job.game || !telemetry::same_job(last->job, job.job) ||
         last->started_at_ms != job.started_at_ms || last->events.size() != job.events.size();
}

bool due(const SaveState& save, const platform::Clock& clock, const JobSnapshot& job,
         SaveMode mode) {
  if (identity_changed(save.last_written, job)) return true;
  switch (mode) {
    case SaveMode::on_change:
      return false;
    case SaveMode::change_or_30s: {
      const platform::MonoTime now = clock.now();
      // A clock that reads earlier than the last write counts as no time passed.
      return now >= save.last_write && now - save.last_write >= rewrite_interval;
    }
    case SaveMode::any_difference:
      return *save.last_written != job;
  }
  return false;
}

// Logs why the saved job is not taken up, deletes the file and starts without a job.
TrackingStart drop(const std::filesystem::path& folder, Log& log, platform::WallTime now,
                   const std::string& line) {
  log.write(line);
  (void)write_current_job(folder, std::nullopt);  // a stale file is judged again at the next start
  return TrackingStart{.clock_zero = now};
}

// The job in progress is a queued one when the same job of the same game started at the same
// moment with the same odometer: the queue holds its end.
bool already_queued(const JobSnapshot& job, platform::WallTime clock_zero,
                    const std::vector<QueuedJob>& queue) {
  const std::string started_at = format_utc_millis(add_millis(clock_zero, job.started_at_ms));
  return std::any_of(queue.begin(), queue.end(), [&](const QueuedJob& queued) {
    const telemetry::FinishedJob& done = queued->job;
    return done.game == job.game && telemetry::same_job(done.job, job.job) &&
           done.started_at_ms == job.started_at_ms &&
           done.odometer_start_km == job.odometer_start_km && queued->started_at == started_at;
  });
}

std::uint64_t latest_time(const JobSnapshot& job) {
  std::uint64_t latest = job.started_at_ms;
  for (const auto& event : job.events) latest = std::max(latest, event.at_ms);
  return latest;
}

}  // namespace

SaveState SaveState::at_start(const TrackingStart& start, platform::MonoTime now) {
  return SaveState{.last_written = start.job, .last_write = now};
}

std::optional<CurrentJobChange> current_job_change(SaveState& save, const platform::Clock& clock,
                                                   platform::WallTime clock_zero,
                                                   const std::optional<JobSnapshot>& job,
                                                   SaveMode mode,
                                                   const std::optional<telemetry::ToggleMark>& mark) {
  if (!job) {
    if (!save.last_written) return std::nullopt;
    save.last_written.reset();
    return CurrentJobChange{};  // a failed delete leaves a stale file, judged at the next start
  }
  if (!due(save, clock, *job, mode)) return std::nullopt;

  CurrentJobChange change{telemetry::SavedJob{.version = saved_job_version,
                                              .saved_at = format_utc_millis(clock.wall_now()),
                                              .clock_zero = format_utc_millis(clock_zero),
                                              .job = *job,
                                              .block = mark}};
  save.last_written = *job;
  save.last_write = clock.now();
  return change;
}

TrackingStart restore_current_job(const std::filesystem::path& folder, Log& log,
                                  platform::WallTime now,
                                  const std::vector<QueuedJob>& queue) {
  auto loaded = load_current_job(folder);
  if (!loaded) {
    // What it holds may still be worth something to the player, or to a later version: it goes
    // aside, where no job written meanwhile can replace it.
    constexpr UnreadableFile unreadable{"The job saved before the restart", "it is not taken up",
                                        "It is not taken up", "when a job starts"};
    set_aside_unreadable(folder / current_job_file_name, unreadable, loaded.error(), log, now);
    return TrackingStart{.clock_zero = now};
  }
  if (!loaded->has_value()) return TrackingStart{.clock_zero = now};
  telemetry::SavedJob& saved = **loaded;

  const auto refuse = [&](const std::string& reason) {
    return drop(folder, log, now,
                fmt::format("The job saved before the restart ({}) was dropped: {}",
                            telemetry::job_summary(saved.job.job), reason));
  };
  if (saved.version != saved_job_version) {
    return refuse(fmt::format("it was saved by another version of Quobe (file version {})",
                              saved.version));
  }
  const auto saved_at = parse_utc_time(saved.saved_at);
  const auto clock_zero = parse_utc_time(saved.clock_zero);
  if (!saved_at || !clock_zero) return refuse("its times can't be read");
  if (already_queued(saved.job, *clock_zero, queue)) {
    (void)write_current_job(folder, std::nullopt);
    return TrackingStart{.clock_zero = now};
  }

  const std::int64_t age =
      now > *saved_at ? std::chrono::duration_cast<std::chrono::seconds>(now - *saved_at).count() : 0;
  if (age > pick_up_days * seconds_per_day) {
    return refuse(fmt::format("it was last saved {} days ago, and a job is picked up within {} days",
                              age / seconds_per_day, pick_up_days));
  }

  // Times of the taken-up job go on from its clock zero and never go back, also when the
  // computer's clock was put back meanwhile.
  const std::uint64_t latest = latest_time(saved.job);
  std::uint64_t offset = latest;
  if (now >= *clock_zero) {
    const auto elapsed = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - *clock_zero).count());
    if (elapsed > latest) offset = elapsed;
  }
  log.write(fmt::format("Picked up the job from before the restart: {}, started {}, last saved {}",
                        telemetry::job_summary(saved.job.job),
                        format_utc_millis(add_millis(*clock_zero, saved.job.started_at_ms)),
                        saved.saved_at));
  return TrackingStart{.job = std::move(saved.job),
                       .restored = true,
                       .clock_zero = *clock_zero,
                       .at_ms_offset = offset,
                       .mark = std::move(saved.block)};
}

}  // namespace quobe::tracker
