// Writing and reading a large upload queue in each JSON form: 1000 finished jobs with 2500 route
// points each (about 160 MB pretty), the size the queue can reach after a long time offline.

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quobe/telemetry/records_json.hpp"
#include "sample_jobs.hpp"

namespace json = quobe::json;
namespace telemetry = quobe::telemetry;

namespace {

const std::vector<telemetry::JobUpload>& queue() {
  static const std::vector<telemetry::JobUpload> jobs = [] {
    std::vector<telemetry::JobUpload> out;
    out.reserve(1000);
    for (std::int64_t n = 0; n < 1000; ++n) out.push_back(quobe::bench::finished_job(n));
    return out;
  }();
  return jobs;
}

void BM_Write(benchmark::State& state, json::Form form) {
  const auto& jobs = queue();
  std::string out;
  for (auto _ : state) {
    out.clear();
    json::append(out, jobs, form);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
  state.counters["MB"] = static_cast<double>(out.size()) / 1e6;
}

void BM_Read(benchmark::State& state, json::Form form) {
  const std::string text = json::serialize(queue(), form);
  for (auto _ : state) {
    auto jobs = json::parse<std::vector<telemetry::JobUpload>>(text);
    if (!jobs || jobs->size() != 1000) state.SkipWithError("the queue did not read back");
    benchmark::DoNotOptimize(jobs);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(BM_Write, pretty, json::Form::pretty)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, compact, json::Form::compact)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, sorted, json::Form::sorted)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, pretty, json::Form::pretty)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, compact, json::Form::compact)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read, sorted, json::Form::sorted)->Unit(benchmark::kMillisecond);

}  // namespace
