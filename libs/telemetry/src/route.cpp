#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "quobe/telemetry/records.hpp"

namespace quobe::telemetry {

namespace {

double squared(double v) { return v * v; }

double distance2(const RoutePoint& a, const RoutePoint& b) {
  return squared(b.x - a.x) + squared(b.z - a.z);
}

// The segment from a to b, set up once for the distances of many points to it. Squared distances
// spare a square root per point in the loops that run over up to 400 pending points a tick.
class Segment {
 public:
  Segment(const RoutePoint& a, const RoutePoint& b)
      : a_(a), dx_(b.x - a.x), dz_(b.z - a.z), length2_(dx_ * dx_ + dz_ * dz_) {}

  // Squared distance from p to the nearest point of the segment (to a when a and b coincide).
  double distance2(const RoutePoint& p) const {
    if (length2_ == 0) return telemetry::distance2(p, a_);
    const double u = std::clamp(((p.x - a_.x) * dx_ + (p.z - a_.z) * dz_) / length2_, 0.0, 1.0);
    return squared(p.x - (a_.x + u * dx_)) + squared(p.z - (a_.z + u * dz_));
  }

 private:
  RoutePoint a_;
  double dx_;
  double dz_;
  double length2_;
};

constexpr double min_step_m = 2;
constexpr std::size_t max_pending = 400;
constexpr std::size_t thinned_points = 2500;
constexpr double max_spacing_m = 2500;
// Past this tolerance straight stretches alone can keep too many points (the spacing is capped),
// so every other point goes; this is what makes the thinning loop end.
constexpr double halving_tolerance_m = 1'000'000;

}  // namespace

double Route::tolerance_in_effect() const { return tolerance_m > 0 ? tolerance_m : 2.5; }
double Route::spacing_in_effect() const { return spacing_m > 0 ? spacing_m : 1000; }

void Route::push(double x, double z) {
  if (!std::isfinite(x) || !std::isfinite(z)) return;
  const RoutePoint p{x, z};
  if (points.empty()) {
    commit(x, z);
    return;
  }
  const RoutePoint last = points.back();
  const RoutePoint& recorded = pending.empty() ? last : pending.back();
  if (distance2(p, recorded) < squared(min_step_m)) return;

  const Segment run(last, p);
  const double tolerance2 = squared(tolerance_in_effect());
  const bool corridor_broken = std::any_of(pending.begin(), pending.end(), [&](const RoutePoint& q) {
    return run.distance2(q) > tolerance2;
  });
  const bool too_long = distance2(last, p) > squared(spacing_in_effect());
  if (!corridor_broken && !too_long) {
    if (pending.size() < max_pending) {
      pending.push_back(p);
      return;
    }
  } else if (pending.empty()) {
    commit(x, z);
    return;
  }
  // The previous position becomes a corner and the new one starts the next run.
  const RoutePoint corner = pending.back();
  pending.clear();
  commit(corner.x, corner.z);
  pending.push_back(p);
}

void Route::commit(double x, double z) {
  // A point that is not a number has no place on a map and would make the route unwritable.
  if (!std::isfinite(x) || !std::isfinite(z)) return;
  points.push_back({x, z});
  if (points.size() <= route_max_points) return;
  while (points.size() > thinned_points) {
    tolerance_m = tolerance_m > 0 ? tolerance_m * 2 : 5;
    spacing_m = spacing_m > 0 ? std::min(spacing_m * 2, max_spacing_m) : 2000;
    points = simplify_route(points, tolerance_m, spacing_m);
    if (tolerance_m > halving_tolerance_m) {
      std::vector<RoutePoint> halved;
      halved.reserve(points.size() / 2);
      // The first, third, fifth...: with an even count the last point goes too.
      for (std::size_t i = 0; i < points.size(); i += 2) halved.push_back(points[i]);
      points = std::move(halved);
    }
  }
}

std::vector<RoutePoint> simplify_route(const std::vector<RoutePoint>& points, double tolerance,
                                       double spacing) {
  if (points.size() <= 2) return points;
  std::vector<bool> kept(points.size(), false);
  kept.front() = true;
  kept.back() = true;
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, points.size() - 1}};
  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    if (b <= a + 1) {
      stack.pop_back();
      continue;
    }
    const Segment chord(points[a], points[b]);
    std::size_t farthest = 0;
    double greatest2 = 0;
    for (std::size_t i = a + 1; i < b; ++i) {
      const double d2 = chord.distance2(points[i]);
      if (d2 > greatest2) {  // false for NaN: such a point is never chosen
        greatest2 = d2;
        farthest = i;
      }
    }
    // A negative tolerance or spacing is exceeded by any distance.
    std::size_t split = 0;
    if (farthest != 0 && (tolerance < 0 || greatest2 > squared(tolerance))) {
      split = farthest;
    } else if (spacing < 0 || distance2(points[a], points[b]) > squared(spacing)) {
      split = (a + b) / 2;
    } else {
      stack.pop_back();
      continue;
    }
    kept[split] = true;
    stack.back() = {a, split};
    stack.emplace_back(split, b);
  }
  std::vector<RoutePoint> out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (kept[i]) out.push_back(points[i]);
  }
  return out;
}

}  // namespace quobe::telemetry
