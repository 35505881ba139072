#pragma once
// An App over the fake host for the shell's tests: a Tracker in a fresh data folder on a manual
// clock and a small runtime, the fake opener and updater, no Steam, and a made-up environment whose XDG_CONFIG_HOME lies
// in the test's folder. Its web service is never reached: requests fail as unreachable.
//
//   class TrayTest : public quobe::test::AppTest {};
//   TEST_F(TrayTest, ...) {
//     status_listener_ = tracker::refresh_tray;   // before make_app, when the test wants it
//     auto& app = make_app({.tester = true});
//     ...
//   }

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/test/fake_environment.hpp"
#include "quobe/test/fake_host.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/test/fake_updater.hpp"
#include "quobe/tracker/app.hpp"
#include "quobe/platform/clock.hpp"
#include "quobe/tracker/runtime.hpp"
#include "quobe/tracker/store.hpp"
#include "quobe/tracker/tracker.hpp"

namespace quobe::test {

class AppTest : public ::testing::Test {
 protected:
  ~AppTest() override {
    // Tasks first: they may still hand work to the host.
    if (runtime_) runtime_->shutdown();
  }

  // The App as setup builds it, with prefs.json written first.
  tracker::App& make_app(const tracker::Prefs& prefs = {}, std::optional<tracker::Auth> auth = {}) {
    std::filesystem::create_directories(folder_);
    if (!tracker::save_prefs(folder_, prefs)) throw std::runtime_error("prefs.json");
    runtime_.emplace(tracker::RuntimeOptions{.task_threads = task_threads_});
    tracker_ = tracker::Tracker::create(
        {.folder = folder_,
         .api = tracker::ApiTarget{"https://quobe.test", tracker::HttpClient{}},
         .log = log_,
         .clock = clock_,
         .executor = runtime_->executor(),
         .status_listener = sink_->status_listener(),
         .auth = std::move(auth),
         .prefs = prefs});
    app_ = tracker::App::create({.host = host_,
                                 .tracker = tracker_,
                                 .opener = opener_,
                                 .env = fake_environment(env_),
                                 .program =
                                     [] {
                                       return tl::expected<std::filesystem::path, std::string>(
                                           "/opt/Quobe App/quobe");
                                     },
                                 .updater = updater_,
                                 .games = tracker::GamesEnvironment{
                                     .steam_roots = {temp_ / "steam"},
                                     .own_digest = std::string(64, 'a'),
                                     .old_digest = std::string(64, 'b'),
                                     .proc_root = temp_ / "proc"}});
    sink_->attach(app_, {.status = [this](tracker::App& app, const tracker::Status& status) {
                    if (status_listener_) status_listener_(app, status);
                  }});
    return *app_;
  }

  // make_app with a hidden main window, as setup makes it.
  tracker::App& start(const tracker::Prefs& prefs = {}) {
    host_->add_window({.label = "main", .page = "index.html", .visible = false});
    return make_app(prefs);
  }

  // The "status" events sent to every page, as payloads.
  std::vector<std::string> status_events() const {
    std::vector<std::string> out;
    for (const auto& e : host_->events()) {
      if (!e.window && e.event == "status") out.push_back(e.payload);
    }
    return out;
  }
  bool main_visible() const { return host_->window("main")->visible; }

  // The messages of tracker.log, without their times.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(folder_ / "tracker.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("  ") + 2));
    return lines;
  }

  TempFolder temp_;
  std::filesystem::path folder_ = temp_ / "app.quobe.tracker";
  std::map<std::string, std::string> env_{{"XDG_CONFIG_HOME", (temp_ / "config").string()},
                                          {"HOSTNAME", "anna-pc"}};
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  std::size_t task_threads_ = 2;  // set before make_app
  std::optional<tracker::Runtime> runtime_;
  std::shared_ptr<tracker::Log> log_ = std::make_shared<tracker::Log>(
      folder_, tracker::Log::default_max_bytes, [clock = clock_] { return clock->wall_now(); });
  std::shared_ptr<FakeHost> host_ = std::make_shared<FakeHost>();
  std::shared_ptr<FakeOpener> opener_ = std::make_shared<FakeOpener>();
  // Offers no update unless a test scripts one.
  std::shared_ptr<quobe::test::FakeUpdater> updater_ = std::make_shared<quobe::test::FakeUpdater>();
  std::shared_ptr<tracker::ShellSink> sink_ = std::make_shared<tracker::ShellSink>();
  // What the Tracker's status pushes do once the App exists; nothing by default.
  std::function<void(tracker::App&, const tracker::Status&)> status_listener_;
  std::shared_ptr<tracker::Tracker> tracker_;
  std::shared_ptr<tracker::App> app_;
};

}  // namespace quobe::test
