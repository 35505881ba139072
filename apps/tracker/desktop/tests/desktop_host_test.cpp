// The Qt host on an offscreen screen, with a web engine that makes plain widgets for pages: what
// it tells the shell of a page that has not subscribed yet, the job popup that has no page, the
// tray icon's events, and the order of setup.

#include "quobe/desktop/desktop_host.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>
#include <QWidget>

#include "quobe/desktop/app_window.hpp"
#include "quobe/desktop/page_bridge.hpp"
#include "quobe/desktop/run.hpp"
#include "quobe/platform/clock.hpp"
#include "quobe/telemetry/records.hpp"
#include "quobe/test/fake_environment.hpp"
#include "quobe/test/fake_host.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/test/web_service.hpp"
#include "quobe/tracker/auth.hpp"
#include "quobe/tracker/job_files.hpp"
#include "quobe/tracker/main_window.hpp"
#include "quobe/tracker/popup.hpp"
#include "quobe/tracker/store.hpp"

// What Qt and the font and display libraries under it keep until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6\nleak:libfontconfig\nleak:libglib\nleak:libdbus\n";
}

namespace quobe::desktop {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

QApplication& qt_application() {
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "quobe_desktop_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// What a test sees of one page: its call to say it has painted, and how often it was told that its
// window is on the screen.
struct PageLife {
  std::function<void()> paint;
  int told_on_screen = 0;
  std::vector<std::string> scripts;  // the program's own, run in the page
};
using PageLives = std::map<std::string, std::shared_ptr<PageLife>, std::less<>>;

// A page as a plain widget: it loads nothing and subscribes to nothing by itself, and paints when
// the test says so.
class WidgetView final : public PageView {
 public:
  WidgetView(QWidget* window, QObject* bridge, std::shared_ptr<PageLife> life)
      : widget_(new QWidget(window)), life_(std::move(life)) {
    if (bridge != nullptr) bridge->setParent(widget_);
  }
  ~WidgetView() override { delete widget_.data(); }
  QWidget* widget() override { return widget_; }
  void run_script(const QString& script) override { life_->scripts.push_back(script.toStdString()); }
  void when_painted(std::function<void()> painted) override { life_->paint = std::move(painted); }
  void shown_on_screen() override { ++life_->told_on_screen; }
  void set_opaque(bool) override {}

 private:
  QPointer<QWidget> widget_;
  std::shared_ptr<PageLife> life_;
};

class WidgetEngine final : public WebEngine {
 public:
  explicit WidgetEngine(std::shared_ptr<PageLives> lives) : lives_(std::move(lives)) {}
  std::unique_ptr<PageView> make_view(QWidget* window, const PageSpec& spec) override {
    auto life = std::make_shared<PageLife>();
    (*lives_)[spec.label] = life;
    return std::make_unique<WidgetView>(window, spec.bridge, life);
  }

 private:
  std::shared_ptr<PageLives> lives_;
};

DesktopHostOptions widget_pages(std::shared_ptr<PageLives> lives = std::make_shared<PageLives>()) {
  return {.make_web_engine = [lives] {
    return tl::expected<std::unique_ptr<WebEngine>, std::string>(std::make_unique<WidgetEngine>(lives));
  }};
}

// Whether Qt has the window's native window shown: mapped, on a real display.
bool on_screen(const QWidget& window) {
  return window.windowHandle() != nullptr && window.windowHandle()->isVisible();
}

class DesktopHostTest : public ::testing::Test {
 protected:
  DesktopHostTest() { qt_application(); }
  ~DesktopHostTest() override {
    // Tasks that wait for the main thread are let go first.
    if (host_) host_->shut_down();
    running_.reset();
    runtime_.shutdown();
  }

  tracker::App& start(DesktopHostOptions options) {
    host_ = std::make_shared<DesktopHost>(std::move(options));
    host_->create_main_window(config::main_window());
    fs::create_directories(folder_);
    tracker_ = tracker::Tracker::create(
        {.folder = folder_, .log = log_, .clock = clock_, .executor = runtime_.executor()});
    app_ = tracker::App::create(
        {.host = host_, .tracker = tracker_, .opener = std::make_shared<test::FakeOpener>()});
    host_->attach(app_);
    return *app_;
  }

  // Runs the event loop until `done` holds; false if it still does not after ten seconds.
  static bool process_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
  }

  test::TempFolder temp_;
  fs::path folder_ = temp_ / "app.quobe.tracker";
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  std::shared_ptr<tracker::Log> log_ = std::make_shared<tracker::Log>(folder_);
  tracker::Runtime runtime_{tracker::RuntimeOptions{.task_threads = 1}};
  std::shared_ptr<DesktopHost> host_;
  std::shared_ptr<tracker::Tracker> tracker_;
  std::shared_ptr<tracker::App> app_;
  std::unique_ptr<Running> running_;
};

// The main page subscribes to "tray-notice" only once it has its first status: a close before that
// finds no page to ask, and goes to the tray as if the notice had been answered.
TEST_F(DesktopHostTest, ACloseBeforeThePageListensGoesToTheTray) {
  struct Case {
    const char* what;
    bool listening;
    bool open_after;  // the window, after the first close
  };
  for (const Case& c : {Case{"the page listens: it shows the notice", true, true},
                        Case{"the page is still loading", false, false}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    tracker::App& app = start(widget_pages());
    tracker::show_main_window(app);
    AppWindow* main = host_->window(tracker::main_window_label);
    ASSERT_NE(main->bridge(), nullptr);
    std::vector<std::string> events;
    QObject::connect(main->bridge(), qOverload<const QString&, const QString&>(&PageBridge::event),
                     [&events](const QString& name, const QString&) { events.push_back(name.toStdString()); });
    if (c.listening) main->bridge()->listen("tray-notice");

    main->close();
    EXPECT_EQ(main->isVisible(), c.open_after);
    EXPECT_EQ(events, c.listening ? std::vector<std::string>{"tray-notice"} : std::vector<std::string>{});
    EXPECT_EQ(tracker::load_prefs(folder_).tray_notice_seen, !c.open_after);
    EXPECT_EQ(app.shell.notice_pending.load(), c.open_after);
    host_->shut_down();
  }
}

// A window shown minimised makes its page only once it is restored, by the player (the window
// manager) or by the shell; like any window shown with a new page, it comes on the screen once that
// page has painted, not empty before.
TEST_F(DesktopHostTest, AMinimisedWindowMakesItsPageWhenItIsOpened) {
  for (bool by_the_shell : {false, true}) {
    SCOPED_TRACE(by_the_shell ? "by the shell" : "by the window manager");
    auto lives = std::make_shared<PageLives>();
    tracker::App& app = start(widget_pages(lives));
    AppWindow* main = host_->window(tracker::main_window_label);
    tracker::minimize_main_window(app);
    EXPECT_EQ(host_->window_minimized(tracker::main_window_label), true);
    EXPECT_FALSE(main->has_web_view());
    if (!by_the_shell) {
      main->setWindowState(Qt::WindowNoState);
    } else {
      tracker::show_main_window(app);
    }
    EXPECT_TRUE(process_until([&] { return main->has_web_view(); }));
    EXPECT_EQ(host_->window_minimized(tracker::main_window_label), false);
    EXPECT_EQ(host_->window_visible(tracker::main_window_label), true);
    EXPECT_FALSE(on_screen(*main)) << "empty until its page has painted";

    PageLife& page = *lives->at(std::string(tracker::main_window_label));
    ASSERT_TRUE(page.paint);
    page.paint();
    EXPECT_TRUE(on_screen(*main));
    EXPECT_EQ(page.told_on_screen, 1);
    EXPECT_EQ(host_->window_minimized(tracker::main_window_label), false);
    host_->shut_down();
  }
}

// A window is on the screen only once its page has painted, or after the wait for a page that does
// not: the shell takes it for shown all along, and the page is told once when it is on the screen.
TEST_F(DesktopHostTest, AWindowComesOnTheScreenOnceItsPageHasPainted) {
  struct Case {
    const char* what;
    bool paints;
    bool hidden_meanwhile;  // by the shell, before the page painted; then shown again
  };
  for (const Case& c : {Case{"the page paints", true, false}, Case{"the page never paints", false, false},
                        Case{"hidden before the page painted", true, true}}) {
    SCOPED_TRACE(c.what);
    auto lives = std::make_shared<PageLives>();
    DesktopHostOptions options = widget_pages(lives);
    options.paint_wait = c.paints ? std::chrono::milliseconds(std::chrono::hours(1)) : 50ms;
    tracker::App& app = start(std::move(options));
    tracker::show_main_window(app);
    AppWindow* main = host_->window(tracker::main_window_label);
    PageLife& page = *lives->at(std::string(tracker::main_window_label));
    QCoreApplication::processEvents();
    EXPECT_EQ(host_->window_visible(tracker::main_window_label), true);
    EXPECT_FALSE(on_screen(*main));
    EXPECT_EQ(page.told_on_screen, 0);
    if (c.hidden_meanwhile) {
      ASSERT_TRUE(host_->hide_window(tracker::main_window_label));
    }

    if (c.paints) {
      ASSERT_TRUE(page.paint);
      page.paint();
    } else {
      EXPECT_TRUE(process_until([&] { return !main->waits_for_paint(); }));
    }
    if (c.hidden_meanwhile) {
      EXPECT_FALSE(on_screen(*main));
      EXPECT_EQ(page.told_on_screen, 0);
      tracker::show_main_window(app);
    }
    EXPECT_TRUE(on_screen(*main));
    EXPECT_EQ(page.told_on_screen, 1);
    // Hidden to the tray and opened again: on the screen at once, nothing more to tell.
    ASSERT_TRUE(host_->hide_window(tracker::main_window_label));
    tracker::show_main_window(app);
    EXPECT_TRUE(on_screen(*main));
    EXPECT_EQ(page.told_on_screen, 1);
    host_->shut_down();
  }
}

// Without the web engine the popup window holds a line of text and no page to count its time or
// to close it: it closes by a click, and by itself after the page's time, and the notice goes with
// it as when the page closes it.
TEST_F(DesktopHostTest, APopupWithoutAPageClosesByAClickAndAfterItsTime) {
  struct Case {
    const char* what;
    std::chrono::milliseconds time;
    bool click;
  };
  for (const Case& c : {Case{"a click", std::chrono::hours(1), true}, Case{"its time", 0ms, false}}) {
    SCOPED_TRACE(c.what);
    DesktopHostOptions options{
        .make_web_engine = [] { return tl::expected<std::unique_ptr<WebEngine>, std::string>(tl::unexpected(std::string("no web engine"))); },
        .popup_time = c.time};
    tracker::App& app = start(std::move(options));
    tracker::show_popup(app, {.status = "delivered", .job_id = "j-1", .from = "Berlin", .to = "Praha"});
    QPointer<AppWindow> popup = host_->window(tracker::popup_label);
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_FALSE(popup->has_web_view());
    if (c.click) {
      QCoreApplication::processEvents();
      ASSERT_TRUE(popup) << "not before its time";
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), popup->mapToGlobal(QPointF(20, 20)),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 20), popup->mapToGlobal(QPointF(20, 20)),
                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(popup, &press);
      QApplication::sendEvent(popup, &release);
    }
    EXPECT_TRUE(process_until([&] { return popup.isNull(); }));
    EXPECT_EQ(host_->window(tracker::popup_label), nullptr);
    EXPECT_EQ(tracker::popup_notice(app), "null");
    host_->shut_down();
  }
}

// The popup's page holds while the pointer rests on its card, and its web view may miss the pointer
// going: the window tells the page when the pointer has left it, from Qt's leave (also when another
// program takes the pointer where it is) or, should Qt not say, from a look at the pointer.
TEST_F(DesktopHostTest, ThePopupTellsItsPageWhenThePointerHasLeft) {
  struct Case {
    const char* what;
    QPoint pointer_after;  // in the window's own coordinates
    bool leave_event;
  };
  const std::string left = "window.dispatchEvent(new Event('quobe-pointer-left'))";
  for (const Case& c : {Case{"Qt says the pointer left", {-40, 300}, true},
                        Case{"the pointer jumped away unseen", {-40, 300}, false},
                        Case{"another program took the pointer where it is", {100, 50}, true}}) {
    SCOPED_TRACE(c.what);
    auto lives = std::make_shared<PageLives>();
    DesktopHostOptions options = widget_pages(lives);
    options.pointer_check = 5ms;
    tracker::App& app = start(std::move(options));
    tracker::show_popup(app, {.status = "delivered", .job_id = "j-1", .from = "Berlin", .to = "Praha"});
    AppWindow* popup = host_->window(tracker::popup_label);
    ASSERT_NE(popup, nullptr);
    PageLife& page = *lives->at(std::string(tracker::popup_label));
    ASSERT_TRUE(page.paint);
    page.paint();
    auto told = [&] { return std::count(page.scripts.begin(), page.scripts.end(), left); };

    const QPoint on_card(100, 50);
    QCursor::setPos(popup->mapToGlobal(on_card));
    QEnterEvent enter(on_card, on_card, popup->mapToGlobal(QPointF(on_card)));
    QApplication::sendEvent(popup, &enter);
    QCoreApplication::processEvents();
    EXPECT_EQ(told(), 0) << "the pointer rests on the card";
    QCursor::setPos(popup->mapToGlobal(c.pointer_after));
    if (c.leave_event) {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(popup, &leave);
      EXPECT_EQ(told(), 1) << "at once";
    }
    EXPECT_TRUE(process_until([&] { return told() > 0; }));
    EXPECT_EQ(told(), 1);
    host_->shut_down();
  }
}

// Qt reports the X11 tray's icon through its window's own mouse events (a press, a release, a double
// click), and a StatusNotifierItem host's only as an activation.
TEST_F(DesktopHostTest, TrayIconEventsSayWhatQtCanTell) {
  qt_application();
  using tracker::MouseButton;
  using tracker::TrayIconEvent;
  const QPointF at(1261, 5);
  const tracker::PhysicalPoint physical{1261, 5};  // the offscreen screen's scale is 1
  struct Embedded {
    QEvent::Type type;
    Qt::MouseButton button;
    std::optional<TrayIconEvent> expected;
  };
  const Embedded embedded[] = {
      {QEvent::MouseButtonPress, Qt::LeftButton, TrayIconEvent{true, MouseButton::left, false, physical}},
      {QEvent::MouseButtonRelease, Qt::LeftButton, TrayIconEvent{true, MouseButton::left, true, physical}},
      {QEvent::MouseButtonDblClick, Qt::LeftButton, TrayIconEvent{false, MouseButton::left, false, physical}},
      {QEvent::MouseButtonRelease, Qt::RightButton, TrayIconEvent{true, MouseButton::right, true, physical}},
      {QEvent::MouseButtonRelease, Qt::MiddleButton, TrayIconEvent{true, MouseButton::middle, true, physical}},
      {QEvent::MouseButtonRelease, Qt::BackButton, std::nullopt},
  };
  for (const Embedded& e : embedded) {
    const QMouseEvent event(e.type, QPointF(3, 3), at, e.button, Qt::NoButton, Qt::NoModifier);
    const auto got = embedded_tray_icon_event(event);
    ASSERT_EQ(got.has_value(), e.expected.has_value()) << e.type << " " << e.button;
    if (!got) continue;
    EXPECT_EQ(got->click, e.expected->click) << e.type << " " << e.button;
    EXPECT_EQ(got->button, e.expected->button) << e.type << " " << e.button;
    EXPECT_EQ(got->button_up, e.expected->button_up) << e.type << " " << e.button;
    EXPECT_EQ(got->position, e.expected->position) << e.type << " " << e.button;
  }

  struct Activated {
    QSystemTrayIcon::ActivationReason reason;
    std::optional<TrayIconEvent> expected;
  };
  const tracker::PhysicalPoint pointer{640, 12};
  const Activated activated[] = {
      {QSystemTrayIcon::Trigger, TrayIconEvent{true, MouseButton::left, true, pointer}},
      {QSystemTrayIcon::DoubleClick, TrayIconEvent{false, MouseButton::left, true, pointer}},
      {QSystemTrayIcon::Context, TrayIconEvent{true, MouseButton::right, true, pointer}},
      {QSystemTrayIcon::MiddleClick, TrayIconEvent{true, MouseButton::middle, true, pointer}},
      {QSystemTrayIcon::Unknown, std::nullopt},
  };
  for (const Activated& a : activated) {
    const auto got = activated_tray_icon_event(a.reason, pointer);
    ASSERT_EQ(got.has_value(), a.expected.has_value()) << a.reason;
    if (!got) continue;
    EXPECT_EQ(got->click, a.expected->click) << a.reason;
    EXPECT_EQ(got->button, a.expected->button) << a.reason;
    EXPECT_EQ(got->button_up, a.expected->button_up) << a.reason;
    EXPECT_EQ(got->position, pointer) << a.reason;
  }
}

// The test's manual clock, but the start is held where the core makes its telemetry reader (the
// only reading of the boot clock on the setup's thread, after the upload loop has been spawned)
// until `done` holds, with the event loop turning meanwhile: what the background work hands the
// shell then comes while the start is still under way. Sleeps go to the manual clock.
class ClockHoldingTheStart final : public platform::Clock {
 public:
  ClockHoldingTheStart(std::shared_ptr<platform::ManualClock> inner, std::function<bool()> done)
      : inner_(std::move(inner)), done_(std::move(done)) {}

  platform::MonoTime now() const override { return inner_->now(); }
  platform::WallTime wall_now() const override { return inner_->wall_now(); }
  platform::BootTime boot_now() const override {
    if (std::this_thread::get_id() == setup_thread_ && !held_.exchange(true)) {
      const auto give_up = std::chrono::steady_clock::now() + 30s;
      while (!done_() && std::chrono::steady_clock::now() < give_up) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      }
      done_while_held_ = done_();
    }
    return inner_->boot_now();
  }

  bool held() const { return held_; }
  bool done_while_held() const { return done_while_held_; }

 protected:
  asio::awaitable<void> wait_until(platform::MonoTime deadline) override { co_await inner_->sleep_until(deadline); }
  void block_thread_until(platform::MonoTime deadline) override { inner_->block_until(deadline); }

 private:
  std::shared_ptr<platform::ManualClock> inner_;
  std::function<bool()> done_;
  std::thread::id setup_thread_ = std::this_thread::get_id();
  mutable std::atomic<bool> held_{false};
  mutable std::atomic<bool> done_while_held_{false};
};

// Setup builds every state, the listeners, the tray and the windows before any background work: a
// job that the first upload run sends at start, and the service accepts at once, gets its popup,
// even when the popup comes while the start is still under way (with the shell's sink attached
// after the core's start, it would be dropped).
TEST_F(DesktopHostTest, SetupStartsTheWorkOnceTheShellStands) {
  qt_application();
  quobe::test::WebService service;
  service.set_reply("POST", "/api/v1/tracker/jobs",
                    quobe::test::ScriptedReply(201, R"({"id":"job-7","status":"verified","flag_reasons":[]})"));
  fs::create_directories(folder_);
  ASSERT_TRUE(tracker::save_auth(folder_, tracker::Auth{.token = "t-1", .driver_name = "Ana"}).has_value());
  telemetry::JobUpload job;
  job.client_job_id = "c-1";
  job.started_at = "2025-12-31T20:00:00.000Z";
  job.finished_at = "2025-12-31T21:00:00.000Z";
  job.job.job = {"Berlin", "Praha", "Posped", "Kaarfor", "Steel", 18400, 352, 12840,
                 telemetry::JobKind::cargo, std::nullopt};
  ASSERT_TRUE(tracker::save_queue(folder_, {job}).has_value());

  host_ = std::make_shared<DesktopHost>(widget_pages());
  host_->create_main_window(config::main_window());
  const auto clock = std::make_shared<ClockHoldingTheStart>(
      clock_, [this] { return host_->window(tracker::popup_label) != nullptr; });
  const std::vector<std::string> arguments{"--autostart"};
  auto running = setup_app(host_, arguments,
                           {.env = test::fake_environment(std::map<std::string, std::string>{
                                {"XDG_DATA_HOME", temp_.path().string()}, {"QUOBE_API_URL", service.base()}}),
                            .telemetry_shm = "/quobe-desktop-test-no-game",
                            .clock = clock,
                            .task_threads = 1});
  ASSERT_TRUE(running) << running.error();
  running_ = *std::move(running);
  ASSERT_TRUE(clock->held()) << "the start no longer makes the telemetry reader on the setup's thread: hold it elsewhere";
  EXPECT_TRUE(clock->done_while_held()) << "the popup of the upload run at start was lost";
  // Started at login on a screen without a tray: the window stands in for the icon, minimised,
  // and makes no page until the player opens it.
  AppWindow* main = host_->window(tracker::main_window_label);
  EXPECT_TRUE(main->isVisible() && main->isMinimized());
  EXPECT_FALSE(main->has_web_view());
  EXPECT_FALSE(running_->app->tray.available);

  ASSERT_TRUE(process_until([&] { return host_->window(tracker::popup_label) != nullptr; }));
  EXPECT_NE(tracker::popup_notice(*running_->app).find(R"("job_id":"job-7")"), std::string::npos);
  EXPECT_EQ(tracker::status_snapshot(running_->app->tracker()).queued, 0u);
}

}  // namespace
}  // namespace quobe::desktop
