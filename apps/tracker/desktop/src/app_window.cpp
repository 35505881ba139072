#include "quobe/desktop/app_window.hpp"

#include <cstdio>

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "quobe/desktop/desktop_host.hpp"
#include "quobe/desktop/page_bridge.hpp"
#include "quobe/desktop/page_scheme.hpp"
#include "quobe/tracker/commands.hpp"

namespace quobe::desktop {

namespace {

// A page of ours: it stays on the embedded pages, opens no other window, and its script errors
// (a refused load among them) go to the standard error stream, where a developer sees them.
class Page final : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, std::string label, QObject* parent)
      : QWebEnginePage(profile, parent), label_(std::move(label)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override { return is_page_url(url); }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override {
    if (level != ErrorMessageLevel) return;
    std::fprintf(stderr, "quobe: page %s: %s (%s:%d)\n", label_.c_str(), message.toUtf8().constData(),
                 source.toUtf8().constData(), line);
  }

 private:
  const std::string label_;
};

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
  // The page goes before its profile: delete it with the view now, while the host still holds it.
  delete view_;
}

QWebEnginePage* AppWindow::page() const { return view_ != nullptr ? view_->page() : nullptr; }

void AppWindow::set_inner_size(QSize size) {
  if (resizable_) {
    resize(size);
  } else {
    setFixedSize(size);
  }
}

void AppWindow::setVisible(bool visible) {
  if (visible && view_ == nullptr) make_web_view();
  QWidget::setVisible(visible);
}

void AppWindow::closeEvent(QCloseEvent* event) {
  if (host_.close_requested(label_)) {
    event->ignore();
    return;
  }
  event->accept();
  host_.window_closed(label_);
}

void AppWindow::make_web_view() {
  view_ = new QWebEngineView(this);
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  auto* page = new Page(host_.profile(), label_, view_);
  if (transparent_) page->setBackgroundColor(Qt::transparent);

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
        if (auto app = host->app()) (void)app->opener().open(url);
      },
      page);
  // Installed before the page loads, so the transport exists before any page script runs.
  auto* channel = new QWebChannel(page);
  channel->registerObject(QStringLiteral("quobe"), bridge_);
  page->setWebChannel(channel);
  page->setUrl(page_url(page_name_));
  view_->setPage(page);
  layout()->addWidget(view_);
  // The keyboard goes to the page whenever the window has the focus.
  setFocusProxy(view_);
}

}  // namespace quobe::desktop
