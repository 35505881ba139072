// The requests of the tracker API and the readers of their replies.

#include "quobe/tracker/api_client.hpp"

#include <utility>

#include "quobe/tracker/server_records_json.hpp"

namespace quobe::tracker {

namespace {

// The one path post_job sends to; post_json takes its path from the caller instead.
constexpr std::string_view jobs_path = "/api/v1/tracker/jobs";

}  // namespace

// Reads a job's acceptance: id, status and flag_reasons must all be present, while rank_up, flag
// and achievements may be absent from the object.
bool read_json(json::Reader& r, JobAccepted& v) {
  // achievements may be missing, but not null: an empty list is written as [].
  return json::read_object(r, "struct JobAccepted", json::required("id", v.id),
                           json::required("status", v.status),
                           json::required("flag_reasons", v.flag_reasons),
                           json::defaulted("rank_up", v.rank_up), json::defaulted("flag", v.flag),
                           json::defaulted("achievements", v.achievements));
}

asio::awaitable<ApiResult<JobAccepted>> post_job(ApiTarget target, std::optional<std::string> token,
                                                 std::string body) {
  ApiRequest request{HttpMethod::post, std::string(jobs_path), std::move(token), std::move(body)};
  // A failure to send or receive comes back as the error of this result and is passed on unchanged
  // below; only a received reply is read as JobAccepted.
  ApiResult<ApiReply> reply = co_await send_request(std::move(target), std::move(request));
  if (!reply) co_return tl::unexpected(std::move(reply.error()));
  co_return read_reply<JobAccepted>(*reply);
}

asio::awaitable<ApiResult<ApiReply>> post_json(ApiTarget target, std::string path,
                                               std::optional<std::string> token,
                                               nlohmann::json value) {
  // The value is written in the sorted form, not the compact one job_body uses.
  ApiRequest request{HttpMethod::post, std::move(path), std::move(token),
                     json::serialize(value, json::Form::sorted)};
  ApiResult<ApiReply> reply = co_await send_request(std::move(target), std::move(request));
  // Unlike post_job, the reply is handed back unread, leaving its status and body to the caller.
  co_return reply;
}

}  // namespace quobe::tracker
