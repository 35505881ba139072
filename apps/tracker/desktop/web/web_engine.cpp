// The web engine module: the pages' profile with their scheme, and one web view per window with its
// page and the web channel that carries the window's page bridge. Loaded by the program when it
// first shows a window (quobe/desktop/web_engine.hpp).
#include "quobe/desktop/web_engine.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include <QPointer>
#include <QQuickWindow>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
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

class View final : public PageView {
 public:
  explicit View(QWebEngineView* view) : view_(view) {}
  // The page goes with the view, before the profile.
  ~View() override { delete view_; }

  QWidget* widget() override { return view_; }
  void run_script(const QString& script) override {
    if (view_ != nullptr) view_->page()->runJavaScript(script);
  }

 private:
  // Its window may end it first.
  QPointer<QWebEngineView> view_;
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
    page->setUrl(page_url(spec.page));
    view->setPage(page);
    return std::make_unique<View>(view);
  }

 private:
  QWebEngineProfile* profile_ = nullptr;
};

}  // namespace

}  // namespace quobe::desktop

extern "C" Q_DECL_EXPORT quobe::desktop::WebEngine* quobe_make_web_engine_2(const quobe::desktop::ServePage& serve,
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
