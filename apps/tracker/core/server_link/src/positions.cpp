/*
 * Sends a position report to the server and turns the outcome into the tracker's reachability and
 * link state. send_position serializes the report compactly, posts it with the optional token and
 * keeps only success or the error. post_position runs that post only while it holds the position
 * lock and has a login token.
 */
#include "quobe/tracker/positions.hpp"

#include <utility>

#include "quobe/tracker/account.hpp"
#include "quobe/tracker/server_records_json.hpp"

namespace quobe::tracker {

asio::awaitable<ApiResult<void>> send_position(ApiTarget target, std::optional<std::string> token,
                                               PositionReport report) {
  ApiRequest request{HttpMethod::post, "/api/v1/tracker/position", std::move(token),
                     json::serialize(report, json::Form::compact)};
  ApiResult<ApiReply> reply = co_await send_request(std::move(target), std::move(request));
  if (!reply) co_return tl::unexpected(std::move(reply.error()));
  co_return ApiResult<void>();
}

asio::awaitable<void> post_position(std::shared_ptr<Tracker> tracker, PositionReport report) {
  // If a post is already in flight, this report is dropped rather than queued.
  const auto flight = tracker->position_lock.try_lock();
  if (!flight) co_return;
  std::optional<std::string> token = login_token(*tracker);
  if (!token) co_return;
  // Copied before the token is moved into the request, so handle_unlinked gets the token this post
  // used.
  const std::string sent_token = *token;

  ApiTarget target = tracker->api;
  ApiResult<void> sent = co_await send_position(std::move(target), std::move(token), std::move(report));
  if (sent) {
    set_reachable(*tracker, true);
  } else if (sent.error().kind == ApiError::Kind::unlinked) {
    handle_unlinked(*tracker, sent_token);
  } else if (sent.error().transient()) {
    set_reachable(*tracker, false);
  }
}

}  // namespace quobe::tracker
