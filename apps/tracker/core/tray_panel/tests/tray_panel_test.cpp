/*
 * Checks the tray panel against the fake host and its fake clock. It covers placement over a table
 * of monitors and anchors, the open, hide and reopen cycle with its 350 ms guard, fallbacks when
 * host queries fail, fitting, and concurrent clicks. The fixture sets the monitors before making
 * the app and calls toggle_tray_panel directly, so each click's effects are checked right after
 * it. Placement runs through call_on_main because place_tray_panel is a main-thread call.
 */
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/test/app_fixture.hpp"
#include "quobe/tracker/tray_panel.hpp"

namespace quobe::tracker {
namespace {

using namespace std::chrono_literals;
using quobe::test::FakeHost;

// A 1920 x 1080 screen with the task bar at the bottom (work area 1920 x 1040), at scale 1.
const Monitor bottom_bar{.name = "A", .bounds = {0, 0, 1920, 1080}, .work_area = {0, 0, 1920, 1040}};
// The same screen with the task bar at the top.
const Monitor top_bar{.name = "A", .bounds = {0, 0, 1920, 1080}, .work_area = {0, 40, 1920, 1040}};
// A second screen right of the first, 2560 x 1440 physical pixels at scale 1.25.
const Monitor scaled{.name = "B", .bounds = {1920, 0, 2560, 1440}, .work_area = {1920, 0, 2560, 1400},
                     .scale = 1.25};

class TrayPanelTest : public quobe::test::AppTest {
 protected:
  // The first monitor becomes the primary one; an empty list leaves the primary unset.
  App& start(std::vector<Monitor> monitors = {bottom_bar}) {
    host_->set_monitors(monitors);
    if (!monitors.empty()) host_->set_primary_monitor(monitors.front());
    return make_app();
  }
  void click(App& app, PhysicalPoint at) { toggle_tray_panel(app, at); }
  std::optional<PhysicalPoint> anchor(App& app) {
    return app.tray_panel.anchor.with([](auto& a) { return a; });
  }
  LogicalPoint place(App& app, double height) {
    return *host_->call_on_main([&] { return place_tray_panel(app, height); });
  }
};

TEST_F(TrayPanelTest, PlacesThePanelBesideTheClick) {
  struct Case {
    const char* name;
    std::vector<Monitor> monitors;  // the first is the primary one
    std::optional<PhysicalPoint> anchor;
    double height;
    LogicalPoint expected;
  };
  // Near the left edge, 10 - 176 is below 8, so x is 8, and y is 1040 - 400 - 8 = 632. On the
  // scaled monitor the work area spans 1536 to 3584 by 0 to 1120 logical and the click is (3200,
  // 1136), giving 3200 - 176 = 3024 and 1120 - 200 - 8 = 912. Off every monitor, the primary's
  // scale turns (1000, 3000) into (800, 2400), and x is raised to 1536 + 8.
  const Case cases[] = {
      {"near the right end of a bottom bar", {bottom_bar}, PhysicalPoint{1900, 1060}, 300, {1560, 732}},
      {"near the left edge", {bottom_bar}, PhysicalPoint{10, 1060}, 400, {8, 632}},
      {"centred under the pointer", {bottom_bar}, PhysicalPoint{960, 1060}, 300, {784, 732}},
      {"a top bar", {top_bar}, PhysicalPoint{960, 10}, 300, {784, 48}},
      {"exactly at the middle counts as the top", {bottom_bar}, PhysicalPoint{960, 520}, 300, {784, 8}},
      // The middle of a work area that starts below the screen's top: 40 + 1040 / 2.
      {"a top bar, just above the middle", {top_bar}, PhysicalPoint{960, 550}, 300, {784, 48}},
      {"a top bar, exactly at the middle", {top_bar}, PhysicalPoint{960, 560}, 300, {784, 48}},
      {"a top bar, just below the middle", {top_bar}, PhysicalPoint{960, 561}, 300, {784, 772}},
      {"no anchor: the primary's bottom right", {bottom_bar}, std::nullopt, 300, {1560, 732}},
      {"a scaled monitor", {bottom_bar, scaled}, PhysicalPoint{4000, 1420}, 200, {3024, 912}},
      {"outside every monitor: the primary's scale", {scaled, bottom_bar}, PhysicalPoint{1000, 3000}, 200,
       {1536 + 8, 912}},
      {"a work area too narrow keeps the left edge in view",
       {Monitor{.bounds = {0, 0, 300, 600}, .work_area = {0, 0, 300, 560}}}, PhysicalPoint{290, 590}, 120,
       {8, 432}},
      {"no monitor at all", {}, PhysicalPoint{100, 100}, 300, {8, 8}},
  };
  // One app serves every case; only the monitors, the primary and the anchor change between them.
  for (const auto& c : cases) {
    host_->set_monitors(c.monitors);
    host_->set_primary_monitor(c.monitors.empty() ? std::nullopt : std::optional(c.monitors.front()));
    App& app = app_ ? *app_ : make_app();
    app.tray_panel.anchor.with([&](auto& a) { a = c.anchor; });
    EXPECT_EQ(place(app, c.height), c.expected) << c.name;
  }
  // With no monitors, monitor_at finds none, and the failing primary query leaves no monitor at
  // all.
  host_->fail("primary_monitor");
  host_->set_monitors({});
  EXPECT_EQ(place(*app_, 300), (LogicalPoint{8, 8})) << "the primary monitor query fails";
}

TEST_F(TrayPanelTest, ClicksOpenHideAndReopenThePanel) {
  App& app = start();
  click(app, {1700, 1060});
  const auto made = host_->window("tray");
  ASSERT_TRUE(made);
  // For the default height, x is 1700 - 176 = 1524 and y is 1040 - 300 - 8 = 732.
  EXPECT_EQ(made->options, (WindowOptions{.label = "tray", .page = "tray.html", .title = "Quobe",
                                          .size = {352, 300}, .position = LogicalPoint{1524, 732},
                                          .resizable = false, .decorations = false, .transparent = true,
                                          .always_on_top = true, .skip_taskbar = true, .shadow = false,
                                          .focus = true, .visible = true}));
  EXPECT_TRUE(host_->dom_events().empty()) << "a new panel's page reads its data itself";

  // The page fitted it to its card meanwhile.
  tray_panel_fit(app, 410);
  // The panel is visible, so this click hides it and notes the hide time without touching the
  // anchor.
  click(app, {100, 1060});
  EXPECT_FALSE(host_->window("tray")->visible);
  EXPECT_EQ(anchor(app), (PhysicalPoint{1700, 1060})) << "a click that hides keeps the anchor";

  // Clicks 100 and 349 ms after the hide do nothing at all.
  for (const auto step : {100ms, 249ms}) {
    clock_->advance(step);
    click(app, {100, 1060});
    EXPECT_FALSE(host_->window("tray")->visible) << step.count();
    EXPECT_EQ(anchor(app), (PhysicalPoint{1700, 1060}));
  }

  clock_->advance(1ms);  // 350 ms after the hide
  click(app, {100, 1060});
  const auto shown = host_->window("tray");
  EXPECT_TRUE(shown->visible && shown->focused);
  // The height of 410 is read back from the window, and with the anchor now at x 100, x is held at
  // 8.
  EXPECT_EQ(shown->size, (LogicalSize{352, 410})) << "it keeps its height";
  EXPECT_EQ(shown->position, (LogicalPoint{8, 1040 - 410 - 8}));
  // Only a panel that is shown again gets the shown event.
  EXPECT_EQ(host_->dom_events(), (std::vector<quobe::test::DispatchedDomEvent>{{"tray", DomEvent::shown}}));
  EXPECT_EQ(host_->windows_created("tray"), 1u);
  EXPECT_EQ(host_->off_main_thread_calls(), 0u);
}

TEST_F(TrayPanelTest, AHideBeforeThePanelExistsGuardsTheNextClick) {
  App& app = start();
  // No window exists yet, but the hide time is still noted.
  hide_tray_panel(app);
  click(app, {1700, 1060});
  EXPECT_FALSE(host_->window("tray"));
  // The guarded click returns before storing its anchor.
  EXPECT_FALSE(anchor(app));
  clock_->advance(349ms);
  click(app, {1700, 1060});
  EXPECT_FALSE(host_->window("tray")) << "349 ms after the hide";
  clock_->advance(1ms);
  click(app, {1700, 1060});
  EXPECT_TRUE(host_->window("tray")) << "350 ms after the hide";
}

TEST_F(TrayPanelTest, AHideAheadOfTheClockCountsAsJustNow) {
  App& app = start();
  // A hide an hour ahead gives zero elapsed time, which is under the guard.
  app.tray_panel.hidden_at.with([&](auto& at) { at = clock_->now() + 1h; });
  click(app, {1700, 1060});
  EXPECT_FALSE(host_->window("tray"));
}

TEST_F(TrayPanelTest, AnUnreadableHeightPlacesThePanelFor300) {
  App& app = start();
  click(app, {1700, 1060});
  tray_panel_fit(app, 500);
  // This click hides the panel, and the second that follows clears the guard.
  click(app, {1700, 1060});
  clock_->advance(1s);
  host_->fail("window_size");
  click(app, {1700, 1060});
  // With the size query failing, placement uses 300 instead of the fitted 500, which would have
  // given y 532.
  EXPECT_EQ(host_->window("tray")->position, (LogicalPoint{1524, 732}));
}

TEST_F(TrayPanelTest, AFailedCreationIsLoggedAndTheNextClickTriesAgain) {
  App& app = start();
  host_->fail("create_window", "no display");
  click(app, {1700, 1060});
  EXPECT_EQ(log_lines(), std::vector<std::string>{"Couldn't open the tray panel: no display"});
  // The anchor was stored before the creation failed.
  EXPECT_EQ(anchor(app), (PhysicalPoint{1700, 1060}));
  host_->succeed("create_window");
  // The failed creation noted no hide, so no guard blocks this retry.
  click(app, {1600, 1060});
  EXPECT_TRUE(host_->window("tray"));
}

TEST_F(TrayPanelTest, FitClampsTheHeightAndKeepsThePanelAgainstItsEdge) {
  App& app = start();
  tray_panel_fit(app, 400);
  EXPECT_FALSE(host_->window("tray")) << "no panel: nothing to fit, nothing made";

  click(app, {1700, 1060});
  struct Case {
    double height;
    double fitted;
  };
  // 50 and 1000 are clamped to 120 and 640, while 333.5 passes unchanged; x stays at 1524 from the
  // anchor.
  for (const Case c : {Case{50, 120}, Case{1000, 640}, Case{333.5, 333.5}}) {
    tray_panel_fit(app, c.height);
    const auto w = host_->window("tray");
    EXPECT_EQ(w->size, (LogicalSize{352, c.fitted})) << c.height;
    EXPECT_EQ(w->position, (LogicalPoint{1524, 1040 - c.fitted - 8})) << c.height;
  }
  const auto calls = host_->calls();
  // The resize comes before the move.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"resize_window tray", "move_window tray"}));
}

// Clicks that come together each toggle once, one after the other: never two windows.
TEST_F(TrayPanelTest, QuickClicksNeverMakeTwoPanels) {
  App& app = start();
  std::vector<std::thread> clicks;
  for (int i = 0; i < 8; ++i) {
    // Each thread keeps the app alive through shared_from_this and waits for its own toggle to
    // finish.
    clicks.emplace_back([&] { block_on(show_tray_panel(app.shared_from_this(), {1700, 1060})); });
  }
  for (auto& t : clicks) t.join();
  EXPECT_EQ(host_->windows_created("tray"), 1u);
  EXPECT_EQ(host_->off_main_thread_calls(), 0u);
}

}  // namespace
}  // namespace quobe::tracker
