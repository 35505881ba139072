// The body of a job upload, written from the record. Kept apart from the requests: it is the one
// piece of the client that needs the job records' JSON forms.

#include "quobe/telemetry/records_json.hpp"
#include "quobe/tracker/api_client.hpp"

namespace quobe::tracker {

std::string job_body(const telemetry::JobUpload& upload) {
  return json::serialize(upload, json::Form::compact);
}

}  // namespace quobe::tracker
