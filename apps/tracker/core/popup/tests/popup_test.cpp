#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quobe/json/json.hpp"
#include "quobe/test/app_fixture.hpp"
#include "quobe/tracker/popup.hpp"
#include "quobe/tracker/server_records_json.hpp"

namespace quobe::tracker {
namespace {

using quobe::test::DispatchedDomEvent;

// 1920 x 1040 physical pixels of work area at scale 1.25: 1536 x 832 logical pixels.
const Monitor primary{.name = "A", .bounds = {0, 0, 1920, 1080}, .work_area = {0, 0, 1920, 1040},
                      .scale = 1.25};

PopupNotice notice(std::string job_id = "j-1") {
  return {.status = "delivered", .job_id = std::move(job_id), .from = "Berlin", .to = "Praha",
          .facts = {"352 km", "€ 12 840"}, .summary = "Berlin to Praha: saved as verified"};
}

class PopupTest : public quobe::test::AppTest {
 protected:
  App& start(const Prefs& prefs = {}) {
    host_->set_primary_monitor(primary);
    return make_app(prefs);
  }
  std::optional<PopupNotice> pending(App& app) {
    return app.popup.notice.with([](const std::optional<PopupNotice>& p) { return p; });
  }
};

TEST_F(PopupTest, OpensInTheBottomRightCorner) {
  App& app = start();
  show_popup(app, notice());
  const auto window = host_->window("popup");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->options,
            (WindowOptions{.label = "popup", .page = "popup.html", .title = "Quobe", .size = {392, 220},
                           .position = LogicalPoint{1136, 604}, .resizable = false,
                           .decorations = false, .transparent = true, .always_on_top = true,
                           .skip_taskbar = true, .shadow = false, .focus = false, .focusable = false,
                           .visible = true}));
  EXPECT_FALSE(window->focused);
  EXPECT_EQ(pending(app), notice());
  EXPECT_EQ(host_->off_main_thread_calls(), 0u);
}

// A newer notice replaces the older one and wakes the page, which fits the window itself.
TEST_F(PopupTest, ANoticeForAnOpenPopupWakesItsPage) {
  App& app = start();
  show_popup(app, notice("j-1"));
  show_popup(app, notice("j-2"));
  EXPECT_EQ(pending(app)->job_id, "j-2");
  EXPECT_EQ(host_->dom_events(), (std::vector<DispatchedDomEvent>{{"popup", DomEvent::notice}}));
  EXPECT_EQ(host_->windows_created("popup"), 1u);
  EXPECT_EQ(host_->window("popup")->size, (LogicalSize{392, 220}));
}

TEST_F(PopupTest, JobNotificationsOffLeaveEverythingAsItWas) {
  App& app = start();
  show_popup(app, notice("j-1"));
  ASSERT_TRUE(save_prefs(folder_, {.quiet_jobs = true}));
  show_popup(app, notice("j-2"));
  EXPECT_EQ(pending(app)->job_id, "j-1");
  EXPECT_TRUE(host_->dom_events().empty());
  EXPECT_EQ(popup_notice(app), json::serialize(notice("j-1"), json::Form::compact));
}

TEST_F(PopupTest, WithoutAPrimaryMonitorTheNoticeWaitsWithoutAWindow) {
  for (const bool query_fails : {false, true}) {
    App& app = app_ ? *app_ : make_app();
    host_->set_primary_monitor(std::nullopt);
    if (query_fails) host_->fail("primary_monitor");
    show_popup(app, notice(query_fails ? "j-2" : "j-1"));
    EXPECT_FALSE(host_->window("popup"));
    EXPECT_EQ(pending(app)->job_id, query_fails ? "j-2" : "j-1");
  }
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(PopupTest, AFailedCreationIsLoggedAndTheNoticeKept) {
  App& app = start();
  host_->fail("create_window", "no display");
  show_popup(app, notice());
  EXPECT_EQ(log_lines(), std::vector<std::string>{"Couldn't show the job popup: no display"});
  EXPECT_EQ(pending(app), notice());
}

TEST_F(PopupTest, TheNoticeStaysUntilThePageClosesThePopup) {
  App& app = start();
  EXPECT_EQ(popup_notice(app), "null");
  PopupNotice flagged = notice();
  flagged.status = "flagged";
  flagged.flag = FlagInfo{{"speed", "route"}, "A person looks at it.", std::nullopt};
  show_popup(app, flagged);
  const std::string expected =
      R"({"status":"flagged","job_id":"j-1","from":"Berlin","to":"Praha","facts":["352 km","€ 12 840"],)"
      R"("rank":null,"flag":{"notes":["speed","route"],"next":"A person looks at it.","fix":null},)"
      R"("achievements":[],"summary":"Berlin to Praha: saved as verified"})";
  EXPECT_EQ(popup_notice(app), expected);
  EXPECT_EQ(popup_notice(app), expected);

  popup_close(app);
  EXPECT_EQ(popup_notice(app), "null");
  EXPECT_FALSE(host_->window("popup"));
  popup_close(app);  // no window: the notice is still emptied, nothing else happens
  EXPECT_EQ(host_->windows_created("popup"), 1u);

  show_popup(app, notice("j-3"));
  EXPECT_EQ(host_->windows_created("popup"), 2u);
  EXPECT_EQ(host_->window("popup")->size, (LogicalSize{392, 220}));
}

// A close drops whatever notice waits, read by a page or not, and opens nothing: the next accepted
// job opens the next popup.
TEST_F(PopupTest, ACloseDropsThePendingNoticeAndOpensNothing) {
  App& app = start();
  struct Case {
    const char* what;
    bool window;      // a popup window is open when the close comes
    bool read_newer;  // its page read the newer notice before closing
  };
  for (const Case& c : {Case{"the newer notice came after the page's reading", true, false},
                        Case{"the page read the newer notice", true, true},
                        Case{"no window: the notice waited for a monitor", false, false}}) {
    SCOPED_TRACE(c.what);
    host_->set_primary_monitor(c.window ? std::optional(primary) : std::nullopt);
    const std::size_t created = host_->windows_created("popup");
    show_popup(app, notice("j-1"));
    (void)popup_notice(app);
    show_popup(app, notice("j-2"));
    if (c.read_newer) (void)popup_notice(app);
    host_->set_primary_monitor(primary);

    popup_close(app);
    EXPECT_FALSE(pending(app));
    EXPECT_EQ(popup_notice(app), "null");
    EXPECT_FALSE(host_->window("popup"));
    EXPECT_EQ(host_->windows_created("popup"), created + (c.window ? 1 : 0));
  }
  EXPECT_EQ(host_->off_main_thread_calls(), 0u);
}

// The upload run keeps its notice on its own thread and opens the window on the main thread: the
// page's close of the popup before may come in between and drop that notice. No window opens then
// for a notice that is gone, which would stay on top with nothing to show.
TEST_F(PopupTest, ANoticeDroppedByTheCloseBeforeItsWindowOpensOpensNothing) {
  App& app = start();
  show_popup(app, notice("j-1"));
  // The main thread is busy until the newer notice is kept; then the page's close runs on it.
  ASSERT_TRUE(host_->post([&] {
    ASSERT_TRUE(host_->wait_until([&](const auto&) {
      const auto kept = pending(app);
      return kept && kept->job_id == "j-2";
    }));
    popup_close(app);
  }));
  show_popup(app, notice("j-2"));
  EXPECT_FALSE(host_->window("popup"));
  EXPECT_EQ(host_->windows_created("popup"), 1u);
  EXPECT_FALSE(pending(app));

  // The next accepted job opens its popup as always.
  show_popup(app, notice("j-3"));
  EXPECT_TRUE(host_->window("popup"));
  EXPECT_EQ(host_->windows_created("popup"), 2u);
}

// A popup page that finds no notice would leave its window on top with nothing in it: the window
// closes, and the next notice opens a new one.
TEST_F(PopupTest, APopupPageThatFindsNoNoticeHasItsWindowClosed) {
  App& app = start();
  show_popup(app, notice("j-1"));
  EXPECT_EQ(popup_notice(app), json::serialize(notice("j-1"), json::Form::compact));
  EXPECT_TRUE(host_->window("popup")) << "a notice to show keeps the window";

  app.popup.notice.with([](std::optional<PopupNotice>& pending) { pending.reset(); });
  EXPECT_EQ(popup_notice(app), "null");
  EXPECT_FALSE(host_->window("popup"));

  show_popup(app, notice("j-2"));
  EXPECT_TRUE(host_->window("popup"));
  EXPECT_EQ(host_->windows_created("popup"), 2u);
  EXPECT_EQ(host_->off_main_thread_calls(), 0u);
}

TEST_F(PopupTest, FitGrowsUpwardsFromTheCorner) {
  App& app = start();
  popup_fit(app, 300);
  EXPECT_FALSE(host_->window("popup")) << "nothing to fit, nothing opened";
  show_popup(app, notice());
  struct Case {
    double height;
    LogicalSize size;
    LogicalPoint position;
  };
  for (const Case& c : {Case{40, {392, 80}, {1136, 744}}, Case{900, {392, 600}, {1136, 224}},
                        Case{250, {392, 250}, {1136, 574}}}) {
    popup_fit(app, c.height);
    EXPECT_EQ(host_->window("popup")->size, c.size) << c.height;
    EXPECT_EQ(host_->window("popup")->position, c.position) << c.height;
  }
  host_->set_primary_monitor(std::nullopt);
  popup_fit(app, 400);
  EXPECT_EQ(host_->window("popup")->size, (LogicalSize{392, 250})) << "no monitor: unchanged";
}

// Server texts reach the popup page only as JSON data: the wake-up carries nothing, so a notice
// that looks like script stays text.
TEST_F(PopupTest, ServerTextNeverBecomesScript) {
  App& app = start();
  PopupNotice hostile = notice();
  hostile.from = "'); window.close(); ('";
  hostile.facts = {"</script><script>alert(1)</script>", "\u2028"};
  show_popup(app, notice("j-0"));
  show_popup(app, hostile);
  EXPECT_EQ(host_->dom_events(), (std::vector<DispatchedDomEvent>{{"popup", DomEvent::notice}}));
  for (const std::string& call : host_->calls()) {
    EXPECT_EQ(call.find("window.close"), std::string::npos) << call;
  }
  auto read_back = json::parse<nlohmann::json>(popup_notice(app));
  ASSERT_TRUE(read_back);
  EXPECT_EQ((*read_back)["from"], hostile.from);
  EXPECT_EQ((*read_back)["facts"][0], hostile.facts[0]);
}

// Notices that come together open one window; the others wake it.
TEST_F(PopupTest, NoticesThatComeTogetherOpenOneWindow) {
  App& app = start();
  std::vector<std::thread> uploads;
  for (int i = 0; i < 8; ++i) uploads.emplace_back([&app, i] { show_popup(app, notice("j-" + std::to_string(i))); });
  for (auto& t : uploads) t.join();
  EXPECT_EQ(host_->windows_created("popup"), 1u);
  EXPECT_EQ(host_->dom_events().size(), 7u);
  EXPECT_EQ(host_->off_main_thread_calls(), 0u);
}

}  // namespace
}  // namespace quobe::tracker
