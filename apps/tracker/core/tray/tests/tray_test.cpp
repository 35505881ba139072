// The tray against the fake host: the status listener, the status event while a page is shown, and
// the icon's and menu's events.

#include <cctype>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/test/app_fixture.hpp"
#include "quobe/tracker/status_payload.hpp"
#include "quobe/tracker/tray.hpp"
#include "quobe/tracker/tray_panel.hpp"

namespace quobe::tracker {
namespace {


const Status waiting{.linked = true};
const Status running{.linked = true, .game = telemetry::Game::ets2};

class TrayTest : public quobe::test::AppTest {
 protected:
  // Calls refresh_tray from a thread of its own, as the tracking task would, with the status
  // numbered as a copy taken now; returns that copy.
  Status push_from_worker(App& app, Status status) {
    status.sequence = status_snapshot(app.tracker()).sequence;
    std::thread([&] { refresh_tray(app, status); }).join();
    return status;
  }
};

TEST_F(TrayTest, TheStatusListenerUpdatesTheTrayOnlyWhenTheTextChanges) {
  App& app = start();
  push_from_worker(app, running);
  EXPECT_EQ(host_->tray_status_changes(), 0u) << "no tray before setup built it";

  EXPECT_EQ(start_tray(app), "Not linked to an account");
  push_from_worker(app, running);
  push_from_worker(app, running);
  EXPECT_EQ(host_->tray_status(), "ETS2 is running, no job yet");
  EXPECT_EQ(host_->tray_tooltip(), "Quobe: ETS2 is running, no job yet");
  EXPECT_EQ(host_->tray_status_changes(), 1u);
  push_from_worker(app, waiting);
  EXPECT_EQ(host_->tray_status(), "Waiting for the game");
  EXPECT_EQ(host_->tray_status_changes(), 2u);
  EXPECT_EQ(host_->off_main_thread_calls(), 0u);
}

// The event goes to the pages while the main window is shown or the tray panel is visible, and
// only then; the same text twice still sends it.
TEST_F(TrayTest, TheStatusEventGoesOutOnlyWhileAPageIsShown) {
  App& app = start();
  start_tray(app);
  push_from_worker(app, running);
  EXPECT_TRUE(status_events().empty()) << "main hidden, no tray panel";

  app.shell.shown = true;
  const Status first = push_from_worker(app, running);
  const Status second = push_from_worker(app, running);
  EXPECT_EQ(status_events(), (std::vector<std::string>{serialize_status(first), serialize_status(second)}));

  app.shell.shown = false;
  host_->add_window({.label = "tray", .visible = false});
  push_from_worker(app, waiting);
  EXPECT_EQ(status_events().size(), 2u) << "the tray panel is hidden";
  host_->run_on_main([&] { (void)host_->show_window("tray"); });
  push_from_worker(app, waiting);
  EXPECT_EQ(status_events().size(), 3u);
  host_->fail("window_visible");
  push_from_worker(app, waiting);
  EXPECT_EQ(status_events().size(), 3u) << "a failed visibility query counts as hidden";
  EXPECT_EQ(host_->off_main_thread_calls(), 0u);
}

// Copies taken by different tasks can reach the main thread out of order: the later state stays,
// in the tray and in the pages.
TEST_F(TrayTest, AnOlderStatusThatArrivesLateIsDropped) {
  App& app = start();
  start_tray(app);
  app.shell.shown = true;
  Status older = running;
  older.sequence = status_snapshot(app.tracker()).sequence;
  Status newer = waiting;
  newer.sequence = status_snapshot(app.tracker()).sequence;

  std::thread([&] { refresh_tray(app, newer); }).join();
  std::thread([&] { refresh_tray(app, older); }).join();
  EXPECT_EQ(host_->tray_status(), "Waiting for the game");
  EXPECT_EQ(status_events(), (std::vector<std::string>{serialize_status(newer)}));

}

TEST_F(TrayTest, TheMenuOpensQuitsAndIgnoresTheStatusLine) {
  App& app = start();
  host_->run_on_main([&] { on_tray_menu_event(app, "status"); });
  EXPECT_FALSE(main_visible());
  EXPECT_FALSE(host_->quit_code());
  host_->run_on_main([&] { on_tray_menu_event(app, "open"); });
  EXPECT_TRUE(main_visible());
  host_->run_on_main([&] { on_tray_menu_event(app, "quit"); });
  EXPECT_EQ(host_->quit_code(), 0);
}

// Only a released left click toggles the panel. With one task thread the tasks run in the order
// they were started, so once a task started last has run, every toggle the events started has.
TEST_F(TrayTest, OnlyAReleasedLeftClickTogglesThePanel) {
  task_threads_ = 1;
  App& app = start();
  host_->set_primary_monitor(Monitor{.bounds = {0, 0, 1920, 1080}, .work_area = {0, 0, 1920, 1040}});
  on_tray_icon_event(app, {.click = true, .button = MouseButton::right, .button_up = true, .position = {1, 1}});
  on_tray_icon_event(app, {.click = true, .button = MouseButton::left, .button_up = false, .position = {2, 2}});
  on_tray_icon_event(app, {.click = false, .button = MouseButton::left, .button_up = true, .position = {3, 3}});
  const PhysicalPoint at{1700, 1060};
  on_tray_icon_event(app, {.click = true, .button = MouseButton::left, .button_up = true, .position = at});
  std::promise<void> idle;
  spawn(app.executor(), [&idle]() -> asio::awaitable<void> {
    idle.set_value();
    co_return;
  });
  idle.get_future().wait();
  EXPECT_EQ(host_->windows_created("tray"), 1u);
  EXPECT_TRUE(host_->window("tray")->visible);
  EXPECT_EQ(app.tray_panel.anchor.with([](auto& a) { return a; }), at);
}

}  // namespace
}  // namespace quobe::tracker
