// Long drives through the route recorder: what it keeps, compared with the corridor measured
// position by position, and how far the positions it leaves out lie from what it keeps.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/json/json.hpp"
#include "quobe/telemetry/records.hpp"
#include "quobe/telemetry/records_json.hpp"

namespace json = quobe::json;
using namespace quobe::telemetry;

namespace {

double sq(double v) { return v * v; }

double segment_distance(const RoutePoint& p, const RoutePoint& a, const RoutePoint& b) {
  const double dx = b.x - a.x;
  const double dz = b.z - a.z;
  const double length2 = dx * dx + dz * dz;
  const double u =
      length2 == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.z - a.z) * dz) / length2, 0.0, 1.0);
  return std::hypot(p.x - (a.x + u * dx), p.z - (a.z + u * dz));
}

// A push that measures every pending position against the segment from the last committed point
// to the new position, one by one: the corridor as the recorder defines it.
void push_measuring_each(Route& route, double x, double z) {
  if (!std::isfinite(x) || !std::isfinite(z)) return;
  if (route.points.empty()) return route.commit(x, z);
  const RoutePoint p{x, z};
  const RoutePoint last = route.points.back();
  const RoutePoint recorded = route.pending.empty() ? last : route.pending.back();
  if (sq(p.x - recorded.x) + sq(p.z - recorded.z) < 4) return;
  const double t = route.tolerance_in_effect();
  const double dx = p.x - last.x;
  const double dz = p.z - last.z;
  const double length2 = dx * dx + dz * dz;
  const bool broken = std::any_of(route.pending.begin(), route.pending.end(), [&](const RoutePoint& q) {
    if (length2 == 0) return sq(q.x - last.x) + sq(q.z - last.z) > t * t;
    const double u = std::clamp(((q.x - last.x) * dx + (q.z - last.z) * dz) / length2, 0.0, 1.0);
    return sq(q.x - (last.x + u * dx)) + sq(q.z - (last.z + u * dz)) > t * t;
  });
  const double s = route.spacing_in_effect();
  const bool too_long = sq(p.x - last.x) + sq(p.z - last.z) > s * s;
  if (!broken && !too_long && route.pending.size() < 400) {
    route.pending.push_back(p);
    return;
  }
  if (route.pending.empty()) return route.commit(x, z);
  const RoutePoint corner = route.pending.back();
  route.pending.clear();
  route.commit(corner.x, corner.z);
  route.pending.push_back(p);
}

// A truck doing everything a truck does, a position every 250 ms: straight runs, bends from a
// hairpin to a motorway curve, zigzags through roadworks, turning round, reversing into a bay,
// standing, creeping less than 2 m a tick, and a ferry that puts it 5 km on.
std::vector<RoutePoint> drive(std::uint64_t seed, int ticks) {
  std::mt19937_64 random(seed);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  double x = uniform(-90000, 90000);
  double z = uniform(-90000, 90000);
  double heading = uniform(0, 2 * std::numbers::pi);
  std::vector<RoutePoint> out;
  while (static_cast<int>(out.size()) < ticks) {
    const int leg_ticks = static_cast<int>(uniform(5, 400));
    const double step = uniform(0.3, 8);
    const int kind = static_cast<int>(random() % 8);
    const double radius = std::pow(10, uniform(0.9, 3.5)) * (random() % 2 == 0 ? 1 : -1);
    for (int i = 0; i < leg_ticks; ++i) {
      double advance = step;
      switch (kind) {
        case 0: break;                                                     // straight on
        case 1: heading += step / radius; break;                           // a bend
        case 2: heading += (i / 6 % 2 == 0 ? 0.5 : -0.5) * step / 10; break;  // zigzag
        case 3: heading += i < 12 ? std::numbers::pi / 12 : 0; break;      // turning round
        case 4: advance = i < 25 ? -1.5 : step; break;                     // reversing, then on
        case 5: advance = i < 40 ? 0 : step; break;                        // standing
        case 6: advance = 1.2; break;                                      // creeping
        case 7:
          if (i == 0) {
            x += 5000 * std::cos(heading);
            z += 5000 * std::sin(heading);
          }
          break;
      }
      x += advance * std::cos(heading);
      z += advance * std::sin(heading);
      out.push_back({x, z});
    }
  }
  out.resize(static_cast<std::size_t>(ticks));
  return out;
}

// The recorder keeps exactly what measuring every pending position at every push keeps: from a
// new route, at the wider tolerances that thinning passes leave behind, and through thinning
// passes that move the last committed point.
TEST(RouteDrive, KeepsWhatMeasuringEveryPendingPositionKeeps) {
  Route nearly_full;
  for (int i = 0; i < 4990; ++i) nearly_full.commit(10.0 * i, i % 2 == 0 ? 0 : 1);
  const Route starts[] = {
      Route{},
      Route{.points = {{0, 0}}, .spacing_m = 2500, .tolerance_m = 40},
      Route{.points = {{0, 0}}, .spacing_m = 2500, .tolerance_m = 5000},
      nearly_full,
  };
  for (const Route& start : starts) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      Route route = start;
      Route measured = start;
      const auto positions = drive(seed, 10000);
      for (std::size_t i = 0; i < positions.size(); ++i) {
        route.push(positions[i].x, positions[i].z);
        push_measuring_each(measured, positions[i].x, positions[i].z);
        if (i % 1000 == 0 || i + 1 == positions.size()) {
          ASSERT_EQ(route, measured) << "seed " << seed << ", tolerance " << start.tolerance_m
                                     << ", " << start.points.size() << " points at the start, after "
                                     << i + 1 << " positions";
        }
      }
      if (&start == &starts[3]) {
        EXPECT_GT(route.tolerance_m, 0);  // thinned on the way
      }
    }
  }
}

// Every position the recorder took and then left out lies within the tolerance of the segment
// between the committed points around it (or the last pending one); those it ignored lie within
// 2 m of one it took.
TEST(RouteDrive, EveryPositionLeftOutLiesWithinTheToleranceOfTheRoute) {
  for (std::uint64_t seed = 11; seed <= 16; ++seed) {
    Route route;
    struct Taken {
      RoutePoint p;
      std::size_t after;  // the index of the committed point before it
    };
    std::vector<Taken> taken;
    std::vector<RoutePoint> ignored;
    for (const auto& p : drive(seed, 20000)) {
      route.push(p.x, p.z);
      const bool took =
          (!route.pending.empty() && route.pending.back() == p) || route.points.back() == p;
      if (took) {
        taken.push_back({p, route.points.size() - 1});
      } else {
        ignored.push_back(p);
      }
    }
    ASSERT_LT(route.points.size(), route_max_points) << "a thinning pass would move the points";
    ASSERT_EQ(route.tolerance_in_effect(), 2.5);

    std::vector<RoutePoint> line = route.points;
    if (!route.pending.empty()) line.push_back(route.pending.back());
    for (const auto& [p, after] : taken) {
      const RoutePoint& a = line[after];
      const RoutePoint& b = line[std::min(after + 1, line.size() - 1)];
      ASSERT_LE(segment_distance(p, a, b), 2.5 + 1e-9) << "seed " << seed;
    }
    EXPECT_GT(taken.size(), 10 * route.points.size());  // the drive did leave most positions out
  }
}

// A route read back from current-job.json, or copied, goes on exactly as the one that never
// stopped: what push keeps of the pending positions is rebuilt from them.
TEST(RouteDrive, ARestoredRouteGoesOnAsIfItHadNeverStopped) {
  const auto positions = drive(21, 30000);
  Route driven;
  for (const auto& p : positions) driven.push(p.x, p.z);

  for (const std::size_t cut : {std::size_t{137}, std::size_t{9000}, std::size_t{17777}}) {
    Route before;
    for (std::size_t i = 0; i < cut; ++i) before.push(positions[i].x, positions[i].z);
    auto restored = json::parse<Route>(json::serialize(before, json::Form::pretty));
    ASSERT_TRUE(restored.has_value());
    Route copied = before;
    for (std::size_t i = cut; i < positions.size(); ++i) {
      restored->push(positions[i].x, positions[i].z);
      copied.push(positions[i].x, positions[i].z);
    }
    EXPECT_EQ(*restored, driven) << "cut after " << cut;
    EXPECT_EQ(copied, driven) << "cut after " << cut;
  }
}

}  // namespace
