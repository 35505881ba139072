#pragma once
// What the tracking tests share: a log read back without its time stamps, and a job to track.

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "quobe/telemetry/records.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/log.hpp"

namespace quobe::tracker::test {

// 2026-03-01T08:05:09Z, the time of every log line.
inline const std::chrono::system_clock::time_point log_time =
    std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{8} +
    std::chrono::minutes{5} + std::chrono::seconds{9};

inline std::shared_ptr<Log> make_log(const std::filesystem::path& folder) {
  return std::make_shared<Log>(folder, Log::default_max_bytes, [] { return log_time; });
}

// The messages of tracker.log, without their times.
inline std::vector<std::string> log_lines(const Log& log) {
  std::vector<std::string> lines;
  std::istringstream in(quobe::test::read_file(log.file()));
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("  ") + 2));
  return lines;
}

inline telemetry::JobInfo cargo_job(std::string from = "Berlin", std::string to = "Praha") {
  return {std::move(from), std::move(to), "Posped", "Kaarfor", "Steel", 18400, 352, 12840,
          telemetry::JobKind::cargo, std::nullopt};
}

// A job a few minutes into the drive: a toll at 60 s, a fine at 90 s.
inline telemetry::JobSnapshot driven_job() {
  telemetry::JobSnapshot job;
  job.game = telemetry::Game::ets2;
  job.job = cargo_job();
  job.odometer_start_km = 120345.5;
  job.max_speed_ms = 24.5;
  job.started_at_ms = 5000;
  job.events = {{60000, telemetry::Toll{12}}, {90000, telemetry::Fine{"speeding", 450}}};
  job.last_fuel_l = 402.5;
  job.fuel_used_l = 12.25;
  job.route.push(1000, 2000);
  job.route.push(1000, 2600);
  return job;
}

}  // namespace quobe::tracker::test
