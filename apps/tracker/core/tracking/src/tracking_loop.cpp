#include "quobe/tracker/tracking_loop.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "quobe/tracker/job_id.hpp"
#include "quobe/tracker/turn_failures.hpp"
#include "quobe/tracker/utc_time.hpp"

namespace quobe::tracker {

namespace {

using telemetry::FinishedJob;
using telemetry::JobInfo;
using telemetry::JobResult;
using telemetry::JobSnapshot;
using telemetry::JobUpload;
using telemetry::TelemetrySnapshot;

constexpr double ms_to_kmh = 3.6;

double driven_km(double odometer_km, double odometer_start_km) {
  return std::max(odometer_km - odometer_start_km, 0.0);
}

bool is_crossing(const telemetry::JobEvent& event) {
  return std::holds_alternative<telemetry::Ferry>(event) ||
         std::holds_alternative<telemetry::Train>(event);
}

// Drops of up to 25 litres count as fuel used; a rise (refuelling) or a larger drop does not.
void count_fuel(JobSnapshot& job, double fuel_l) {
  if (job.last_fuel_l) {
    const double drop = *job.last_fuel_l - fuel_l;
    if (drop > 0 && drop <= max_fuel_drop_per_tick_l) job.fuel_used_l = job.fuel_used_l.value_or(0) + drop;
  }
  if (!job.fuel_used_l) job.fuel_used_l = 0.0;
  job.last_fuel_l = fuel_l;
}

// The last committed point, the pending points and the final position are simplified together,
// so the route ends where the truck stopped and keeps the corners it was still unsure about.
void close_route(telemetry::Route& route, double x, double z) {
  if (route.points.empty()) {
    route.points = {{x, z}};
  } else {
    std::vector<telemetry::RoutePoint> tail;
    tail.reserve(route.pending.size() + 2);
    tail.push_back(route.points.back());
    tail.insert(tail.end(), route.pending.begin(), route.pending.end());
    tail.push_back({x, z});
    const auto kept =
        telemetry::simplify_route(tail, route.tolerance_in_effect(), route.spacing_in_effect());
    for (std::size_t i = 1; i < kept.size(); ++i) {
      if (kept[i] != route.points.back()) route.commit(kept[i].x, kept[i].z);
    }
  }
  route.pending.clear();
  if (route.points.size() > telemetry::route_max_points) {
    route.points.resize(telemetry::route_max_points - 1);
    route.points.push_back({x, z});
  }
}

std::string job_text(const JobInfo& job) {
  const std::string summary = telemetry::job_summary(job);
  switch (job.kind) {
    case telemetry::JobKind::car:
      return fmt::format("{} (car: {})", summary, job.cargo);
    case telemetry::JobKind::passengers:
      return fmt::format("{} (coach)", summary);
    case telemetry::JobKind::cargo:
      break;
  }
  return fmt::format("{} (cargo: {}, {:.1f} t)", summary, job.cargo, job.cargo_mass_kg / 1000);
}

// a + b, held at the largest count instead of wrapping round (the clock's saturating_add holds
// time points the same way).
std::uint64_t capped_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

}  // namespace

void add_events(JobSnapshot& job, const TelemetrySnapshot& snapshot) {
  if (snapshot.game != job.game) return;
  for (const auto& event : snapshot.events) job.events.push_back({snapshot.at_ms, event});
}

std::string job_started_line(telemetry::Game game, const JobInfo& job) {
  return fmt::format("Job started: {}, {}", telemetry::game_full_name(game), job_text(job));
}

std::string job_finished_line(const FinishedJob& job, bool multiplayer) {
  const std::string fuel =
      job.fuel_used_l ? fmt::format("{:.1f} l of fuel", *job.fuel_used_l) : "fuel unknown";
  return fmt::format("Job {}: {}, {:.1f} km, {}, {}", telemetry::job_status_json(job.status),
                     telemetry::job_summary(job.job), job.driven_km, fuel, mode_label(multiplayer));
}

std::string job_dropped_line(const JobInfo& job) {
  return fmt::format("Job dropped: {}. It never ended, and the game now shows another job or truck.",
                     telemetry::job_summary(job));
}

TrackingLoop::TrackingLoop(TrackingStart start, std::shared_ptr<Tracker> tracker,
                           std::unique_ptr<telemetry::TelemetrySource> source,
                           platform::EnvLookup env)
    : tracker_(std::move(tracker)),
      source_(std::move(source)),
      clock_zero_(start.clock_zero),
      at_ms_offset_(start.at_ms_offset),
      save_(SaveState::at_start(start, tracker_->clock().now())),
      mark_(std::move(start.mark)),
      tracked_(std::move(start.job)),
      restored_(start.restored),
      promods_(tracker_->clock(), std::move(env)) {}

void TrackingLoop::save_current_job(SaveMode mode) {
  if (auto change = current_job_change(save_, tracker_->clock(), clock_zero_, tracked_, mode, mark_)) {
    tracker_->job_files().current_job(std::move(*change));
  }
}

bool TrackingLoop::tick() {
  Tracker& tracker = *tracker_;
  // A save of the job files that failed at an earlier tick is tried again.
  tracker.job_files().retry();
  TelemetrySnapshot snapshot = source_->read();

  if (snapshot.state == telemetry::SnapshotState::none) {
    // The job waits for the game to come back; only what changed since the last save is written.
    save_current_job(SaveMode::any_difference);
    if (source_->is_finished()) {
      publish_status(tracker, {});
      return false;
    }
    publish_status(tracker, {.game_problem = source_->last_error()});
    return true;
  }

  if (auto mark = source_->mark()) mark_ = std::move(mark);
  snapshot.at_ms = capped_add(snapshot.at_ms, at_ms_offset_);
  for (const auto& event : snapshot.events) {
    if (is_crossing(event) && crossings_ < std::numeric_limits<std::uint32_t>::max()) ++crossings_;
  }
  const bool promods = promods_.step(snapshot.game, snapshot.multiplayer);
  // The job a new one takes the place of, for the log.
  std::optional<JobInfo> replaced;

  // A job taken up from current-job.json whose start lies beyond the odometer the game shows now
  // was driven with another truck or profile: it cannot be finished truthfully, so it goes
  // without a trace.
  if (tracked_ && restored_ && snapshot.game == tracked_->game &&
      tracked_->odometer_start_km > snapshot.odometer_km &&
      (snapshot.result != JobResult::none ||
       (snapshot.job && telemetry::same_job(*snapshot.job, tracked_->job)))) {
    replaced = std::move(tracked_->job);
    tracked_.reset();
  }

  bool started = false;
  std::optional<JobUpload> finished;
  if (snapshot.result == JobResult::none) {
    if (!tracked_) {
      if (snapshot.job) {
        start_job(snapshot);
        started = true;
      }
    } else if (!snapshot.job) {
      // Fuel taken or burnt while the game shows no job is not the job's.
      add_events(*tracked_, snapshot);
      tracked_->last_fuel_l.reset();
    } else if (snapshot.game != tracked_->game || !telemetry::same_job(*snapshot.job, tracked_->job)) {
      replaced = std::move(tracked_->job);
      start_job(snapshot);
      started = true;
    } else {
      continue_job(snapshot);
    }
  } else if (tracked_ && snapshot.game == tracked_->game) {
    // A result of another game is not this job's end: its revenue, odometer and damage belong to
    // another truck. The job stays tracked until its own game ends it or shows another job.
    JobSnapshot job = std::move(*tracked_);
    tracked_.reset();
    finished = finish_job(std::move(job), snapshot, promods);
  }

  if (started) {
    if (replaced) tracker.log().write(job_dropped_line(*replaced));
    tracker.log().write(job_started_line(snapshot.game, tracked_->job));
  }

  save_current_job(snapshot.job ? SaveMode::change_or_30s : SaveMode::on_change);
  publish_status(tracker, status_update(snapshot));

  // The upload run for the finished job starts once the job is on disk, or once no file could take
  // it and current-job.json has let it go (job_files() starts it): a job sent before then could be
  // sent a second time, under another id, after a restart.
  if (finished) {
    std::vector<JobUpload> copies;
    copies.push_back(std::move(*finished));
    tracker.spawn_testing_copies(std::move(copies));
  }
  if (!snapshot.paused) live_position(snapshot, promods);
  return true;
}

asio::awaitable<bool> TrackingLoop::wait_for_game() {
  if (!source_->can_wait_for_game() || !tracker_->job_files().settled()) co_return false;
  co_await source_->wait_for_game();
  co_return true;
}

void TrackingLoop::start_job(const TelemetrySnapshot& snapshot) {
  JobSnapshot job;
  job.game = snapshot.game;
  job.job = *snapshot.job;
  job.odometer_start_km = snapshot.odometer_km;
  job.max_speed_ms = 0;
  job.started_at_ms = snapshot.at_ms;
  job.last_fuel_l = snapshot.fuel_l;
  job.fuel_used_l = 0.0;
  job.route.push(snapshot.x, snapshot.z);
  tracked_ = std::move(job);
  restored_ = false;
}

void TrackingLoop::continue_job(const TelemetrySnapshot& snapshot) {
  JobSnapshot& job = *tracked_;
  restored_ = false;
  // Signed on purpose: reversing never raises the top speed.
  if (!snapshot.paused && snapshot.speed_ms > job.max_speed_ms) job.max_speed_ms = snapshot.speed_ms;
  add_events(job, snapshot);
  count_fuel(job, snapshot.fuel_l);
  job.route.push(snapshot.x, snapshot.z);
}

JobUpload TrackingLoop::finish_job(JobSnapshot job, const TelemetrySnapshot& snapshot,
                                   bool promods) {
  add_events(job, snapshot);
  count_fuel(job, snapshot.fuel_l);
  if (std::isfinite(snapshot.x) && std::isfinite(snapshot.z)) {
    close_route(job.route, snapshot.x, snapshot.z);
  }

  const bool delivered = snapshot.result == JobResult::delivered;
  FinishedJob done;
  done.game = job.game;
  done.job = std::move(job.job);
  done.status = delivered ? telemetry::JobStatus::delivered : telemetry::JobStatus::cancelled;
  done.driven_km = driven_km(snapshot.odometer_km, job.odometer_start_km);
  done.odometer_start_km = job.odometer_start_km;
  done.odometer_end_km = snapshot.odometer_km;
  done.max_speed_kmh = job.max_speed_ms * ms_to_kmh;
  done.cargo_damage = snapshot.cargo_damage;
  done.started_at_ms = job.started_at_ms;
  done.finished_at_ms = snapshot.at_ms;
  done.fuel_used_l = job.fuel_used_l;
  if (delivered && snapshot.delivery) {
    done.revenue = snapshot.delivery->revenue;
    done.game_distance_km = snapshot.delivery->game_distance_km;
    done.passenger_satisfaction = snapshot.delivery->passenger_satisfaction;
  }
  done.events = std::move(job.events);
  done.route = std::move(job.route.points);

  Log& log = tracker_->log();
  log.write(job_finished_line(done, snapshot.multiplayer));

  JobUpload upload;
  upload.client_job_id = random_uuid_v4();
  upload.started_at = format_utc_millis(add_millis(clock_zero_, done.started_at_ms));
  upload.finished_at = format_utc_millis(add_millis(clock_zero_, done.finished_at_ms));
  upload.multiplayer = snapshot.multiplayer;
  upload.promods = promods;
  upload.job = std::move(done);

  JobUpload finished = telemetry::clone_job_upload(upload);
  queue_upload(std::move(upload));
  return finished;
}

void TrackingLoop::queue_upload(JobUpload upload) {
  Tracker& tracker = *tracker_;
  // Shared by the queue and the writer of its files: what is handed over under the lock is a
  // reference, whatever the job's size and the queue's length.
  QueuedJob job = std::make_shared<const JobUpload>(std::move(upload));
  {
    // Handed over under the lock, so no other change of the queue comes between the append and
    // its save. A failed save is logged and shown by job_files(); the job stays queued in memory
    // and on disk in finished-jobs.json.
    // current-job.json lets the job in progress go in the same hand-over: the writer does so only
    // once the job is in a file, or no file could take it.
    auto change =
        current_job_change(save_, tracker.clock(), clock_zero_, tracked_, SaveMode::on_change, mark_);
    auto state = tracker.state.lock();
    state->queue.push_back(job);
    tracker.job_files().job_finished(std::move(job), std::move(change));
  }
  notify_status(tracker);
}

StatusUpdate TrackingLoop::status_update(const TelemetrySnapshot& snapshot) const {
  LiveInfo live{.speed_kmh = std::abs(snapshot.speed_ms) * ms_to_kmh,
                .driven_km = std::nullopt,
                .fuel_used_l = std::nullopt,
                .cargo_damage = snapshot.cargo_damage,
                .paused = snapshot.paused,
                .multiplayer = snapshot.multiplayer,
                .x = snapshot.x,
                .z = snapshot.z};
  std::optional<JobInfo> job;
  if (tracked_) {
    live.driven_km = driven_km(snapshot.odometer_km, tracked_->odometer_start_km);
    live.fuel_used_l = tracked_->fuel_used_l;
    job = tracked_->job;
  }
  return StatusUpdate{.live = live, .current_job = std::move(job), .game = snapshot.game};
}

void TrackingLoop::live_position(const TelemetrySnapshot& snapshot, bool promods) {
  const platform::MonoTime now = tracker_->clock().now();
  const platform::Duration interval = std::abs(snapshot.speed_ms) < standing_speed_ms
                                          ? platform::Duration(position_interval_standing)
                                          : platform::Duration(position_interval_moving);
  // A clock that reads earlier than the last post counts as no time passed.
  if (!last_post_ || (now >= *last_post_ && now - *last_post_ >= interval)) {
    post_position(snapshot, promods, now);
    return;
  }
  if (!trail_.empty()) {
    const TrailPoint& last = trail_.back();
    if (now < last.at || now - last.at < trail_min_gap - trail_gap_slack ||
        std::hypot(snapshot.x - last.x, snapshot.z - last.z) < trail_min_distance_m) {
      return;
    }
  }
  if (trail_.size() == trail_max_points) trail_.pop_front();
  trail_.push_back({snapshot.x, snapshot.z, now});
}

void TrackingLoop::post_position(const TelemetrySnapshot& snapshot, bool promods,
                                 platform::MonoTime now) {
  last_post_ = now;
  PositionReport report;
  report.game = snapshot.game;
  report.multiplayer = snapshot.multiplayer;
  report.x = snapshot.x;
  report.z = snapshot.z;
  // Reversing shows as standing on the map.
  report.speed_kmh = std::max(snapshot.speed_ms * ms_to_kmh, 0.0);
  report.at = format_utc_millis(add_millis(clock_zero_, snapshot.at_ms));
  if (snapshot.job) {
    report.job = JobCities{snapshot.job->source_city, snapshot.job->destination_city};
  }
  for (const TrailPoint& point : trail_) {
    if (point.at >= now || now - point.at > trail_max_age) continue;
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - point.at).count();
    report.path.push_back(
        {point.x, point.z,
         static_cast<std::uint32_t>(std::min<std::int64_t>(age, std::numeric_limits<std::uint32_t>::max()))});
  }
  report.crossings = crossings_;
  report.promods = promods;
  trail_.clear();
  crossings_ = 0;

  tracker_->spawn_testing_position(report);
  tracker_->spawn_position_post(std::move(report));
}

asio::awaitable<void> run_tracker(TrackingStart start, std::shared_ptr<Tracker> tracker,
                                  std::unique_ptr<telemetry::TelemetrySource> source,
                                  TrackingOptions options) {
  TrackingLoop loop(std::move(start), tracker, std::move(source), std::move(options.env));
  std::optional<platform::Ticker> ticker;
  ticker.emplace(tracker->clock(), options.period);
  TurnFailures failures("The tracking tick",
                        [tracker](std::string_view line) { tracker->log().write(line); });
  for (;;) {
    co_await ticker->tick();
    bool go_on = true;
    guarded_call(failures, [&] { go_on = loop.tick(); });
    if (!go_on) co_return;
    // Without a game the ticks would only find it missing again: the loop sleeps until one comes,
    // and a game that comes is read at once.
    const bool waited = co_await loop.wait_for_game();
    if (waited) ticker.emplace(tracker->clock(), options.period);
  }
}

}  // namespace quobe::tracker
