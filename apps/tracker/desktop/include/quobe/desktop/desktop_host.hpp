#pragma once
// The desktop framework as the shell sees it (tracker::Host), over Qt: the windows by label, each
// with its web view and page bridge, the monitors, the tray icon and its menu, events to the
// pages and the hand-over of work to the main thread. What the windows, the tray and the pages do
// is the shell's (core/tray, core/tray_panel, core/main_window, core/popup, core/commands): this only
// carries it out and reports back what the player did.
//
// A web view costs a renderer process, so a window gets its web view the first time it is shown:
// a tracker started in the tray runs no renderer until the player opens a window. The web engine
// itself (web_engine.hpp) comes with that first window, which comes on the screen once its page
// has painted: loaded ahead it would hold some 90 MB in a tracker that may never open a window.
// The popup's view goes with its window, which is destroyed when it closes.
//
//   auto host = std::make_shared<DesktopHost>();   // main thread, after the QApplication
//   host->create_main_window(config::main_window());
//   host->show_tray_icon();
//   ... setup: host->attach(app); host->build_tray(text, tooltip); ...
//   qt.exec();
//   host->shut_down();                              // before the tasks are stopped

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <tl/expected.hpp>

#include "quobe/config/config.hpp"
#include "quobe/tracker/app.hpp"
#include "quobe/desktop/web_engine.hpp"
#include "quobe/tracker/host.hpp"
#include "quobe/tracker/tray.hpp"

class QAction;
class QMenu;
class QMouseEvent;
class QTimer;

namespace quobe::desktop {

class AppWindow;

// The application icon at every size the build made, for the windows and the tray.
QIcon application_icon();

// The tray icon's events as the shell takes them (only a released left click toggles the tray
// panel), from what Qt can tell:
// - An X11 tray (XEmbed, as trayer) holds the icon in a window of Qt's own (QSystemTrayIconSys)
//   that gets the real presses, releases and double clicks; Qt emits activated(Trigger) on the
//   press. The host reads that window's mouse events instead: `event` is one of them, and nothing
//   comes of a button the shell has no name for.
// - A StatusNotifierItem host (Qt's D-Bus tray) calls the icon's Activate when it counts a click;
//   Qt reports Trigger with neither the button's state nor the position. It is taken as a released
//   left click at the pointer (`pointer`, physical pixels).
std::optional<tracker::TrayIconEvent> embedded_tray_icon_event(const QMouseEvent& event);
std::optional<tracker::TrayIconEvent> activated_tray_icon_event(QSystemTrayIcon::ActivationReason reason,
                                                                tracker::PhysicalPoint pointer);

struct DesktopHostOptions {
  // Makes the web engine for the first web view. Default: the module beside the running program
  // (web_module.hpp) serving the embedded pages.
  std::function<tl::expected<std::unique_ptr<WebEngine>, std::string>()> make_web_engine{};
  // How long a job popup without a page (no web engine) stays: the page's own time for a job.
  std::chrono::milliseconds popup_time = std::chrono::seconds(8);
  // How long a window waits off the screen for its page to paint before it is shown as it is.
  std::chrono::milliseconds paint_wait = std::chrono::seconds(15);
  // How often the popup looks where the pointer is while it was last seen on it.
  std::chrono::milliseconds pointer_check = std::chrono::milliseconds(250);
};

class DesktopHost final : public tracker::Host {
 public:
  explicit DesktopHost(DesktopHostOptions options = {});
  ~DesktopHost() override;

  // The App whose handlers get the player's actions: window closes, tray clicks, menu choices and
  // the pages' calls. Until then a page call is refused and a close of "main" only cancelled.
  void attach(std::shared_ptr<tracker::App> app);
  std::shared_ptr<tracker::App> app() const;

  // The configured window, created hidden (no web view yet).
  void create_main_window(const config::WindowConfig& window);

  // The tray icon with its menu: "Open Quobe", the status line (disabled), "Quit Quobe". Shown
  // first thing at start, before the tracker has a status: the status line and the tooltip stay
  // empty and the icon's and menu's events go nowhere until setup attaches the App and builds the
  // tray. From then on a tray that appears on the desktop or goes from it is told to the App
  // (tracker::on_tray_availability). A second call does nothing.
  void show_tray_icon();

  // The tray's first status line and tooltip, on the icon that show_tray_icon shows if it has not.
  void build_tray(const std::string& status_text, const std::string& tooltip);

  // The desktop has a tray to show the icon in, as Qt finds it now. On X11 Qt looks afresh at each
  // call; a StatusNotifierItem host (D-Bus) it looks for once, when the program starts.
  static bool tray_available();

  // After the event loop: runs no more handed-over work (each waiting thread is released), then
  // closes every window and the web engine. Main thread.
  void shut_down();

  // For the tests: the window, if it exists.
  AppWindow* window(std::string_view label) const;

  // tracker::Host
  bool window_exists(std::string_view label) override;
  tracker::HostResult create_window(const tracker::WindowOptions& options) override;
  tracker::HostResult show_window(std::string_view label) override;
  tracker::HostResult hide_window(std::string_view label) override;
  tracker::HostResult focus_window(std::string_view label) override;
  tracker::HostResult unminimize_window(std::string_view label) override;
  tracker::HostResult minimize_window(std::string_view label) override;
  tracker::HostResult move_window(std::string_view label, tracker::LogicalPoint position) override;
  tracker::HostResult resize_window(std::string_view label, tracker::LogicalSize inner_size) override;
  tracker::HostValue<bool> window_visible(std::string_view label) override;
  tracker::HostValue<bool> window_minimized(std::string_view label) override;
  tracker::HostValue<tracker::LogicalSize> window_size(std::string_view label) override;
  tracker::HostResult close_window(std::string_view label) override;
  tracker::HostValue<std::optional<tracker::Monitor>> primary_monitor() override;
  tracker::HostValue<std::optional<tracker::Monitor>> monitor_at(tracker::PhysicalPoint point) override;
  tracker::HostResult set_tray_status(std::string_view text) override;
  tracker::HostResult set_tray_tooltip(std::string_view text) override;
  tracker::HostResult set_tray_icon(std::string_view icon_name) override;
  tracker::HostResult emit_event(std::string_view event, std::string_view payload_json) override;
  tracker::HostResult emit_event_to(std::string_view label, std::string_view event,
                                    std::string_view payload_json) override;
  tracker::HostResult dispatch_dom_event(std::string_view label, tracker::DomEvent event) override;
  void quit(int code) override;
  bool is_main_thread() const override;
  bool post(std::function<void()> f) override;

 private:
  friend class AppWindow;

  AppWindow* add_window(const tracker::WindowOptions& options, QSize minimum);
  // From the windows: whether a close must be cancelled, and that a window has gone.
  bool close_requested(const std::string& label);
  void window_closed(const std::string& label);
  // A window that could not get its page: the popup then closes by a click and after its time, as
  // its page would have closed it.
  void page_missing(AppWindow& window);
  // The web engine with the pages' profile, loaded for the first web view; or why it cannot be.
  tl::expected<WebEngine*, std::string> web_engine();
  void run_posted();

  const DesktopHostOptions options_;
  const std::thread::id main_thread_;
  QObject pump_;  // lives on the main thread; handed-over work runs through its queue

  mutable std::mutex app_mutex_;
  std::weak_ptr<tracker::App> app_;

  std::mutex posted_mutex_;
  std::deque<std::function<void()>> posted_;
  bool stopped_ = false;

  std::map<std::string, AppWindow*, std::less<>> windows_;
  std::unique_ptr<WebEngine> web_engine_;

  QSystemTrayIcon* tray_ = nullptr;
  QMenu* tray_menu_ = nullptr;
  QAction* status_item_ = nullptr;
  // Reads the mouse events of the X11 tray's icon window, and sees it come and go with the tray;
  // whether it has seen a mouse event.
  std::unique_ptr<QObject> embedded_icon_events_;
  bool embedded_icon_ = false;
  // Looks at the tray once the change that set it off is through: a tray host that went is gone.
  QTimer* tray_check_ = nullptr;
};

}  // namespace quobe::desktop
