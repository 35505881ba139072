// The route recorder, fed one position every 250 ms of the scripted drive.
//
//   RoutePush/hours:<h>: what one push costs after h hours of driving, timed over the next hour of
//   the drive. Each re-simplification past 5000 points doubles the tolerance, so the corridor of
//   pending points gets longer the longer the drive; the cost of a push must stay flat anyway.
//   RecordDrive/km:1000: a whole 1000 km delivery, re-simplifications included.
//   StraightDrive/km:<km>: nothing ever leaves the corridor, so up to 400 positions are pending at
//   every push.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "quobe/telemetry/records.hpp"
#include "sample_jobs.hpp"

namespace telemetry = quobe::telemetry;
using quobe::bench::ScriptedDrive;

namespace {

constexpr std::int64_t ticks_per_hour = 4 * 3600;

void RoutePush(benchmark::State& state) {
  ScriptedDrive drive(7);
  telemetry::Route before;
  for (std::int64_t i = 0; i < state.range(0) * ticks_per_hour; ++i) {
    const auto p = drive.next();
    before.push(p.x, p.z);
  }
  std::vector<telemetry::RoutePoint> next_hour;
  for (std::int64_t i = 0; i < ticks_per_hour; ++i) next_hour.push_back(drive.next());

  telemetry::Route route;
  for (auto _ : state) {
    state.PauseTiming();
    route = before;
    state.ResumeTiming();
    for (const auto& p : next_hour) route.push(p.x, p.z);
    benchmark::DoNotOptimize(route.points.data());
  }
  state.SetItemsProcessed(state.iterations() * ticks_per_hour);
  // Seconds per push ("27n" is 27 ns).
  state.counters["per_push"] =
      benchmark::Counter(static_cast<double>(ticks_per_hour),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["tolerance_m"] = before.tolerance_in_effect();
  state.counters["pending"] = static_cast<double>(before.pending.size());
}

BENCHMARK(RoutePush)->ArgName("hours")->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void RecordDrive(benchmark::State& state) {
  telemetry::Route route;
  std::int64_t pushes = 0;
  for (auto _ : state) {
    route = {};
    pushes = 0;
    ScriptedDrive drive(1);
    while (drive.driven_km() < static_cast<double>(state.range(0))) {
      const auto p = drive.next();
      route.push(p.x, p.z);
      ++pushes;
    }
    benchmark::DoNotOptimize(route.points.data());
  }
  state.SetItemsProcessed(state.iterations() * pushes);
  state.counters["pushes"] = static_cast<double>(pushes);
  state.counters["points"] = static_cast<double>(route.points.size());
  state.counters["tolerance_m"] = route.tolerance_in_effect();
}

BENCHMARK(RecordDrive)->ArgName("km")->Arg(1000)->Unit(benchmark::kMillisecond);

void StraightDrive(benchmark::State& state) {
  const auto pushes = state.range(0) * 1000 / 2;
  telemetry::Route route;
  for (auto _ : state) {
    route = {};
    for (std::int64_t i = 0; i < pushes; ++i) route.push(2.0 * static_cast<double>(i), 0);
    benchmark::DoNotOptimize(route.points.data());
  }
  state.SetComplexityN(pushes);
  state.SetItemsProcessed(state.iterations() * pushes);
  state.counters["points"] = static_cast<double>(route.points.size());
}

BENCHMARK(StraightDrive)
    ->ArgName("km")
    ->Arg(1500)
    ->Arg(3000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
