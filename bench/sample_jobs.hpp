#pragma once
// The jobs the benchmarks work on.

#include <cstdint>
#include <optional>
#include <string>

#include "quobe/telemetry/records.hpp"

namespace quobe::bench {

inline telemetry::JobInfo job_info() {
  return {"Berlin", "Praha", "TREI Logistik", "Kaarfor", "Wood", 20000.5, 350.5, 12345,
          telemetry::JobKind::cargo, std::nullopt};
}

// A finished job as a long drive leaves it in the upload queue: a route thinned to 2500 points and
// a few events; n makes its id unique.
inline telemetry::JobUpload finished_job(std::int64_t n) {
  telemetry::JobUpload u;
  u.client_job_id = "0b7c6a52-5f7e-4b6e-9d0f-" + std::to_string(100000000000 + n);
  u.started_at = "2026-03-01T08:05:09.250Z";
  u.finished_at = "2026-03-01T09:47:31.000Z";
  u.multiplayer = n % 3 == 0;
  auto& j = u.job;
  j.job = job_info();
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

}  // namespace quobe::bench
