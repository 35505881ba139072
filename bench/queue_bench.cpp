// Saving queue.json with many finished jobs, each with a thinned route of 2500 points (what a long
// drive leaves after the recorder's thinning) and a few events: the size a queue reaches after a
// long time offline. The whole file is written again on every change, so the cost must grow
// linearly with the number of jobs.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/job_file_writer.hpp"
#include "quobe/tracker/job_files.hpp"
#include "sample_jobs.hpp"

namespace telemetry = quobe::telemetry;

namespace {

void SaveQueue(benchmark::State& state) {
  const auto jobs = state.range(0);
  std::vector<telemetry::JobUpload> queue;
  for (std::int64_t n = 0; n < jobs; ++n) queue.push_back(quobe::bench::finished_job(n));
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

// What a finished job costs the Tracker's lock and the tick now that queue.json is written
// elsewhere: the append and the copy of the queue handed to the writer (whose pass runs on the
// blocking pool and is left out here). SaveQueue above is what the lock used to be held for.
void HandOverFinishedJob(benchmark::State& state) {
  const auto jobs = state.range(0);
  std::vector<telemetry::JobUpload> queue;
  for (std::int64_t n = 0; n < jobs; ++n) queue.push_back(quobe::bench::finished_job(n));
  quobe::test::TempFolder folder;
  const auto log = std::make_shared<quobe::tracker::Log>(folder.path());
  const telemetry::JobUpload finished = quobe::bench::finished_job(jobs);
  for (auto _ : state) {
    state.PauseTiming();
    auto writer = std::make_shared<quobe::tracker::JobFileWriter>(folder.path(), log);
    writer->start([](std::function<void()>) {}, {});  // every pass is dropped unrun
    state.ResumeTiming();
    queue.push_back(telemetry::clone_job_upload(finished));
    writer->job_finished(queue);
    state.PauseTiming();
    queue.pop_back();
    writer.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(jobs);
}

BENCHMARK(HandOverFinishedJob)
    ->ArgName("jobs")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
