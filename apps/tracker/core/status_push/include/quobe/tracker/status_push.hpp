#pragma once
// The event "status" to every page: the one place a Status goes out to the pages.

#include <memory>

#include <asio/awaitable.hpp>

#include "quobe/tracker/app.hpp"
#include "quobe/tracker/host.hpp"
#include "quobe/tracker/tracker.hpp"

namespace quobe::tracker {

// Sends the event "status" with this Status (its JSON form, status_payload.hpp); main thread.
void emit_status(Host& host, const Status& status);

// A task: one "status" event with a fresh Status to every page, unless a newer copy went out first.
asio::awaitable<void> push_status(std::shared_ptr<App> app);

}  // namespace quobe::tracker
