#include "page_scheme.hpp"

#include <string>

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace quobe::desktop {

void register_page_scheme() {
  QWebEngineUrlScheme scheme(page_scheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl page_url(std::string_view page) {
  QUrl url;
  url.setScheme(QString::fromLatin1(page_scheme));
  url.setHost(QString::fromLatin1(page_host.data(), static_cast<qsizetype>(page_host.size())));
  url.setPath("/" + QString::fromUtf8(page.data(), static_cast<qsizetype>(page.size())));
  return url;
}

bool is_page_url(const QUrl& url) {
  return url.scheme().toLatin1() == page_scheme && url.host().toStdString() == page_host &&
         url.port() == -1 && url.userInfo().isEmpty();
}

PageSchemeHandler::PageSchemeHandler(QObject* parent, ServePage serve)
    : QWebEngineUrlSchemeHandler(parent), serve_(std::move(serve)) {}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  if (job->requestMethod() != QByteArrayLiteral("GET")) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  if (!is_page_url(job->requestUrl())) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  config::PageResponse response = serve_(job->requestUrl().path().toStdString());
  if (response.status == 404) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Any status other than 200 and 404 fails the job without a body.
  if (response.status != 200) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  // The job owns the body and drops it when it ends.
  auto* body = new QBuffer(job);
  body->setData(QByteArray::fromStdString(response.body));
  body->open(QIODevice::ReadOnly);
  job->reply(QByteArray(response.content_type.data(), static_cast<qsizetype>(response.content_type.size())),
             body);
}

}  // namespace quobe::desktop
