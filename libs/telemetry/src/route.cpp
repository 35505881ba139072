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
// spare a square root per point in the loops over pending points and in the simplification.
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

// The z component of a × b: positive when b lies counter-clockwise of a, less than a half-turn.
double cross(const RoutePoint& a, const RoutePoint& b) { return a.x * b.z - a.z * b.x; }

RoutePoint minus(const RoutePoint& a, const RoutePoint& b) { return {a.x - b.x, a.z - b.z}; }

// The corridor check in constant time.
//
// Seen from the last committed point L, the rays that pass within the tolerance t of a pending
// position q farther than t from L are those whose direction lies within asin(t / |q - L|), less
// than a quarter-turn, of q's direction: a cone. A ray passes within t of every pending position
// when its direction lies in all their cones, and cones narrower than a half-turn that share a
// direction meet in one such cone, kept as its two edges. The segment from L to a new position P
// is as close to each pending position as the ray through P, unless a position lies beyond P;
// none does while P is at least as far from L as every position outside the tolerance circle
// around L (those inside it are within t of any segment from L anyway).
//
// So P keeps the corridor when its direction lies in the cone and it reaches that far. The two
// positions that set the edges are the nearest to leaving it, and they are measured against the
// segment itself, as the scan would. Where the cone cannot tell (P came back nearer to L, or lies
// outside the cone, which happens about once per corner), the pending positions are measured one
// by one: what the pending list costs then is paid once per corner, not at every push.

using Corridor = Route::Corridor;

bool in_cone(const Corridor& c, const RoutePoint& direction) {
  return !c.bounded || (cross(c.low, direction) >= 0 && cross(direction, c.high) >= 0);
}

// Adds a pending position. Its direction must lie in the cone, or the edges cannot be compared;
// a position that does not (one the scan kept at the very edge) leaves the cone unused until
// the next corner.
void add(Corridor& c, const RoutePoint& q) {
  const RoutePoint v = minus(q, c.from);
  ++c.count;
  c.last = q;
  if (!in_cone(c, v)) c.exact = false;
  const double t = c.tolerance;
  const double r2 = v.x * v.x + v.z * v.z;
  if (r2 <= t * t) return;
  c.reach2 = std::max(c.reach2, r2);
  // v turned clockwise and counter-clockwise by asin(t / r), both scaled by r.
  const double s = std::sqrt(r2 - t * t);
  const RoutePoint low{v.x * s + v.z * t, v.z * s - v.x * t};
  const RoutePoint high{v.x * s - v.z * t, v.z * s + v.x * t};
  if (!c.bounded) {
    c.bounded = true;
    c.low = low;
    c.high = high;
    c.low_point = q;
    c.high_point = q;
    return;
  }
  if (cross(c.low, low) > 0) {
    c.low = low;
    c.low_point = q;
  }
  if (cross(high, c.high) > 0) {
    c.high = high;
    c.high_point = q;
  }
}

// The corridor of the pending positions as the route now holds them.
Corridor& current(Corridor& c, const std::vector<RoutePoint>& pending, const RoutePoint& from,
                  double tolerance) {
  const bool fresh = c.from == from && c.tolerance == tolerance && c.count == pending.size() &&
                     (pending.empty() || c.last == pending.back());
  if (!fresh) {
    c = Corridor{};
    c.from = from;
    c.tolerance = tolerance;
    for (const auto& q : pending) add(c, q);
  }
  return c;
}

// Whether some pending position lies farther than the tolerance from the segment from `from`
// to p; pending is not empty.
bool breaks_corridor(Corridor& corridor, const std::vector<RoutePoint>& pending,
                     const RoutePoint& from, const RoutePoint& p, double tolerance) {
  const Corridor& c = current(corridor, pending, from, tolerance);
  const Segment run(from, p);
  const double tolerance2 = squared(tolerance);
  const RoutePoint direction = minus(p, from);
  if (c.exact && direction.x * direction.x + direction.z * direction.z >= c.reach2 &&
      in_cone(c, direction)) {
    return c.bounded && (run.distance2(c.low_point) > tolerance2 ||
                         run.distance2(c.high_point) > tolerance2);
  }
  return std::any_of(pending.begin(), pending.end(),
                     [&](const RoutePoint& q) { return run.distance2(q) > tolerance2; });
}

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

  const double tolerance = tolerance_in_effect();
  const bool too_long = distance2(last, p) > squared(spacing_in_effect());
  const bool corridor_broken =
      !too_long && !pending.empty() && breaks_corridor(corridor, pending, last, p, tolerance);
  if (!corridor_broken && !too_long) {
    if (pending.size() < max_pending) {
      add(current(corridor, pending, last, tolerance), p);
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
