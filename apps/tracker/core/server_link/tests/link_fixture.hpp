#pragma once
// What the server link's tests share: a Tracker whose web service is the scripted fake on
// 127.0.0.1, in a fresh data folder, with its status pushes, popup notices and log lines kept for
// the test to look at.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/test/temp_folder.hpp"
#include "quobe/test/web_service.hpp"
#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/auth.hpp"
#include "quobe/tracker/job_files.hpp"
#include "quobe/tracker/runtime.hpp"
#include "quobe/tracker/tracker.hpp"

namespace quobe::tracker::test {

using quobe::test::ScriptedReply;
using quobe::test::WebService;

inline constexpr const char* jobs_path = "/api/v1/tracker/jobs";
inline constexpr const char* me_path = "/api/v1/tracker/me";
inline constexpr const char* position_path = "/api/v1/tracker/position";

// The login of most tests; no text the tracker shows may ever contain it.
inline const Auth anna{"tok-5ecret-anna", "Anna"};

// 2026-03-01T08:05:09Z, the time of every log line.
inline const std::chrono::system_clock::time_point log_time =
    std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{8} +
    std::chrono::minutes{5} + std::chrono::seconds{9};

// A delivered Euro Truck Simulator 2 cargo job of 352.4 km with a revenue of 12840.
inline telemetry::JobUpload job_upload(std::string id, std::string from = "Berlin",
                                       std::string to = "Praha") {
  telemetry::JobUpload u;
  u.client_job_id = std::move(id);
  u.started_at = "2026-03-01T07:00:00.000Z";
  u.finished_at = "2026-03-01T08:00:00.250Z";
  telemetry::FinishedJob& job = u.job;
  job.game = telemetry::Game::ets2;
  job.job = {std::move(from), std::move(to), "Posped", "Kaarfor", "Steel", 18400, 352, 12000,
             telemetry::JobKind::cargo, std::nullopt};
  job.driven_km = 352.4;
  job.odometer_start_km = 1000;
  job.odometer_end_km = 1352.4;
  job.max_speed_kmh = 90;
  job.started_at_ms = 1000;
  job.finished_at_ms = 3601250;
  job.fuel_used_l = 101.5;
  job.revenue = 12840;
  job.route = {{1, 2}, {3, 4}};
  return u;
}

// A verdict as the service writes it.
inline ScriptedReply accepted(std::string id, std::string status = "verified",
                              std::string extra = "") {
  return ScriptedReply(201, R"({"id":")" + id + R"(","status":")" + status +
                                R"(","flag_reasons":[])" + extra + "}");
}

// The messages of tracker.log, without their times.
inline std::vector<std::string> log_messages(const Log& log) {
  std::vector<std::string> lines;
  std::istringstream in(quobe::test::read_file(log.file()));
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("  ") + 2));
  return lines;
}

inline quobe::tracker::HttpClient make_client() {
  auto settings = api_client_settings();
  settings.timeout = std::chrono::seconds(10);
  auto client = build_http_client(settings);
  if (!client) throw std::runtime_error(client.error());
  return *client;
}

class LinkTest : public ::testing::Test {
 protected:
  // The Tracker as setup builds it from these files: queue.json and auth.json are written too.
  std::shared_ptr<Tracker> make(std::optional<Auth> auth = anna,
                                std::vector<telemetry::JobUpload> queue = {}, Prefs prefs = {}) {
    return make_from(setup(std::move(auth), std::move(queue), prefs));
  }

  // The Tracker built from a setup that a test changed.
  std::shared_ptr<Tracker> make_from(TrackerSetup s) {
    auto tracker = Tracker::create(std::move(s));
    made_.push_back(tracker);
    return tracker;
  }

  // What make() builds the Tracker from, for tests that add to it.
  TrackerSetup setup(std::optional<Auth> auth = anna, std::vector<telemetry::JobUpload> queue = {},
                     Prefs prefs = {}) {
    if (!queue.empty() && !save_queue(temp_.path(), queue)) throw std::runtime_error("queue.json");
    if (auth && !save_auth(temp_.path(), auth)) throw std::runtime_error("auth.json");
    return {.folder = temp_.path(),
            .api = ApiTarget{service_.base(), client_},
            .log = log_,
            .clock = clock_,
            .executor = runtime_.executor(),
            .status_listener =
                [this](Status status) {
                  heard_.with([&](auto& all) { all.push_back("status " + status.last_job_id.value_or("-")); });
                  pushed_.with([&](auto& all) { all.push_back(std::move(status)); });
                },
            .popup_listener =
                [this](PopupNotice n) {
                  heard_.with([&](auto& all) { all.push_back("popup " + n.job_id); });
                  notices_.with([&](auto& all) { all.push_back(std::move(n)); });
                },
            .queue = share_jobs(std::move(queue)),
            .auth = std::move(auth),
            .prefs = prefs};
  }

  // Runs make_task() as a task on the runtime; the future is ready once the task has ended.
  template <class F>
  std::future<void> start(F make_task) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    runtime_.spawn([make_task = std::move(make_task), done]() -> asio::awaitable<void> {
      co_await make_task();
      done->set_value();
    });
    return ended;
  }

  std::size_t pushes() { return pushed_.with([](auto& all) { return all.size(); }); }
  Status last_push() { return pushed_.with([](auto& all) { return all.back(); }); }
  std::vector<PopupNotice> notices() { return notices_.with([](auto& all) { return all; }); }
  // What the two listeners heard, in their order: "status <last_job_id or ->", "popup <job_id>".
  std::vector<std::string> heard() { return heard_.with([](auto& all) { return all; }); }

  std::vector<std::string> log_lines() const { return log_messages(*log_); }

  // The files as they are once the trackers' writes handed over so far are done.
  std::string file(const char* name) const {
    settle_files();
    return quobe::test::read_file(temp_ / name);
  }
  bool exists(const char* name) const {
    settle_files();
    return std::filesystem::exists(temp_ / name);
  }
  void settle_files() const {
    for (const auto& made : made_) {
      if (auto tracker = made.lock()) tracker->job_files().wait_idle();
    }
  }

  static std::vector<std::string> ids(const std::vector<telemetry::JobUpload>& queue) {
    std::vector<std::string> out;
    for (const auto& u : queue) out.push_back(u.client_job_id);
    return out;
  }
  static std::vector<std::string> ids(const std::vector<QueuedJob>& queue) {
    std::vector<std::string> out;
    for (const auto& u : queue) out.push_back(u->client_job_id);
    return out;
  }
  std::vector<std::string> queued_ids(Tracker& tracker) {
    return tracker.state.with([](TrackerState& s) { return ids(s.queue); });
  }
  std::vector<std::string> saved_ids() const {
    auto queue = read_queue(file("queue.json"));
    return queue ? ids(*queue) : std::vector<std::string>{"<unreadable>"};
  }

  quobe::test::TempFolder temp_;
  std::shared_ptr<Log> log_ =
      std::make_shared<Log>(temp_.path(), Log::default_max_bytes, [] { return log_time; });
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  quobe::tracker::HttpClient client_ = make_client();
  Guarded<std::vector<Status>> pushed_;
  Guarded<std::vector<PopupNotice>> notices_;
  Guarded<std::vector<std::string>> heard_;
  Runtime runtime_{RuntimeOptions{.task_threads = 2}};
  std::vector<std::weak_ptr<Tracker>> made_;
  // Gone first: its stop lets any held reply go, so the runtime's tasks can end.
  WebService service_;
};

}  // namespace quobe::tracker::test
