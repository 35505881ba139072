// Recording a whole drive with the route recorder, sampled every 250 ms. The cost must grow
// linearly with the length of the drive.
//
//   RecordDrive/<km>/<cm per sample>: a winding road, so corners commit often and the route is
//   thinned again and again past 5000 points. 3000 km at 2 m a sample is about 1.5 million pushes,
//   at 6.25 m a sample (90 km/h) 480 000. The cost of a push grows with the number of pending
//   points, which grows as thinning widens the tolerance, up to its cap of 400.
//   StraightDrive/<km>: the dearest case per push: nothing ever leaves the corridor, so every push
//   checks every pending point until the cap.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include <benchmark/benchmark.h>

#include "quobe/telemetry/records.hpp"

namespace {

// A road that keeps turning: the heading follows a curvature that wanders between straight and a
// 150 m radius, left and right.
class Road {
 public:
  explicit Road(double step_m) : step_m_(step_m) {}

  void advance() {
    curvature_ = std::clamp(curvature_ + wander_(random_), -1.0 / 150, 1.0 / 150);
    heading_ += curvature_ * step_m_;
    x_ += step_m_ * std::cos(heading_);
    z_ += step_m_ * std::sin(heading_);
  }
  double x() const { return x_; }
  double z() const { return z_; }

 private:
  double step_m_;
  std::mt19937_64 random_{20260301};
  std::normal_distribution<double> wander_{0.0, 0.0004};
  double curvature_ = 0;
  double heading_ = 0;
  double x_ = 0;
  double z_ = 0;
};

void RecordDrive(benchmark::State& state) {
  const double km = static_cast<double>(state.range(0));
  const double step_m = static_cast<double>(state.range(1)) / 100;
  const auto pushes = static_cast<std::int64_t>(km * 1000 / step_m);
  quobe::telemetry::Route route;
  for (auto _ : state) {
    route = {};
    Road road(step_m);
    for (std::int64_t i = 0; i < pushes; ++i) {
      road.advance();
      route.push(road.x(), road.z());
    }
    benchmark::DoNotOptimize(route.points.data());
  }
  state.SetComplexityN(pushes);
  state.SetItemsProcessed(state.iterations() * pushes);
  state.counters["pushes"] = static_cast<double>(pushes);
  state.counters["points"] = static_cast<double>(route.points.size());
  state.counters["tolerance_m"] = route.tolerance_m;
  state.counters["spacing_m"] = route.spacing_m;
}

BENCHMARK(RecordDrive)
    ->ArgNames({"km", "cm"})
    ->Args({1500, 200})
    ->Args({3000, 200})
    ->Args({6000, 200})
    ->Args({12000, 200})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(RecordDrive)->ArgNames({"km", "cm"})->Args({3000, 625})->Unit(benchmark::kMillisecond);

void StraightDrive(benchmark::State& state) {
  const auto pushes = state.range(0) * 1000 / 2;
  quobe::telemetry::Route route;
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
    ->Arg(6000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
