// How a reply's status becomes a result, and the texts of the errors.

#include <fmt/format.h>

#include "quobe/json/utf8.hpp"
#include "quobe/tracker/api_client.hpp"

namespace quobe::tracker {

// Only rejected and unreachable quote their detail, and server quotes the status code.
std::string ApiError::text() const {
  switch (kind) {
    case Kind::unlinked:
      return "this tracker isn't linked to an account, or it was unlinked on the website";
    case Kind::rejected:
      return fmt::format("the server rejected the request ({})", detail);
    case Kind::unreachable:
      return fmt::format("couldn't reach Quobe: {}", detail);
    case Kind::server:
      return fmt::format("Quobe had a server error ({})", status);
  }
  return {};
}

// Only 2xx passes and only 401 means unlinked. Every other 4xx becomes rejected, and any remaining
// status (1xx, 3xx, 5xx or above) counts as a server error.
ApiResult<ApiReply> check_status(ApiReply reply) {
  const std::uint16_t s = reply.status;
  if (s >= 200 && s <= 299) return reply;
  if (s == 401) return tl::unexpected(ApiError::unlinked());
  if (s >= 400 && s <= 499) {
    // A body that broke off quotes nothing. A whole one is made valid UTF-8 and cut to
    // detail::rejected_body_chars characters.
    const std::string start =
        reply.body_error ? std::string() : json::to_valid_utf8(reply.body, detail::rejected_body_chars);
    return tl::unexpected(ApiError::rejected(
        fmt::format("{} {}: {}", s, reason_phrase(s).value_or("<unknown status code>"), start)));
  }
  return tl::unexpected(ApiError::server(s));
}

// A 2xx reply whose body broke off after its headers still fails here as unreachable, with the
// transfer's reason.
ApiResult<std::string> reply_body(const ApiReply& reply) {
  if (reply.body_error) return tl::unexpected(ApiError::unreachable(*reply.body_error));
  return reply.body;
}

std::string_view undecodable_reply_text() {
  return "the server's reply couldn't be read (it isn't the JSON the tracker expects)";
}

}  // namespace quobe::tracker
