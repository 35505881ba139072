// The job upload with its body written from the record. Kept apart from the other requests: it
// is the one piece that needs the job records' JSON forms.

#include <utility>

#include "quobe/telemetry/records_json.hpp"
#include "quobe/tracker/api_client.hpp"

namespace quobe::tracker {

asio::awaitable<ApiResult<JobAccepted>> post_job(ApiTarget target, std::optional<std::string> token,
                                                 telemetry::JobUpload upload) {
  // The same object as an element of queue.json, only without white space.
  std::string body = json::serialize(upload, json::Form::compact);
  ApiResult<JobAccepted> verdict =
      co_await post_job_body(std::move(target), std::move(token), std::move(body));
  co_return verdict;
}

}  // namespace quobe::tracker
