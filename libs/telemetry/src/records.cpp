/*
 * Gives the JSON tag texts and display names of games, job kinds and job statuses, and builds a
 * one-line summary of a job.
 */
#include "quobe/telemetry/records.hpp"

#include "quobe/telemetry/records_json.hpp"

namespace quobe::telemetry {

std::string_view game_json(Game game) { return json::enum_text(game); }

std::string_view game_full_name(Game game) {
  // Any game other than ats, ets2 included, gets the Euro Truck Simulator 2 name.
  return game == Game::ats ? "American Truck Simulator" : "Euro Truck Simulator 2";
}

std::string_view game_short_name(Game game) { return game == Game::ats ? "ATS" : "ETS2"; }

std::string_view job_kind_json(JobKind kind) { return json::enum_text(kind); }

std::string_view job_status_json(JobStatus status) { return json::enum_text(status); }

std::string job_summary(const JobInfo& job) {
  std::string text = job.source_city + " to " + job.destination_city;
  switch (job.kind) {
    case JobKind::cargo: break;
    case JobKind::car: text += " by car"; break;
    case JobKind::passengers:
      // With no planned passenger count, the summary names the coach instead: "A to B by coach";
      // with 3 planned it reads "A to B, 3 passengers".
      if (!job.passengers) {
        text += " by coach";
      } else if (*job.passengers == 1) {
        text += ", 1 passenger";
      } else {
        text += ", " + std::to_string(*job.passengers) + " passengers";
      }
      break;
  }
  return text;
}

// Every member is a value type, so the copy shares nothing with the original.
JobUpload clone_job_upload(const JobUpload& upload) { return upload; }

}  // namespace quobe::telemetry
