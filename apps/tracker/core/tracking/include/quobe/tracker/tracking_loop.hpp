#pragma once
// The tracking task: four times a second it reads the telemetry and follows the job being driven
// from the moment the game shows it until it is delivered or cancelled: its events, fuel, top
// speed and route, the log lines of its start and end, the finished job in the upload queue
// (queue.json), the saved copy in current-job.json, the status push, the ProMods look into the game
// log and the live position posts. It is the only code that changes the game, job, problem and
// live values of the Tracker's state and the only code that appends to the upload queue.
//
//   TrackingStart start = restore_current_job(folder, log, clock.wall_now(), queue);
//   options.resume = start.mark;
//   auto reader = std::make_unique<telemetry::TelemetryReader>(options);
//   spawn(executor, run_tracker(std::move(start), tracker, std::move(reader),
//                               {.period = 250ms, .env = platform::process_environment()}));

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "quobe/platform/clock.hpp"
#include "quobe/platform/folders.hpp"
#include "quobe/telemetry/reader.hpp"
#include "quobe/telemetry/records.hpp"
#include "quobe/tracker/current_job.hpp"
#include "quobe/tracker/promods.hpp"
#include "quobe/tracker/tracker.hpp"

namespace quobe::tracker {

inline constexpr auto tracking_period = std::chrono::milliseconds(250);

// The live position is posted this often while the truck moves, and while it stands.
inline constexpr auto position_interval_moving = std::chrono::seconds(2);
inline constexpr auto position_interval_standing = std::chrono::seconds(10);
// Below this speed (m/s, either way) the truck counts as standing.
inline constexpr double standing_speed_ms = 0.5;
// The trail between two posts: at most this many points, taken at least 0.25 s and 1 m apart,
// and only those of the last minute are sent.
inline constexpr std::size_t trail_max_points = 20;
inline constexpr auto trail_min_gap = std::chrono::milliseconds(250);
// The gap is the tick's period, and ticks do not come exactly on it: one that came a little late
// is followed by one a little less than the period after it. Such a point still counts as the
// next one, or ticks that jitter around the period would keep only every second point.
inline constexpr auto trail_gap_slack = std::chrono::milliseconds(125);
inline constexpr double trail_min_distance_m = 1.0;
inline constexpr auto trail_max_age = std::chrono::seconds(60);
// A larger drop of the fuel within one tick is no driving (a repair, a game reload); a rise is
// refuelling. Neither counts as fuel used.
inline constexpr double max_fuel_drop_per_tick_l = 25.0;

struct TrackingOptions {
  platform::Duration period = tracking_period;  // greater than zero
  platform::EnvLookup env{};         // where the ProMods scan finds the game logs
};

// Appends the snapshot's new events to the job, all at the snapshot's at_ms, when the snapshot is
// of the job's game; another game's events are not the job's.
void add_events(telemetry::JobSnapshot& job, const telemetry::TelemetrySnapshot& snapshot);

// "Job started: Euro Truck Simulator 2, Berlin to Praha (cargo: Steel, 18.4 t)"; a car job
// "... (car: {cargo})", a passenger job "... (coach)".
std::string job_started_line(telemetry::Game game, const telemetry::JobInfo& job);
// "Job delivered: Berlin to Praha, 352.4 km, 98.5 l of fuel, singleplayer"; "fuel unknown" when
// the job has no fuel figure.
std::string job_finished_line(const telemetry::FinishedJob& job, bool multiplayer);
// "Job dropped: {}. It never ended, and the game now shows another job or truck."
std::string job_dropped_line(const telemetry::JobInfo& job);

// The tracking task's state and its tick. run_tracker calls tick() on the tick clock; tests call
// it directly, one tick at a time. Not shared between threads.
class TrackingLoop {
 public:
  TrackingLoop(TrackingStart start, std::shared_ptr<Tracker> tracker,
               std::unique_ptr<telemetry::TelemetrySource> source, platform::EnvLookup env);

  // Reads one snapshot and does everything that hangs on it. False once the source is finished
  // (after a last status push with nothing in it); the task then ends. The files it changes are
  // written by the Tracker's job_files(), after the tick.
  bool tick();

  // The job being tracked, if any.
  const std::optional<telemetry::JobSnapshot>& tracked() const { return tracked_; }

  // After a tick that found no game: when nothing is left for the coming ticks to do until a game
  // comes (the source can wait for one, and the job files hold what they were handed), waits for
  // that and returns true; the ticks then start afresh. False at once otherwise.
  asio::awaitable<bool> wait_for_game();

 private:
  struct TrailPoint {
    double x = 0;
    double z = 0;
    platform::MonoTime at{};
  };

  void save_current_job(SaveMode mode);
  void start_job(const telemetry::TelemetrySnapshot& snapshot);
  void continue_job(const telemetry::TelemetrySnapshot& snapshot);
  // Queues the finished job and gives a copy of it for the testing site.
  telemetry::JobUpload finish_job(telemetry::JobSnapshot job,
                                  const telemetry::TelemetrySnapshot& snapshot, bool promods);
  void queue_upload(telemetry::JobUpload upload);
  StatusUpdate status_update(const telemetry::TelemetrySnapshot& snapshot) const;
  void live_position(const telemetry::TelemetrySnapshot& snapshot, bool promods);
  void post_position(const telemetry::TelemetrySnapshot& snapshot, bool promods,
                     platform::MonoTime now);

  const std::shared_ptr<Tracker> tracker_;
  const std::unique_ptr<telemetry::TelemetrySource> source_;
  const platform::WallTime clock_zero_;
  const std::uint64_t at_ms_offset_;
  SaveState save_;
  // Where the reader stands in the block, saved with the job: the one taken up, then the reader's.
  std::optional<telemetry::ToggleMark> mark_;
  std::optional<telemetry::JobSnapshot> tracked_;
  bool restored_;
  ProModsScan promods_;
  std::optional<platform::MonoTime> last_post_;
  std::deque<TrailPoint> trail_;
  std::uint32_t crossings_ = 0;
};

// The tracking task: ticks at once and then every period (missed ticks are caught up one after
// the other), on the Tracker's clock. Ends only when the source is finished; with the
// TelemetryReader, never. A tick that throws is written to the log (once while it keeps failing
// the same way) and the next tick comes as usual.
asio::awaitable<void> run_tracker(TrackingStart start, std::shared_ptr<Tracker> tracker,
                                  std::unique_ptr<telemetry::TelemetrySource> source,
                                  TrackingOptions options);

}  // namespace quobe::tracker
