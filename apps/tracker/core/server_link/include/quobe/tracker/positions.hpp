#pragma once
// Live position posts: fire and forget. The tracking loop spawns one post per position; nothing is
// queued or retried, and what does not arrive is replaced by the next position.
//
//   co_await post_position(tracker, std::move(report));          // the web service
//   ApiResult<void> sent = co_await send_position(site, token, report);   // any target

#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/server_records.hpp"
#include "quobe/tracker/tracker.hpp"

namespace quobe::tracker {

// POST /api/v1/tracker/position with the report's wire form (server_records_json.hpp). A 2xx
// reply is success; its body is not read.
asio::awaitable<ApiResult<void>> send_position(ApiTarget target, std::optional<std::string> token,
                                               PositionReport report);

// Posts the report to the web service with the login. Nothing without a login, and nothing while
// another post is still on its way (the next position will follow). Success and transient
// failures set the reachability, a 401 withdraws the login, another refusal is ignored.
asio::awaitable<void> post_position(std::shared_ptr<Tracker> tracker, PositionReport report);

}  // namespace quobe::tracker
