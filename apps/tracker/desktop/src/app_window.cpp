#include "quobe/desktop/app_window.hpp"

#include <cmath>
#include <cstdio>

#include <QCloseEvent>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "quobe/desktop/desktop_host.hpp"
#include "quobe/desktop/page_bridge.hpp"
#include "quobe/desktop/web_engine.hpp"
#include "quobe/desktop/x11_desktop.hpp"
#include "quobe/tracker/commands.hpp"

namespace quobe::desktop {

namespace {

Qt::WindowFlags window_flags(const tracker::WindowOptions& options) {
  Qt::WindowFlags flags = Qt::Window;
  // A tool window gets no task-bar button.
  if (options.skip_taskbar) flags = Qt::Tool;
  if (!options.decorations) flags |= Qt::FramelessWindowHint;
  if (options.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  if (!options.focusable) flags |= Qt::WindowDoesNotAcceptFocus;
  if (!options.shadow) flags |= Qt::NoDropShadowWindowHint;
  return flags;
}

QSize logical(tracker::LogicalSize size) {
  return {static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height))};
}

}  // namespace

AppWindow::AppWindow(DesktopHost& host, const tracker::WindowOptions& options, QSize minimum)
    : QWidget(nullptr, window_flags(options)),
      host_(host),
      label_(options.label),
      page_name_(options.page),
      resizable_(options.resizable),
      transparent_(options.transparent) {
  setWindowTitle(QString::fromStdString(options.title));
  setAttribute(Qt::WA_ShowWithoutActivating, !options.focus);
  if (transparent_) setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (!minimum.isEmpty()) setMinimumSize(minimum);
  set_inner_size(logical(options.size));
  if (options.position) {
    move(static_cast<int>(std::lround(options.position->x)), static_cast<int>(std::lround(options.position->y)));
  }
}

AppWindow::~AppWindow() {
  // The page goes before its profile: end it with the view now, while the host still holds it.
  view_.reset();
}

bool AppWindow::run_script(const QString& script) {
  if (!view_) return false;
  view_->run_script(script);
  return true;
}

void AppWindow::set_inner_size(QSize size) {
  if (resizable_) {
    resize(size);
  } else {
    setFixedSize(size);
  }
}

void AppWindow::setVisible(bool visible) {
  // Shown minimised, a window makes its page only when the player opens it (changeEvent).
  if (visible && !made_content_ && !isMinimized()) {
    make_content();
    if (view_) wait_for_paint();
  } else if (visible && view_) {
    // A compositing manager may have come or gone since the page was made.
    follow_compositing();
  }
  QWidget::setVisible(visible);
  if (visible) tell_on_screen();
}

void AppWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && !made_content_ && isVisible() && !isMinimized()) {
    // Opened from the window list: the window manager has put the window back on the screen, still
    // empty. Once Qt is through with the change, it comes anew (show_anew).
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!made_content_ && isVisible() && !isMinimized()) show_anew();
        },
        Qt::QueuedConnection);
  }
}

void AppWindow::restore() {
  if (!isMinimized()) return;
  if (made_content_ || !isVisible()) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    return;
  }
  show_anew();
}

void AppWindow::show_anew() {
  // Restored as it is, the native window would come on the screen at once, empty: Qt maps it as it
  // leaves the minimised state that it keeps with it. It goes, and a new one comes on the screen
  // once the page has painted (setVisible).
  QWidget::setVisible(false);
  destroy();
  setWindowState(windowState() & ~Qt::WindowMinimized);
  setVisible(true);
}

void AppWindow::wait_for_paint() {
  // The page draws only in a window that Qt takes for shown: until it has, the window is kept off
  // the screen, where a player would see an empty frame (a black one without a compositor) for as
  // long as the page takes to load.
  setAttribute(Qt::WA_DontShowOnScreen, true);
  view_->when_painted([this] { reveal(); });
  const unsigned wait = ++paint_waits_;
  QTimer::singleShot(host_.options_.paint_wait, this, [this, wait] {
    if (wait != paint_waits_ || !waits_for_paint()) return;
    std::fprintf(stderr, "quobe: the page of the window %s has not painted after %lld ms; shown as it is\n",
                 label_.c_str(), static_cast<long long>(host_.options_.paint_wait.count()));
    reveal();
  });
}

void AppWindow::reveal() {
  if (!waits_for_paint()) return;
  setAttribute(Qt::WA_DontShowOnScreen, false);
  // Hidden meanwhile: the next show maps it as usual.
  if (!isVisible()) return;
  // Qt maps the native window only on a show: the window goes through a hide, over which the
  // page's view keeps its frame.
  QWidget::setVisible(false);
  QWidget::setVisible(true);
  if (!testAttribute(Qt::WA_ShowWithoutActivating)) {
    raise();
    activateWindow();
  }
  tell_on_screen();
}

void AppWindow::tell_on_screen() {
  if (!view_ || told_on_screen_ || waits_for_paint() || !isVisible()) return;
  told_on_screen_ = true;
  view_->shown_on_screen();
}

bool AppWindow::seen_through() const {
  // Only an X11 desktop may have no compositing manager; Wayland's always composites.
  return transparent_ && x11_compositing_manager().value_or(true);
}

void AppWindow::follow_compositing() {
  if (!transparent_ || !view_) return;
  const bool opaque = !seen_through();
  if (opaque == opaque_) return;
  if (opaque || isVisible()) {
    opaque_ = opaque;
    view_->set_opaque(opaque);
    return;
  }
  // A compositing manager has come since the page was last shown. Told so, the page redraws its
  // card with the transparent margin, yet the web view may go on showing in that margin what it
  // drew there while the card filled the window (seen on a busy machine, the page's change and the
  // show racing): the card would sit in a dark box. A page made anew has only ever drawn on a
  // transparent background, as the popup's, which is made for each job; until it has painted, the
  // window stays off the screen, as at its first show. The old page ends once the event loop is
  // back, in case this show came from a call of its own.
  std::shared_ptr<PageView> old(std::move(view_));
  if (QWidget* gone = old->widget()) gone->hide();
  QTimer::singleShot(0, this, [old] {});
  bridge_ = nullptr;
  told_on_screen_ = false;
  make_content();
  if (view_) wait_for_paint();
}

void AppWindow::dismiss_on_click(std::function<void()> dismiss) { dismiss_ = std::move(dismiss); }

void AppWindow::follow_pointer() {
  if (pointer_check_ != nullptr) return;
  pointer_check_ = new QTimer(this);
  pointer_check_->setInterval(host_.options_.pointer_check);
  connect(pointer_check_, &QTimer::timeout, this, &AppWindow::check_pointer);
}

void AppWindow::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (pointer_check_ != nullptr) pointer_check_->start();
}

void AppWindow::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // Also when another program takes the pointer (a game grabs it) while it is over the window.
  if (pointer_check_ != nullptr && pointer_check_->isActive()) pointer_gone();
}

void AppWindow::check_pointer() {
  // The X server knows where the pointer is; Qt's own idea of the window's place can be out of date.
  const std::optional<bool> in = x11_pointer_in(winId(), size() * devicePixelRatio());
  if (!in.value_or(rect().contains(mapFromGlobal(QCursor::pos())))) pointer_gone();
}

void AppWindow::pointer_gone() {
  pointer_check_->stop();
  run_script(QStringLiteral("window.dispatchEvent(new Event('%1'))").arg(QLatin1String(pointer_left_event)));
}

void AppWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (!dismiss_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // Runs after this handler: the dismissal may end the window.
  QMetaObject::invokeMethod(this, dismiss_, Qt::QueuedConnection);
}

void AppWindow::closeEvent(QCloseEvent* event) {
  if (host_.close_requested(label_)) {
    event->ignore();
    return;
  }
  event->accept();
  host_.window_closed(label_);
}

void AppWindow::make_content() {
  made_content_ = true;
  auto engine = host_.web_engine();
  if (!engine) {
    // Nothing can show the page: the window says why instead of staying blank.
    std::fprintf(stderr, "quobe: %s\n", engine.error().c_str());
    auto* notice = new QLabel(QString::fromStdString(engine.error()), this);
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    // Legible on a window without a background of its own; clicks go to the window.
    notice->setAutoFillBackground(true);
    notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout()->addWidget(notice);
    host_.page_missing(*this);
    return;
  }

  DesktopHost* host = &host_;
  bridge_ = new PageBridge(
      label_,
      [host](std::string_view command, std::string_view args, tracker::Responder respond) {
        auto app = host->app();
        if (!app) {
          respond(tracker::command_failure("Quobe is still starting. Try again in a moment."));
          return;
        }
        tracker::handle_invoke(*app, command, args, std::move(respond));
      },
      [host](const std::string& url) {
        if (auto app = host->app()) tracker::open_url(*app, url);
      });
  // The bridge becomes the page's and ends with it.
  opaque_ = transparent_ && !seen_through();
  view_ = (*engine)->make_view(
      this, {.label = label_, .page = page_name_, .transparent = transparent_, .opaque = opaque_, .bridge = bridge_});
  QWidget* view = view_->widget();
  layout()->addWidget(view);
  // The keyboard goes to the page whenever the window has the focus.
  setFocusProxy(view);
}

}  // namespace quobe::desktop
