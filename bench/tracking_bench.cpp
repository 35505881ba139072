// The tracking tick's own work that does not wait for the game: the status push of a tick whose
// only change is the live values (four times a second, under the Tracker's lock), the check
// whether current-job.json is due, and the worst ProMods scan, a full 4 MiB game log without the
// mod (once per five minutes, inside a 250 ms tick), and a whole ordinary tick during a long job.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/current_job.hpp"
#include "quobe/tracker/promods.hpp"
#include "quobe/tracker/tracker.hpp"
#include "quobe/tracker/tracking_loop.hpp"
#include "sample_jobs.hpp"

namespace tracker = quobe::tracker;
namespace telemetry = quobe::telemetry;
namespace platform = quobe::platform;

namespace {

using namespace std::chrono_literals;

using quobe::bench::job_info;

// A job two hours into the scripted drive (about 150 km) and a dozen events.
telemetry::JobSnapshot long_job() {
  telemetry::JobSnapshot job;
  job.job = job_info();
  job.route = quobe::bench::record_drive(150, 1);
  for (int i = 0; i < 12; ++i) job.events.push_back({i * 600000ull, telemetry::Toll{i}});
  job.fuel_used_l = 98.5;
  return job;
}

// A Tracker whose status pushes go nowhere and whose spawned tasks never run.
std::shared_ptr<tracker::Tracker> make_tracker(const quobe::test::TempFolder& folder,
                                               std::shared_ptr<platform::ManualClock> clock,
                                               asio::io_context& io) {
  return tracker::Tracker::create({.folder = folder.path(),
                                   .log = std::make_shared<tracker::Log>(folder.path()),
                                   .clock = std::move(clock),
                                   .executor = io.get_executor(),
                                   .status_listener = [](tracker::Status s) { benchmark::DoNotOptimize(s); }});
}

void BM_PublishLiveOnlyTick(benchmark::State& state) {
  quobe::test::TempFolder folder;
  auto clock = std::make_shared<platform::ManualClock>();
  asio::io_context io;
  auto t = make_tracker(folder, clock, io);
  tracker::LiveInfo live{.speed_kmh = 80, .driven_km = 120, .fuel_used_l = 30, .cargo_damage = 0,
                         .paused = false, .multiplayer = false, .x = 0, .z = 0};
  for (auto _ : state) {
    live.x += 5;
    clock->advance(250ms);  // one push per four ticks
    tracker::publish_status(*t, {.live = live, .current_job = job_info(), .game = telemetry::Game::ets2});
  }
}
BENCHMARK(BM_PublishLiveOnlyTick)->Unit(benchmark::kMicrosecond);

// The common case: the game shows the job, only the route grew, no write is due.
void BM_SaveCheckWithoutWrite(benchmark::State& state) {
  platform::ManualClock clock;
  telemetry::JobSnapshot job = long_job();
  auto save = tracker::SaveState::at_start({.job = job, .restored = true}, clock.now());
  for (auto _ : state) {
    benchmark::DoNotOptimize(tracker::current_job_change(save, clock, clock.wall_now(), job,
                                                         tracker::SaveMode::change_or_30s, std::nullopt));
  }
}
BENCHMARK(BM_SaveCheckWithoutWrite)->Unit(benchmark::kMicrosecond);

void BM_ProModsScanOfAFullLog(benchmark::State& state) {
  quobe::test::TempFolder folder;
  const auto log = folder / "Euro Truck Simulator 2" / "game.log.txt";
  std::filesystem::create_directories(log.parent_path());
  std::string text;
  while (text.size() < tracker::game_log_read_limit + 100000) {
    text += "00:00:01.234 : [mod] some-map-v12: Some Map Mod (loaded from the workshop)\r\n";
  }
  quobe::test::write_file(log, text);
  platform::ManualClock clock(std::chrono::system_clock::now());
  const std::string data_home = folder.path().string();
  for (auto _ : state) {
    // A new scan state each round: every step is a first scan.
    tracker::ProModsScan scan(clock, [&](std::string_view) { return std::optional(data_home); });
    benchmark::DoNotOptimize(scan.step(telemetry::Game::ets2, false));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(tracker::game_log_read_limit));
}
// It reads a file: wall-clock time.
BENCHMARK(BM_ProModsScanOfAFullLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// The game as the loop sees it on an ordinary tick: the same job, the truck a little further on.
class DrivingSource final : public telemetry::TelemetrySource {
 public:
  DrivingSource() {
    snapshot_.state = telemetry::SnapshotState::running;
    snapshot_.speed_ms = 22;
    snapshot_.odometer_km = 1000;
    snapshot_.fuel_l = 300;
    snapshot_.job = job_info();
  }

  telemetry::TelemetrySnapshot read() override {
    snapshot_.x += 5;
    snapshot_.z += (++reads_ % 40 < 20) ? 1.0 : -1.0;  // a gentle weave keeps the route busy
    snapshot_.odometer_km += 0.005;
    snapshot_.fuel_l -= 0.002;
    return snapshot_;
  }
  bool is_finished() const override { return false; }
  std::optional<std::string> last_error() const override { return std::nullopt; }

 private:
  telemetry::TelemetrySnapshot snapshot_;
  unsigned reads_ = 0;
};

// One whole tick of the tracking task two hours into a job: the read, the route push, the checks
// of current-job.json and of the live position, and the status push. Four of these a second must
// cost next to nothing.
void BM_TrackingTickDuringALongJob(benchmark::State& state) {
  quobe::test::TempFolder folder;
  auto clock = std::make_shared<platform::ManualClock>();
  asio::io_context io;
  auto t = make_tracker(folder, clock, io);
  tracker::TrackingLoop loop({.job = long_job(), .restored = true, .clock_zero = clock->wall_now()}, t,
                             std::make_unique<DrivingSource>(),
                             [](std::string_view) -> std::optional<std::string> { return {}; });
  for (auto _ : state) {
    loop.tick();
    clock->advance(250ms);
  }
}
BENCHMARK(BM_TrackingTickDuringALongJob)->Unit(benchmark::kMicrosecond);

}  // namespace
