// Writing and reading the upload queue in each JSON form: 100 finished 1000 km jobs (about 35 MB
// pretty); queue_bench has the files and other queue sizes.

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quobe/telemetry/records_json.hpp"
#include "sample_jobs.hpp"

namespace json = quobe::json;
namespace telemetry = quobe::telemetry;

namespace {

// The function-local static builds the 100 jobs once, on first use, outside every timed loop.
const std::vector<telemetry::JobUpload>& queue() {
  static const std::vector<telemetry::JobUpload> jobs = quobe::bench::queue_of(100);
  return jobs;
}

void BM_Write(benchmark::State& state, json::Form form) {
  const auto& jobs = queue();
  std::string out;
  for (auto _ : state) {
    // Each run starts from an empty string, so it times writing the whole queue afresh.
    out = std::string();
    json::append(out, jobs, form);
    // Keeps the result observable so the write cannot be optimised away.
    benchmark::DoNotOptimize(out.data());
  }
  // out holds the last run's output, which is the same size every run; size times iterations gives
  // the bytes-per-second figure.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
  // Reports each form's document size alongside its speed.
  state.counters["MB"] = static_cast<double>(out.size()) / 1e6;
}

void BM_Read(benchmark::State& state, json::Form form) {
  // Serialised once before the loop, so only parsing is timed.
  const std::string text = json::serialize(queue(), form);
  for (auto _ : state) {
    auto jobs = json::parse<std::vector<telemetry::JobUpload>>(text);
    // Checks the job count, so a parse that fails quickly cannot pass as a fast run.
    if (!jobs || jobs->size() != queue().size()) state.SkipWithError("the queue did not read back");
    benchmark::DoNotOptimize(jobs);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// BENCHMARK_CAPTURE passes the form as an extra argument, registering one benchmark per form under
// the given name.
BENCHMARK_CAPTURE(BM_Write, pretty, json::Form::pretty)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, compact, json::Form::compact)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, sorted, json::Form::sorted)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, pretty, json::Form::pretty)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, compact, json::Form::compact)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, sorted, json::Form::sorted)->Unit(benchmark::kMillisecond);

}  // namespace
