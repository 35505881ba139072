// One status push as the shell makes it after every change of the Tracker's state (up to once a
// second while driving): the Status copy under the Tracker's lock, then its JSON payload. The
// Tracker holds what a long evening leaves: a job two hours into the drive, a tester's state, the
// last verdict with achievements, and finished jobs with long routes waiting in the queue (which
// the push only counts).

#include <memory>
#include <string>

#include <asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include "quobe/platform/clock.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/status_payload.hpp"
#include "quobe/tracker/tracker.hpp"
#include "sample_jobs.hpp"

namespace platform = quobe::platform;
namespace tracker = quobe::tracker;
namespace telemetry = quobe::telemetry;

namespace {

void BM_StatusPushDuringALongJob(benchmark::State& state) {
  quobe::test::TempFolder folder;
  asio::io_context io;
  auto t = tracker::Tracker::create({.folder = folder.path(),
                                     .log = std::make_shared<tracker::Log>(folder.path()),
                                     .clock = std::make_shared<platform::ManualClock>(),
                                     .executor = io.get_executor(),
                                     .prefs = {.tester = true}});
  t->state.with([](tracker::TrackerState& s) {
    s.auth = tracker::Auth{"token", "Anna"};
    s.game = telemetry::Game::ets2;
    s.current_job = quobe::bench::job_info();
    // Two hours in: 7200 s at 48.8 km/h on average.
    s.live = tracker::LiveInfo{.speed_kmh = 87.4, .driven_km = 351.25, .fuel_used_l = 98.37,
                               .cargo_damage = 0.0123, .x = 12345.678, .z = -6789.125};
    for (int i = 0; i < 3; ++i) {
      s.queue.push_back(std::make_shared<const telemetry::JobUpload>(quobe::bench::finished_job(i)));
    }
    s.last_result = "Hamburg to Berlin: saved as verified";
    s.last_job_id = "5f0c2a";
    s.last_rank_up = tracker::RankUp{"Gold", "Silver"};
    s.last_achievements = {{"night-owl", "Night owl", "Deliver a job between midnight and 4 am."},
                           {"ferry", "Sea legs", "Take a ferry with a load."}};
  });
  for (auto _ : state) {
    std::string payload = tracker::serialize_status(tracker::status_snapshot(*t));
    benchmark::DoNotOptimize(payload);
  }
}
BENCHMARK(BM_StatusPushDuringALongJob)->Unit(benchmark::kMicrosecond);

}  // namespace
