// The web engine module: the pages' profile with their scheme, and one web view per window with its
// page and the web channel that carries the window's page bridge. Loaded by the program when it
// first shows a window (quobe/desktop/web_engine.hpp).
#include "quobe/desktop/web_engine.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include <QPointer>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "page_scheme.hpp"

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

// Whether the page has drawn its content, asked in a world of the program's own so that nothing of
// it shows to the page's scripts: the document loaded, its fonts in and its root element filled,
// then two animation frames, so that the frame with that content has been made.
const QString painted_check = QStringLiteral(R"((() => {
  if (window.quobePainted) return true;
  const root = document.getElementById("root");
  if (!window.quobePainting && document.readyState === "complete" && document.fonts.status === "loaded" &&
      (root === null || root.childElementCount > 0)) {
    window.quobePainting = true;
    requestAnimationFrame(() => requestAnimationFrame(() => { window.quobePainted = true; }));
  }
  return false;
})())");

constexpr int painted_poll_ms = 25;
// The engine's frame reaches the view's scene after the page made it; it is waited for, but no
// longer than this.
constexpr int frame_wait_ms = 150;

const QString off_screen_script_name = QStringLiteral("quobe-off-screen");
const QString opaque_script_name = QStringLiteral("quobe-opaque-window");

// Every load of the page from now on finds opaque_property as it is now.
void set_opaque_script(QWebEnginePage* page, bool opaque) {
  QWebEngineScriptCollection& scripts = page->scripts();
  for (const QWebEngineScript& script : scripts.find(opaque_script_name)) scripts.remove(script);
  QWebEngineScript script;
  script.setName(opaque_script_name);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setSourceCode(
      QStringLiteral("window.%1 = %2;").arg(QLatin1String(opaque_property), QLatin1String(opaque ? "true" : "false")));
  scripts.insert(script);
}

class View final : public PageView {
 public:
  explicit View(QWebEngineView* view) : view_(view) {}
  // The page goes with the view, before the profile.
  ~View() override { delete view_; }

  QWidget* widget() override { return view_; }
  void run_script(const QString& script) override {
    if (view_ != nullptr) view_->page()->runJavaScript(script);
  }

  void when_painted(std::function<void()> painted) override {
    if (view_ == nullptr) return;
    auto* poll = new QTimer(view_);
    poll->setInterval(painted_poll_ms);
    // One question at a time: an answer may take longer than the interval on a busy machine.
    poll->setSingleShot(true);
    auto done = std::make_shared<std::function<void()>>(std::move(painted));
    poll_ = poll;
    QObject::connect(poll, &QTimer::timeout, view_, [view = view_, poll, done] {
      QPointer<QTimer> still(poll);
      view->page()->runJavaScript(painted_check, QWebEngineScript::ApplicationWorld, [view, poll = still, done](const QVariant& v) {
        if (view.isNull() || poll.isNull()) return;
        if (!v.toBool()) {
          poll->start();
          return;
        }
        poll->deleteLater();
        after_next_frame(view, *done);
      });
    });
    // A navigation starts the look again; the first load is under way already.
    QObject::connect(view_, &QWebEngineView::loadStarted, poll, [poll] { poll->stop(); });
    QObject::connect(view_, &QWebEngineView::loadFinished, poll, [poll](bool) { poll->start(); });
    poll->start();
  }

  void shown_on_screen() override {
    if (view_ == nullptr) return;
    // Shown without having painted (its wait ran out): the look for the paint ends with it.
    if (!poll_.isNull()) poll_->deleteLater();
    // A later load of the page (a reload) is on the screen from its start.
    QWebEngineScriptCollection& scripts = view_->page()->scripts();
    for (const QWebEngineScript& script : scripts.find(off_screen_script_name)) scripts.remove(script);
    view_->page()->runJavaScript(QStringLiteral("window.%1 = false; window.dispatchEvent(new Event(\"%2\"));")
                                     .arg(QLatin1String(off_screen_property), QLatin1String(on_screen_event)));
  }

  void set_opaque(bool opaque) override {
    if (view_ == nullptr) return;
    set_opaque_script(view_->page(), opaque);
    view_->page()->runJavaScript(QStringLiteral("window.%1 = %2; window.dispatchEvent(new Event(\"%3\"));")
                                     .arg(QLatin1String(opaque_property), QLatin1String(opaque ? "true" : "false"),
                                          QLatin1String(opaque_event)));
  }

 private:
  // Calls `then` once the view's scene has drawn its next frame (or after frame_wait_ms).
  static void after_next_frame(const QPointer<QWebEngineView>& view, const std::function<void()>& then) {
    auto called = std::make_shared<bool>(false);
    auto once = [called, then] {
      if (*called) return;
      *called = true;
      then();
    };
    QQuickWidget* scene = view->findChild<QQuickWidget*>();
    if (scene != nullptr && scene->quickWindow() != nullptr) {
      QObject::connect(scene->quickWindow(), &QQuickWindow::frameSwapped, view, once, Qt::SingleShotConnection);
    }
    QTimer::singleShot(frame_wait_ms, view, once);
  }

  // Its window may end it first.
  QPointer<QWebEngineView> view_;
  // The look for the first paint while it runs.
  QPointer<QTimer> poll_;
};

class Engine final : public WebEngine {
 public:
  explicit Engine(ServePage serve) {
    // Off the record: the pages keep nothing on disk between runs.
    profile_ = new QWebEngineProfile();
    profile_->installUrlSchemeHandler(page_scheme, new PageSchemeHandler(profile_, std::move(serve)));
    QWebEngineSettings* settings = profile_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  }
  ~Engine() override { delete profile_; }

  std::unique_ptr<PageView> make_view(QWidget* window, const PageSpec& spec) override {
    auto* view = new QWebEngineView(window);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    auto* page = new Page(profile_, spec.label, view);
    if (spec.transparent) page->setBackgroundColor(Qt::transparent);
    if (spec.bridge != nullptr) {
      spec.bridge->setParent(page);
      // Installed before the page loads, so the transport exists before any page script runs.
      auto* channel = new QWebChannel(page);
      channel->registerObject(QStringLiteral("quobe"), spec.bridge);
      page->setWebChannel(channel);
    }
    // Until the program says its window is on the screen (PageView::shown_on_screen).
    QWebEngineScript off_screen;
    off_screen.setName(off_screen_script_name);
    off_screen.setInjectionPoint(QWebEngineScript::DocumentCreation);
    off_screen.setWorldId(QWebEngineScript::MainWorld);
    off_screen.setSourceCode(QStringLiteral("window.%1 = true;").arg(QLatin1String(off_screen_property)));
    page->scripts().insert(off_screen);
    if (spec.opaque) set_opaque_script(page, true);
    page->setUrl(page_url(spec.page));
    view->setPage(page);
    return std::make_unique<View>(view);
  }

 private:
  QWebEngineProfile* profile_ = nullptr;
};

}  // namespace

}  // namespace quobe::desktop

extern "C" Q_DECL_EXPORT quobe::desktop::WebEngine* quobe_make_web_engine_4(const quobe::desktop::ServePage& serve,
                                                                              quobe::desktop::Compositing compositing) {
  // The engine reads its list of schemes and the views' graphics when it starts, which the first
  // profile does.
  static const bool registered = [compositing] {
    quobe::desktop::register_page_scheme();
    if (compositing == quobe::desktop::Compositing::software) {
      QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    return true;
  }();
  (void)registered;
  return new quobe::desktop::Engine(serve);
}
