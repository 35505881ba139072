// Saving queue.json with many finished jobs, each with a thinned route of 2500 points (what a long
// drive leaves after the recorder's thinning) and a few events: the size a queue reaches after a
// long time offline. The whole file is written again on every change, so the cost must grow
// linearly with the number of jobs.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "quobe/telemetry/records.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/job_files.hpp"

namespace telemetry = quobe::telemetry;

namespace {

telemetry::JobUpload finished_job(std::int64_t n) {
  telemetry::JobUpload u;
  u.client_job_id = "0b7c6a52-5f7e-4b6e-9d0f-" + std::to_string(100000000000 + n);
  u.started_at = "2026-03-01T08:05:09.250Z";
  u.finished_at = "2026-03-01T09:47:31.000Z";
  u.multiplayer = n % 3 == 0;
  auto& j = u.job;
  j.job = {"Berlin", "Praha", "TREI Logistik", "Kaarfor", "Wood", 20000.5, 350.5, 12345,
           telemetry::JobKind::cargo, std::nullopt};
  j.driven_km = 351.25;
  j.odometer_start_km = 104523.75;
  j.odometer_end_km = 104875.0;
  j.max_speed_kmh = 92.16;
  j.cargo_damage = 0.0123;
  j.started_at_ms = 250;
  j.finished_at_ms = 6142000;
  j.fuel_used_l = 98.37;
  j.revenue = 12000;
  j.game_distance_km = 349.0;
  j.events = {{60000, telemetry::Fine{"Speeding", 250}},
              {1200000, telemetry::Toll{48}},
              {3000000, telemetry::Ferry{"Rostock", "Trelleborg", 800}}};
  for (int i = 0; i < 2500; ++i) {
    j.route.push_back({12345.678 + i * 140.25, -6789.125 + (i % 50) * 31.5});
  }
  return u;
}

void SaveQueue(benchmark::State& state) {
  const auto jobs = state.range(0);
  std::vector<telemetry::JobUpload> queue;
  for (std::int64_t n = 0; n < jobs; ++n) queue.push_back(finished_job(n));
  quobe::test::TempFolder folder;
  for (auto _ : state) {
    auto saved = quobe::tracker::save_queue(folder.path(), queue);
    if (!saved) state.SkipWithError(saved.error().message().c_str());
  }
  const auto bytes = std::filesystem::file_size(folder / "queue.json");
  state.SetComplexityN(jobs);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

BENCHMARK(SaveQueue)
    ->ArgName("jobs")
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
