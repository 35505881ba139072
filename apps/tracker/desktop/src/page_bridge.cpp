/*
 * Connects a window's web page to the app. The page calls invoke, listen, unlisten and open_url,
 * and most of these are checked against the permissions for this window's label. Answers go back
 * through the reply and event signals. Listen and unlisten edit a set of event names, and
 * send_event forwards only names in that set.
 */
#include "quobe/desktop/page_bridge.hpp"

#include <utility>

#include <QPointer>
#include <QUrl>

#include "quobe/config/config.hpp"

namespace quobe::desktop {

namespace {

// A string_view need not end in a null, so the length is passed explicitly.
QString qt_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

PageBridge::PageBridge(std::string window_label, Invoke invoke, OpenUrl open_url, QObject* parent)
    : QObject(parent),
      label_(std::move(window_label)),
      invoke_(std::move(invoke)),
      open_url_(std::move(open_url)) {}

bool PageBridge::allows(std::string_view framework_command) const {
  return config::allows_command(config::permissions(), label_, framework_command);
}

bool PageBridge::listens_to(std::string_view event_name) const {
  return listening_.find(event_name) != listening_.end();
}

bool PageBridge::send_event(std::string_view event_name, std::string_view payload_json) {
  // Returning false tells the caller that the page never subscribed to this name.
  if (!listens_to(event_name)) return false;
  emit event(qt_text(event_name), qt_text(payload_json));
  return true;
}

void PageBridge::invoke(int id, const QString& command, const QString& args) {
  // The answer may come after the page (and this object with it) is gone.
  QPointer<PageBridge> self(this);
  // The result may arrive later. The page matches each reply to its request by id.
  invoke_(command.toStdString(), args.toStdString(), [self, id](tracker::CommandResult result) {
    if (!self) return;
    if (result) {
      emit self->reply(id, true, qt_text(*result));
    } else {
      emit self->reply(id, false, qt_text(tracker::error_json(result.error())));
    }
  });
}

void PageBridge::listen(const QString& event_name) {
  if (!allows(config::listen_command)) return;
  listening_.insert(event_name.toStdString());
}

void PageBridge::unlisten(const QString& event_name) {
  if (!allows(config::unlisten_command)) return;
  const auto found = listening_.find(event_name.toStdString());
  if (found != listening_.end()) listening_.erase(found);
}

void PageBridge::open_url(const QString& url) {
  if (!allows(config::open_url_command)) return;
  const std::string address = url.toStdString();
  const QUrl parsed(url, QUrl::StrictMode);
  // The pages open web pages only, never another kind of address.
  if (!parsed.isValid() || parsed.scheme() != "https" || parsed.host().isEmpty()) return;
  if (!config::allows_url(config::permissions(), address)) return;
  open_url_(address);
}

}  // namespace quobe::desktop
