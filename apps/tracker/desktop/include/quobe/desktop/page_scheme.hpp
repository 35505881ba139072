#pragma once
// The pages' own address space: quobe://app/<path> serves the embedded pages, with their content
// types, and nothing else. The scheme is a secure, standard one with a host, so the pages' origin
// is quobe://app and their content security policy's 'self' means exactly the embedded files;
// module scripts and the stylesheet load because the scheme takes part in CORS. It is not a local
// scheme: a page can reach no file, and the network only as its policy allows.
//
//   register_page_scheme();              // before the QApplication exists
//   profile->installUrlSchemeHandler(page_scheme, new PageSchemeHandler(profile));
//   view->load(page_url("index.html"));

#include <functional>
#include <string_view>

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include "quobe/config/pages.hpp"

namespace quobe::desktop {

inline const QByteArray page_scheme = QByteArrayLiteral("quobe");
inline constexpr std::string_view page_host = "app";

// Declares the scheme to the web engine; must run before the application object is created.
void register_page_scheme();

// quobe://app/<page>, for a page name such as "tray.html".
QUrl page_url(std::string_view page);

// True for an address of the embedded pages.
bool is_page_url(const QUrl& url);

// Answers the web views' requests from the embedded pages (serve_page by default).
class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  using Serve = std::function<config::PageResponse(std::string_view path)>;
  explicit PageSchemeHandler(QObject* parent = nullptr, Serve serve = config::serve_page);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  Serve serve_;
};

}  // namespace quobe::desktop
