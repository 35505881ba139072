// The main window against the fake host: show and hide, close-to-tray step by step, the window
// standing in for a missing tray, and the second launch.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/test/app_fixture.hpp"
#include "quobe/tracker/main_window.hpp"
#include "quobe/tracker/status_payload.hpp"

namespace quobe::tracker {
namespace {

namespace fs = std::filesystem;
using quobe::test::EmittedEvent;
using quobe::test::FakeHost;

class MainWindowTest : public quobe::test::AppTest {
 protected:
  // "tray-notice" events; each must go to "main" alone, without data.
  std::size_t notices() const {
    std::size_t count = 0;
    for (const auto& e : host_->events()) {
      if (e.event != "tray-notice") continue;
      EXPECT_EQ(e, (EmittedEvent{"main", "tray-notice", "null"}));
      ++count;
    }
    return count;
  }
  bool notice_stored() const { return load_prefs(folder_).tray_notice_seen; }
};

// Showing restores, shows and focuses, in this order, and sends one status event even when
// nothing changed.
TEST_F(MainWindowTest, ShowingTheMainWindowRestoresItAndPushesTheStatusOnce) {
  App& app = start();
  host_->set_minimized("main", true);
  show_main_window(app);
  EXPECT_TRUE(app.shell.shown);
  const auto window = host_->window("main");
  EXPECT_TRUE(window->visible && window->focused && !window->minimized);
  // The status push runs as a task of its own and may already have emitted: look at the window's
  // steps in the order they came, whatever came between.
  std::vector<std::string> steps;
  for (const auto& call : host_->calls()) {
    if (call.ends_with("_window main") && !call.starts_with("window_")) steps.push_back(call);
  }
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
            (std::vector<std::string>{"unminimize_window main", "show_window main", "focus_window main"}));
  ASSERT_TRUE(host_->wait_until([&](const FakeHost&) { return !status_events().empty(); }));
  // The push is the tracker's state under the number its copy was given, below any taken later.
  Status now = status_snapshot(*tracker_);
  const std::string pushed = status_events().front();
  const std::size_t number = pushed.rfind(R"("sequence":)");
  ASSERT_NE(number, std::string::npos) << pushed;
  now.sequence = std::stoull(pushed.substr(number + std::string_view(R"("sequence":)").size()));
  EXPECT_LT(now.sequence, status_snapshot(*tracker_).sequence);
  EXPECT_EQ(status_events(), std::vector<std::string>{serialize_status(now)});

  hide_main_window(app);
  EXPECT_FALSE(app.shell.shown);
  EXPECT_FALSE(main_visible());
  EXPECT_EQ(host_->off_main_thread_calls(), 0u);
}

TEST_F(MainWindowTest, WithoutAMainWindowShowingDoesNothing) {
  App& app = make_app();
  host_->fail("focus_window");
  show_main_window(app);
  EXPECT_FALSE(app.shell.shown);
  hide_main_window(app);
  EXPECT_EQ(host_->calls(), (std::vector<std::string>{"window_exists main", "window_exists main"}));
}

TEST_F(MainWindowTest, AFailedWindowStepIsDroppedAndTheNextStillRuns) {
  App& app = start();
  host_->fail("unminimize_window");
  host_->fail("show_window");
  show_main_window(app);
  EXPECT_TRUE(host_->window("main")->focused);
  EXPECT_TRUE(app.shell.shown);
}

// Close-to-tray, step by step from the player's side.
enum class Step { close, keep_open, hide_to_tray };

struct CloseCase {
  const char* name;
  Prefs prefs;
  std::vector<Step> steps;
  bool notice_fails = false;   // "tray-notice" cannot be sent
  bool prefs_blocked = false;  // prefs.json cannot be written
  std::size_t notices;         // "tray-notice" events to "main"
  bool visible;                // the main window at the end
  bool stored;                 // tray_notice_seen in prefs.json at the end
  bool answered;               // notice_seen at the end
};

class CloseToMainWindowTest : public MainWindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseToMainWindowTest, FollowsThePlayersAnswers) {
  const CloseCase& c = GetParam();
  App& app = start(c.prefs);
  show_main_window(app);
  if (c.notice_fails) host_->fail("emit_event_to");
  if (c.prefs_blocked) fs::create_directories(folder_ / "prefs.tmp" / "in-the-way");
  for (Step step : c.steps) {
    switch (step) {
      case Step::close:
        EXPECT_EQ(host_->call_on_main([&] { return on_window_event(app, "main", WindowEvent::close_requested); }),
                  std::optional(true));
        break;
      case Step::keep_open: host_->run_on_main([&] { keep_open(app); }); break;
      case Step::hide_to_tray: host_->run_on_main([&] { hide_to_tray(app); }); break;
    }
  }
  EXPECT_EQ(notices(), c.notices);
  EXPECT_EQ(main_visible(), c.visible);
  EXPECT_EQ(app.shell.shown.load(), c.visible);
  EXPECT_EQ(notice_stored(), c.stored);
  EXPECT_EQ(app.shell.notice_seen.load(), c.answered);
  EXPECT_FALSE(app.shell.notice_pending && c.answered);
  if (c.stored) {
    Prefs kept = c.prefs;
    kept.tray_notice_seen = true;
    EXPECT_EQ(load_prefs(folder_), kept) << "the other preferences stay as they were";
  }
}

const Prefs others{.quiet_jobs = true, .quiet_discord = false, .tester = true, .testing_copy = false};
using enum Step;

INSTANTIATE_TEST_SUITE_P(
    MainWindow, CloseToMainWindowTest,
    ::testing::Values(
        CloseCase{"first close asks", {}, {close}, false, false, 1, true, false, false},
        CloseCase{"second close hides", others, {close, close}, false, false, 1, false, true, true},
        CloseCase{"dismissed, then asked again", {}, {close, keep_open, close}, false, false, 2, true,
                  false, false},
        CloseCase{"close to tray", others, {close, hide_to_tray}, false, false, 1, false, true, true},
        CloseCase{"close to tray without a close", {}, {hide_to_tray}, false, false, 0, false, true,
                  true},
        CloseCase{"answered before: a close hides", {.tray_notice_seen = true}, {close}, false, false,
                  0, false, true, true},
        CloseCase{"answered in this run: later closes hide", {}, {close, hide_to_tray, close, close},
                  false, false, 1, false, true, true},
        CloseCase{"a notice that cannot be sent counts as the answer", {}, {close}, true, false, 0,
                  false, true, true},
        CloseCase{"an unwritable prefs.json still hides, and the notice stays away", {},
                  {close, hide_to_tray, close}, false, true, 1, false, false, true}),
    [](const auto& param_info) {
      std::string name = param_info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// A desktop without a tray, as at a start at login: the window stands in for the icon, minimised,
// until a tray appears and takes over.
TEST_F(MainWindowTest, WithoutATrayTheMinimisedWindowStandsInForTheIcon) {
  App& app = start();
  const auto minimised = [&] {
    const auto w = host_->window("main");
    return w->visible && w->minimized && !w->focused;
  };
  const auto close = [&] {
    return host_->call_on_main([&] { return on_window_event(app, "main", WindowEvent::close_requested); });
  };
  const auto tray = [&](bool available) { host_->run_on_main([&] { on_tray_availability(app, available); }); };

  tray(false);
  EXPECT_TRUE(minimised());
  EXPECT_TRUE(app.shell.shown) << "its page gets the status once it is opened";
  tray(false);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"No system tray on this desktop: the main window is minimised "
                                                   "instead of hidden"});

  on_second_instance(app, std::vector<std::string>{});
  EXPECT_TRUE(main_visible() && !host_->window("main")->minimized);
  EXPECT_EQ(close(), std::optional(true));
  EXPECT_TRUE(minimised()) << "a close minimises it";
  EXPECT_EQ(notices(), 0u);
  // Should the notice already be on screen when the tray goes, its answer minimises too.
  host_->run_on_main([&] { tracker::hide_to_tray(app); });
  EXPECT_TRUE(minimised());
  EXPECT_TRUE(notice_stored());

  tray(true);
  EXPECT_FALSE(main_visible()) << "the tray takes over from the minimised window";
  EXPECT_FALSE(app.shell.shown);
  EXPECT_EQ(log_lines().back(), "System tray found: Quobe's icon is in it now");
  show_main_window(app);
  EXPECT_EQ(close(), std::optional(true));
  EXPECT_FALSE(main_visible()) << "closed to the tray again";
  EXPECT_EQ(host_->off_main_thread_calls(), 0u);
}

// The tray coming or going never takes away a window the player has open.
TEST_F(MainWindowTest, AnOpenWindowStaysOpenWhateverTheTrayDoes) {
  App& app = start();
  show_main_window(app);
  for (bool available : {false, true, false}) {
    host_->run_on_main([&] { on_tray_availability(app, available); });
    EXPECT_TRUE(main_visible() && !host_->window("main")->minimized) << available;
    EXPECT_TRUE(app.shell.shown) << available;
  }
  EXPECT_EQ(log_lines().size(), 3u);
}

TEST_F(MainWindowTest, OnlyTheMainWindowsCloseIsTurnedIntoTheTray) {
  App& app = start();
  EXPECT_FALSE(on_window_event(app, "popup", WindowEvent::close_requested));
  EXPECT_FALSE(on_window_event(app, "tray", WindowEvent::close_requested));
  EXPECT_FALSE(on_window_event(app, "main", WindowEvent::other));
  EXPECT_EQ(notices(), 0u);
}

TEST_F(MainWindowTest, ASecondLaunchShowsTheWindowUnlessItStartsAtLogin) {
  App& app = start();
  const std::vector<std::string> at_login{"--minimized", "--autostart"};
  on_second_instance(app, at_login);
  EXPECT_FALSE(main_visible());
  const std::vector<std::string> near_miss{"--Autostart", "autostart"};
  on_second_instance(app, near_miss);
  EXPECT_TRUE(main_visible());
  EXPECT_TRUE(app.shell.shown);
}

}  // namespace
}  // namespace quobe::tracker
