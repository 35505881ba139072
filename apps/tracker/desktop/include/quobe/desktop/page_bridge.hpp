#pragma once
// The object a page reaches the program through: published as "quobe" on the web view's own
// WebChannel, one per page, knowing the label of its window.
//
//   invoke(id, command, args)  runs a command (handle_invoke); answered later by the signal
//   reply(id, ok, payload)     payload: the result's JSON, or the failure's (a JSON string, or the
//                              {kind, message} of the plug-in commands)
//   listen(name), unlisten(name)  which events this page gets, as the signal
//   event(name, payload)       payload: the event's JSON
//   open_url(url)              an https address to the default browser; no answer
//
// listen, unlisten and open_url are framework commands: each call is checked against the
// configuration's grant for this page's window, and one it does not allow does nothing.

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include <QObject>
#include <QString>

#include "quobe/tracker/commands.hpp"

namespace quobe::desktop {

// How the bridge runs a command: handle_invoke on the App, in the program.
using Invoke = std::function<void(std::string_view command, std::string_view args_json,
                                  tracker::Responder respond)>;
// How it opens an address it has allowed.
using OpenUrl = std::function<void(const std::string& url)>;

class PageBridge : public QObject {
  Q_OBJECT

 public:
  PageBridge(std::string window_label, Invoke invoke, OpenUrl open_url, QObject* parent = nullptr);

  const std::string& window_label() const { return label_; }
  bool listens_to(std::string_view event_name) const;

  // Sends the event to the page when it listens to that name; true when sent.
  bool send_event(std::string_view event_name, std::string_view payload_json);

  using QObject::event;

 public slots:
  void invoke(int id, const QString& command, const QString& args);
  void listen(const QString& event_name);
  void unlisten(const QString& event_name);
  void open_url(const QString& url);

 signals:
  void reply(int id, bool ok, const QString& payload);
  void event(const QString& name, const QString& payload);

 private:
  bool allows(std::string_view framework_command) const;

  const std::string label_;
  const Invoke invoke_;
  const OpenUrl open_url_;
  std::set<std::string, std::less<>> listening_;
};

}  // namespace quobe::desktop
