/*
 * Sends a Status to the pages as the event "status". push_status takes a snapshot of the tracker
 * and, on the main thread, emits it only if the tray's order admits that copy.
 */
#include "quobe/tracker/status_push.hpp"

#include <string_view>

#include "quobe/tracker/status_payload.hpp"

namespace quobe::tracker {

namespace {
constexpr std::string_view status_event = "status";
}  // namespace

// The result of emit_event is discarded.
void emit_status(Host& host, const Status& status) {
  (void)host.emit_event(status_event, serialize_status(status));
}

asio::awaitable<void> push_status(std::shared_ptr<App> app) {
  const Status status = status_snapshot(app->tracker());
  app->host().run_on_main([&] {
    if (app->tray.order.admit(status)) emit_status(app->host(), status);
  });
  co_return;
}

}  // namespace quobe::tracker
