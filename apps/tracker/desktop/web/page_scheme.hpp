#pragma once
// The pages' own address space: quobe://app/<path> serves the embedded pages, with their content
// types, and nothing else. The scheme is a secure, standard one with a host, so the pages' origin
// is quobe://app and their content security policy's 'self' means exactly the embedded files;
// module scripts and the stylesheet load because the scheme takes part in CORS. It is not a local
// scheme: a page can reach no file, and the network only as its policy allows.
//
//   register_page_scheme();              // before the web engine starts (its first profile)
//   profile->installUrlSchemeHandler(page_scheme, new PageSchemeHandler(profile, serve));
//   view->load(page_url("index.html"));

#include <functional>
#include <string_view>

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include "quobe/desktop/web_engine.hpp"

namespace quobe::desktop {

inline const QByteArray page_scheme = QByteArrayLiteral("quobe");
inline constexpr std::string_view page_host = "app";

// Declares the scheme to the web engine. The engine takes its list of schemes when it starts, with
// the first profile; a scheme declared later is refused.
void register_page_scheme();

// quobe://app/<page>, for a page name such as "tray.html".
QUrl page_url(std::string_view page);

// True for an address of the embedded pages.
bool is_page_url(const QUrl& url);

// Answers the web views' requests from the embedded pages, as `serve` gives them.
class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  PageSchemeHandler(QObject* parent, ServePage serve);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  ServePage serve_;
};

}  // namespace quobe::desktop
