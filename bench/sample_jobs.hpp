#pragma once
// The one sample every benchmark works on: a scripted drive fed to the route recorder exactly as
// the tracking loop feeds it (one position every 250 ms), and the jobs such drives leave in the
// upload queue. A 1000 km delivery run keeps a few thousand points of full-precision coordinates,
// about 300 to 400 KB per job in queue.json's pretty form.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "quobe/telemetry/records.hpp"

namespace quobe::bench {

inline telemetry::JobInfo job_info() {
  return {"Berlin", "Praha", "TREI Logistik", "Kaarfor", "Wood", 20000.5, 350.5, 12345,
          telemetry::JobKind::cargo, std::nullopt};
}

// A truck on a road that mixes motorway legs (long, gently curving, 86 km/h), country roads
// (winding, 65 km/h) and towns (blocks of 80 to 250 m between right-angle turns, 36 km/h, a stop
// at some junctions). The same seed gives the same drive.
class ScriptedDrive {
 public:
  static constexpr double tick_s = 0.25;

  explicit ScriptedDrive(std::uint64_t seed) : random_(seed) {
    x_ = uniform(-60000, 60000);
    z_ = uniform(-40000, 40000);
    heading_ = uniform(0, 2 * std::numbers::pi);
    start_leg();
  }

  // Where the truck is at the next tick.
  telemetry::RoutePoint next() {
    if (stopped_ticks_ > 0) {
      --stopped_ticks_;
      return {x_, z_};
    }
    const double step = speed_ms_ * tick_s;
    if (leg_ == Leg::town) {
      if (turn_left_rad_ != 0) {
        // Round the corner on a 12 m radius.
        const double turn =
            std::copysign(std::min(std::abs(turn_left_rad_), step / 12), turn_left_rad_);
        heading_ += turn;
        turn_left_rad_ -= turn;
      } else if ((to_junction_m_ -= step) <= 0) {
        to_junction_m_ = uniform(80, 250);
        turn_left_rad_ = (random_() % 2 == 0 ? 1 : -1) * std::numbers::pi / 2;
        if (random_() % 3 == 0) stopped_ticks_ = static_cast<int>(uniform(20, 160));
      }
    } else {
      const double limit = leg_ == Leg::motorway ? 1.0 / 1500 : 1.0 / 250;
      curvature_ = std::clamp(curvature_ + wander_(random_) * limit, -limit, limit);
      heading_ += curvature_ * step;
    }
    x_ += step * std::cos(heading_);
    z_ += step * std::sin(heading_);
    driven_m_ += step;
    if ((leg_left_m_ -= step) <= 0) start_leg();
    return {x_, z_};
  }

  double driven_km() const { return driven_m_ / 1000; }

 private:
  enum class Leg { motorway, country, town };

  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random_);
  }

  void start_leg() {
    const double pick = uniform(0, 1);
    if (pick < 0.55) {
      leg_ = Leg::motorway;
      leg_left_m_ = uniform(20000, 80000);
      speed_ms_ = 24;
    } else if (pick < 0.85) {
      leg_ = Leg::country;
      leg_left_m_ = uniform(5000, 20000);
      speed_ms_ = 18;
    } else {
      leg_ = Leg::town;
      leg_left_m_ = uniform(1000, 4000);
      speed_ms_ = 10;
      to_junction_m_ = uniform(80, 250);
    }
    curvature_ = 0;
    turn_left_rad_ = 0;
  }

  std::mt19937_64 random_;
  std::normal_distribution<double> wander_{0.0, 0.05};
  Leg leg_ = Leg::motorway;
  double leg_left_m_ = 0;
  double speed_ms_ = 0;
  double curvature_ = 0;
  double heading_ = 0;
  double turn_left_rad_ = 0;
  double to_junction_m_ = 0;
  int stopped_ticks_ = 0;
  double x_ = 0;
  double z_ = 0;
  double driven_m_ = 0;
};

// The route recorder after driving km kilometres of the scripted drive with this seed.
inline telemetry::Route record_drive(double km, std::uint64_t seed) {
  telemetry::Route route;
  ScriptedDrive drive(seed);
  while (drive.driven_km() < km) {
    const auto p = drive.next();
    route.push(p.x, p.z);
  }
  return route;
}

// A finished 1000 km delivery as the upload queue keeps it; n makes its id unique and picks one of
// eight recorded drives, so the jobs differ in size like real ones.
inline telemetry::JobUpload finished_job(std::int64_t n) {
  static const std::vector<std::vector<telemetry::RoutePoint>> routes = [] {
    std::vector<std::vector<telemetry::RoutePoint>> out;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
      telemetry::Route route = record_drive(1000, seed);
      // The job's end closes the route on the last position recorded.
      if (!route.pending.empty()) route.commit(route.pending.back().x, route.pending.back().z);
      out.push_back(std::move(route.points));
    }
    return out;
  }();
  telemetry::JobUpload u;
  u.client_job_id = "0b7c6a52-5f7e-4b6e-9d0f-" + std::to_string(100000000000 + n);
  u.started_at = "2026-03-01T08:05:09.250Z";
  u.finished_at = "2026-03-01T21:47:31.000Z";
  u.multiplayer = n % 3 == 0;
  auto& j = u.job;
  j.job = job_info();
  j.job.planned_distance_km = 1004.5;
  j.driven_km = 1001.25;
  j.odometer_start_km = 104523.75;
  j.odometer_end_km = 105525.0;
  j.max_speed_kmh = 92.16;
  j.cargo_damage = 0.0123;
  j.started_at_ms = 250;
  j.finished_at_ms = 49342000;
  j.fuel_used_l = 318.37;
  j.revenue = 42000;
  j.game_distance_km = 1003.0;
  j.events = {{60000, telemetry::Fine{"Speeding", 250}},
              {1200000, telemetry::Toll{48}},
              {3000000, telemetry::Ferry{"Rostock", "Trelleborg", 800}},
              {9000000, telemetry::Toll{31}}};
  j.route = routes[static_cast<std::size_t>(n) % routes.size()];
  return u;
}

inline std::vector<telemetry::JobUpload> queue_of(std::int64_t jobs) {
  std::vector<telemetry::JobUpload> queue;
  queue.reserve(static_cast<std::size_t>(jobs));
  for (std::int64_t n = 0; n < jobs; ++n) queue.push_back(finished_job(n));
  return queue;
}

}  // namespace quobe::bench
