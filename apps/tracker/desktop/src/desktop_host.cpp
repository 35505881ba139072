#include "quobe/desktop/desktop_host.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <fmt/format.h>

#include "quobe/desktop/app_window.hpp"
#include "quobe/desktop/page_bridge.hpp"
#include "quobe/desktop/web_module.hpp"
#include "quobe/platform/programs.hpp"
#include "quobe/tracker/main_window.hpp"
#include "quobe/tracker/popup.hpp"

namespace quobe::desktop {

namespace {

constexpr std::array icon_sizes{16, 24, 32, 48, 64, 256};

QString qt_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

tracker::HostResult no_window(std::string_view label) {
  return tl::unexpected(fmt::format("There is no window {}.", label));
}

tracker::PhysicalRect physical(const QRect& logical, double scale) {
  return {.x = logical.x() * scale,
          .y = logical.y() * scale,
          .width = logical.width() * scale,
          .height = logical.height() * scale};
}

tracker::Monitor monitor_of(const QScreen& screen) {
  const double scale = screen.devicePixelRatio();
  return {.name = screen.name().toStdString(),
          .bounds = physical(screen.geometry(), scale),
          .work_area = physical(screen.availableGeometry(), scale),
          .scale = scale};
}

bool contains(const tracker::PhysicalRect& r, tracker::PhysicalPoint p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// A point on the screen in physical pixels, as the shell places the tray panel by it.
tracker::PhysicalPoint physical_point(QPoint at) {
  const QScreen* screen = QGuiApplication::screenAt(at);
  const double scale = screen != nullptr ? screen->devicePixelRatio() : 1.0;
  return {at.x() * scale, at.y() * scale};
}

std::optional<tracker::MouseButton> button_of(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return tracker::MouseButton::left;
    case Qt::RightButton: return tracker::MouseButton::right;
    case Qt::MiddleButton: return tracker::MouseButton::middle;
    default: return std::nullopt;
  }
}

// Hands the mouse events of the X11 tray's icon window to `deliver`, and tells `came_or_went` when
// that window is shown or hidden. Qt makes it when a tray host takes the icon (at the start, or
// when a tray appears later) and ends it when the host goes; it says so nowhere else. The window
// is Qt's own, known only by its class name; every event of the application passes here, and only
// its are looked at.
class EmbeddedIconEvents final : public QObject {
 public:
  EmbeddedIconEvents(std::function<void(QMouseEvent&)> deliver, std::function<void()> came_or_went)
      : deliver_(std::move(deliver)), came_or_went_(std::move(came_or_went)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
                       event->type() == QEvent::MouseButtonDblClick;
    const bool shown = event->type() == QEvent::Show || event->type() == QEvent::Hide;
    if ((!mouse && !shown) || !watched->isWidgetType() ||
        std::strcmp(watched->metaObject()->className(), "QSystemTrayIconSys") != 0) {
      return false;
    }
    if (mouse) {
      deliver_(static_cast<QMouseEvent&>(*event));
    } else {
      came_or_went_();
    }
    return false;
  }

 private:
  const std::function<void(QMouseEvent&)> deliver_;
  const std::function<void()> came_or_went_;
};

}  // namespace

std::optional<tracker::TrayIconEvent> embedded_tray_icon_event(const QMouseEvent& event) {
  const auto button = button_of(event.button());
  if (!button) return std::nullopt;
  tracker::TrayIconEvent out{.button = *button, .position = physical_point(event.globalPosition().toPoint())};
  switch (event.type()) {
    case QEvent::MouseButtonPress: out.button_up = false; break;
    case QEvent::MouseButtonRelease: break;
    case QEvent::MouseButtonDblClick: out.click = false; out.button_up = false; break;
    default: return std::nullopt;
  }
  return out;
}

std::optional<tracker::TrayIconEvent> activated_tray_icon_event(QSystemTrayIcon::ActivationReason reason,
                                                                tracker::PhysicalPoint pointer) {
  tracker::TrayIconEvent out{.position = pointer};
  switch (reason) {
    case QSystemTrayIcon::Trigger: break;
    case QSystemTrayIcon::DoubleClick: out.click = false; break;
    case QSystemTrayIcon::MiddleClick: out.button = tracker::MouseButton::middle; break;
    case QSystemTrayIcon::Context: out.button = tracker::MouseButton::right; break;
    default: return std::nullopt;
  }
  return out;
}

QIcon application_icon() {
  QIcon icon;
  for (int size : icon_sizes) {
    // Read as the PNG it is: a file added to the icon by name is first offered to every image
    // format plug-in, loading them and their libraries, a good part of the time to the tray icon.
    QImageReader file(QStringLiteral(":/icons/app.quobe.tracker-%1.png").arg(size), "png");
    file.setAutoDetectImageFormat(false);
    icon.addPixmap(QPixmap::fromImage(file.read()));
  }
  return icon;
}

DesktopHost::DesktopHost(DesktopHostOptions options)
    : options_(std::move(options)), main_thread_(std::this_thread::get_id()) {}

DesktopHost::~DesktopHost() { shut_down(); }

void DesktopHost::attach(std::shared_ptr<tracker::App> app) {
  std::lock_guard lock(app_mutex_);
  app_ = app;
}

std::shared_ptr<tracker::App> DesktopHost::app() const {
  std::lock_guard lock(app_mutex_);
  return app_.lock();
}

void DesktopHost::create_main_window(const config::WindowConfig& window) {
  tracker::WindowOptions options{.label = std::string(window.label),
                                 .page = std::string(window.page),
                                 .title = std::string(window.title),
                                 .size = {double(window.width), double(window.height)},
                                 .resizable = window.resizable,
                                 .decorations = window.decorations,
                                 .transparent = window.transparent,
                                 .always_on_top = window.always_on_top,
                                 .skip_taskbar = window.skip_taskbar,
                                 .shadow = window.shadow,
                                 .focus = window.focus,
                                 .focusable = window.focusable,
                                 .visible = false};
  add_window(options, QSize(window.min_width, window.min_height));
}

AppWindow* DesktopHost::add_window(const tracker::WindowOptions& options, QSize minimum) {
  auto* window = new AppWindow(*this, options, minimum);
  windows_.emplace(options.label, window);
  // The popup's countdown stops while the pointer rests on its card.
  if (options.label == tracker::popup_label) window->follow_pointer();
  if (options.visible) {
    window->show();
    if (options.focus) {
      window->raise();
      window->activateWindow();
    }
  }
  return window;
}

void DesktopHost::build_tray(const std::string& status_text, const std::string& tooltip) {
  show_tray_icon();
  status_item_->setText(qt_text(status_text));
  tray_->setToolTip(qt_text(tooltip));
}

void DesktopHost::show_tray_icon() {
  if (tray_ != nullptr) return;
  tray_menu_ = new QMenu();
  QAction* open = tray_menu_->addAction(QStringLiteral("Open Quobe"));
  tray_menu_->addSeparator();
  status_item_ = tray_menu_->addAction(QString());
  status_item_->setEnabled(false);
  tray_menu_->addSeparator();
  QAction* quit_item = tray_menu_->addAction(QStringLiteral("Quit Quobe"));

  auto menu_event = [this](std::string_view id) {
    if (auto app = this->app()) tracker::on_tray_menu_event(*app, id);
  };
  QObject::connect(open, &QAction::triggered, &pump_, [menu_event] { menu_event("open"); });
  QObject::connect(quit_item, &QAction::triggered, &pump_, [menu_event] { menu_event("quit"); });

  tray_ = new QSystemTrayIcon(QApplication::windowIcon());
  // The menu opens on the right button; the left one toggles the tray panel.
  tray_->setContextMenu(tray_menu_);
  // An X11 tray's icon window reports its presses and releases; the activations Qt makes of them
  // (a Trigger on the press) are then left aside. Installed before the icon shows its window.
  tray_check_ = new QTimer(&pump_);
  tray_check_->setSingleShot(true);
  QObject::connect(tray_check_, &QTimer::timeout, &pump_, [this] {
    if (auto app = this->app()) tracker::on_tray_availability(*app, tray_available());
  });
  embedded_icon_events_ = std::make_unique<EmbeddedIconEvents>(
      [this](QMouseEvent& event) {
        embedded_icon_ = true;
        auto app = this->app();
        if (!app) return;
        if (auto e = embedded_tray_icon_event(event)) tracker::on_tray_icon_event(*app, *e);
      },
      [this] { tray_check_->start(0); });
  qApp->installEventFilter(embedded_icon_events_.get());
  QObject::connect(tray_, &QSystemTrayIcon::activated, &pump_, [this](QSystemTrayIcon::ActivationReason reason) {
    if (embedded_icon_) return;
    auto app = this->app();
    if (!app) return;
    if (auto e = activated_tray_icon_event(reason, physical_point(QCursor::pos()))) {
      tracker::on_tray_icon_event(*app, *e);
    }
  });
  tray_->show();
  // The requests that dock the icon go out now: left to the event loop, they would wait for the
  // rest of the start, which runs before the loop sends what is queued.
  QGuiApplication::sync();
}

bool DesktopHost::tray_available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void DesktopHost::shut_down() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(posted_mutex_);
    stopped_ = true;
    dropped.swap(posted_);
  }
  dropped.clear();  // releases the threads that wait for them

  embedded_icon_events_.reset();
  delete tray_check_;
  tray_check_ = nullptr;
  if (tray_ != nullptr) {
    tray_->hide();
    delete tray_;
    tray_ = nullptr;
    delete tray_menu_;
    tray_menu_ = nullptr;
    status_item_ = nullptr;
  }
  auto windows = std::move(windows_);
  windows_.clear();
  for (auto& [label, window] : windows) delete window;
  web_engine_.reset();
}

AppWindow* DesktopHost::window(std::string_view label) const {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

bool DesktopHost::close_requested(const std::string& label) {
  if (auto app = this->app()) return tracker::on_window_event(*app, label, tracker::WindowEvent::close_requested);
  // Before setup the main window is only ever hidden, never closed.
  return label == tracker::main_window_label;
}

void DesktopHost::window_closed(const std::string& label) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return;
  AppWindow* window = found->second;
  windows_.erase(found);
  // Its web view and page end with it, and so does their renderer.
  window->deleteLater();
}

void DesktopHost::page_missing(AppWindow& window) {
  if (window.label() != tracker::popup_label) return;
  // As the page would: the pending notice goes with the window. A later popup is not this one's.
  auto dismiss = [this, shown = QPointer<AppWindow>(&window)] {
    if (!shown || this->window(tracker::popup_label) != shown) return;
    if (auto app = this->app()) {
      tracker::popup_close(*app);
    } else {
      (void)close_window(tracker::popup_label);
    }
  };
  window.dismiss_on_click(dismiss);
  QTimer::singleShot(options_.popup_time, &window, dismiss);
}

tl::expected<WebEngine*, std::string> DesktopHost::web_engine() {
  if (web_engine_) return web_engine_.get();
  auto engine = options_.make_web_engine ? options_.make_web_engine() : [] {
    return platform::running_program().and_then(web_module_of).and_then([](const std::filesystem::path& module) {
      return load_web_engine(module, config::serve_page);
    });
  }();
  if (!engine) return tl::unexpected(engine.error());
  web_engine_ = *std::move(engine);
  return web_engine_.get();
}

bool DesktopHost::window_exists(std::string_view label) { return window(label) != nullptr; }

tracker::HostResult DesktopHost::create_window(const tracker::WindowOptions& options) {
  if (window_exists(options.label)) return tl::unexpected(fmt::format("The window {} exists already.", options.label));
  add_window(options, QSize());
  return {};
}

tracker::HostResult DesktopHost::show_window(std::string_view label) {
  AppWindow* w = window(label);
  if (w == nullptr) return no_window(label);
  w->show();
  return {};
}

tracker::HostResult DesktopHost::hide_window(std::string_view label) {
  AppWindow* w = window(label);
  if (w == nullptr) return no_window(label);
  w->hide();
  return {};
}

tracker::HostResult DesktopHost::focus_window(std::string_view label) {
  AppWindow* w = window(label);
  if (w == nullptr) return no_window(label);
  w->raise();
  w->activateWindow();
  return {};
}

tracker::HostResult DesktopHost::unminimize_window(std::string_view label) {
  AppWindow* w = window(label);
  if (w == nullptr) return no_window(label);
  w->restore();
  return {};
}

tracker::HostResult DesktopHost::minimize_window(std::string_view label) {
  AppWindow* w = window(label);
  if (w == nullptr) return no_window(label);
  // A window not yet on the screen is mapped minimised (iconic) at once, as ICCCM window managers
  // take it; one on the screen is asked to minimise.
  w->showMinimized();
  return {};
}

tracker::HostResult DesktopHost::move_window(std::string_view label, tracker::LogicalPoint position) {
  AppWindow* w = window(label);
  if (w == nullptr) return no_window(label);
  w->move(static_cast<int>(std::lround(position.x)), static_cast<int>(std::lround(position.y)));
  return {};
}

tracker::HostResult DesktopHost::resize_window(std::string_view label, tracker::LogicalSize inner_size) {
  AppWindow* w = window(label);
  if (w == nullptr) return no_window(label);
  w->set_inner_size(QSize(static_cast<int>(std::lround(inner_size.width)),
                          static_cast<int>(std::lround(inner_size.height))));
  return {};
}

tracker::HostValue<bool> DesktopHost::window_visible(std::string_view label) {
  AppWindow* w = window(label);
  if (w == nullptr) return tl::unexpected(no_window(label).error());
  return w->isVisible();
}

tracker::HostValue<bool> DesktopHost::window_minimized(std::string_view label) {
  AppWindow* w = window(label);
  if (w == nullptr) return tl::unexpected(no_window(label).error());
  return w->isVisible() && w->isMinimized();
}

tracker::HostValue<tracker::LogicalSize> DesktopHost::window_size(std::string_view label) {
  AppWindow* w = window(label);
  if (w == nullptr) return tl::unexpected(no_window(label).error());
  return tracker::LogicalSize{double(w->width()), double(w->height())};
}

tracker::HostResult DesktopHost::close_window(std::string_view label) {
  AppWindow* w = window(label);
  if (w == nullptr) return no_window(label);
  w->close();
  return {};
}

tracker::HostValue<std::optional<tracker::Monitor>> DesktopHost::primary_monitor() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return std::optional<tracker::Monitor>();
  return std::optional<tracker::Monitor>(monitor_of(*screen));
}

tracker::HostValue<std::optional<tracker::Monitor>> DesktopHost::monitor_at(tracker::PhysicalPoint point) {
  for (const QScreen* screen : QGuiApplication::screens()) {
    tracker::Monitor monitor = monitor_of(*screen);
    if (contains(monitor.bounds, point)) return std::optional<tracker::Monitor>(std::move(monitor));
  }
  return std::optional<tracker::Monitor>();
}

tracker::HostResult DesktopHost::set_tray_status(std::string_view text) {
  if (status_item_ == nullptr) return tl::unexpected(std::string("There is no tray icon."));
  status_item_->setText(qt_text(text));
  return {};
}

tracker::HostResult DesktopHost::set_tray_tooltip(std::string_view text) {
  if (tray_ == nullptr) return tl::unexpected(std::string("There is no tray icon."));
  tray_->setToolTip(qt_text(text));
  return {};
}

tracker::HostResult DesktopHost::set_tray_icon(std::string_view icon_name) {
  if (tray_ == nullptr) return tl::unexpected(std::string("There is no tray icon."));
  tray_->setIcon(QIcon::fromTheme(qt_text(icon_name), QApplication::windowIcon()));
  return {};
}

tracker::HostResult DesktopHost::emit_event(std::string_view event, std::string_view payload_json) {
  for (const auto& [label, window] : windows_) {
    if (window->bridge() != nullptr) window->bridge()->send_event(event, payload_json);
  }
  return {};
}

tracker::HostResult DesktopHost::emit_event_to(std::string_view label, std::string_view event,
                                               std::string_view payload_json) {
  AppWindow* w = window(label);
  if (w == nullptr) return no_window(label);
  // A page still loading has not subscribed yet: nothing reached it.
  if (w->bridge() == nullptr || !w->bridge()->send_event(event, payload_json)) {
    return tl::unexpected(fmt::format("The page of the window {} does not listen to {}.", label, event));
  }
  return {};
}

tracker::HostResult DesktopHost::dispatch_dom_event(std::string_view label, tracker::DomEvent event) {
  AppWindow* w = window(label);
  if (w == nullptr) return no_window(label);
  // The script is one of two fixed texts: no data ever becomes part of it.
  const QString script =
      QStringLiteral("window.dispatchEvent(new Event('%1'))").arg(qt_text(tracker::dom_event_name(event)));
  if (!w->run_script(script)) {
    return tl::unexpected(fmt::format("The window {} has no page.", label));
  }
  return {};
}

void DesktopHost::quit(int code) { QCoreApplication::exit(code); }

bool DesktopHost::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

bool DesktopHost::post(std::function<void()> f) {
  bool accepted = false;
  bool wake = false;
  {
    std::lock_guard lock(posted_mutex_);
    if (!stopped_) {
      accepted = true;
      wake = posted_.empty();
      posted_.push_back(std::move(f));
    }
  }
  if (!accepted) return false;  // f is dropped on return, outside the lock: its waiter is released
  if (wake) QMetaObject::invokeMethod(&pump_, [this] { run_posted(); }, Qt::QueuedConnection);
  return true;
}

void DesktopHost::run_posted() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(posted_mutex_);
    if (stopped_) return;
    batch.swap(posted_);
  }
  for (auto& f : batch) {
    f();
    f = nullptr;
  }
}

}  // namespace quobe::desktop
