#pragma once
// The JSON forms of the job records: one description per record serves the pretty form
// (queue.json, current-job.json), the compact form (request bodies, testing-queue.json, the status
// payload) and the sorted form (rejected.jsonl):
//
//   std::string body = json::serialize(upload, json::Form::compact);
//   json::Result<JobUpload> back = json::parse<JobUpload>(body);
//
// Readers skip keys they do not know, refuse a key given twice, read null as absent for optional
// values and report the first missing required key. Error::text() carries the position.
//
// Writers never put a non-finite float into the text, so whatever a record holds reads back: a
// required float that is not finite is written as 0.0, an optional one as absent, and a route
// point with a non-finite coordinate is left out. Finite values are written as they are.

#include <array>
#include <string>

#include "quobe/json/json.hpp"
#include "quobe/telemetry/records.hpp"

namespace quobe::telemetry {

constexpr std::array<json::EnumText<Game>, 2> json_enum_texts(Game) {
  return {{{Game::ets2, "ets2"}, {Game::ats, "ats"}}};
}
constexpr std::array<json::EnumText<JobKind>, 3> json_enum_texts(JobKind) {
  return {{{JobKind::cargo, "cargo"}, {JobKind::car, "car"}, {JobKind::passengers, "passengers"}}};
}
constexpr std::array<json::EnumText<JobStatus>, 2> json_enum_texts(JobStatus) {
  return {{{JobStatus::delivered, "delivered"}, {JobStatus::cancelled, "cancelled"}}};
}

void write_json(json::Writer& w, const RoutePoint& v);
void write_json(json::Writer& w, const JobInfo& v);
void write_json(json::Writer& w, const TimedEvent& v);
void write_json(json::Writer& w, const Route& v);
void write_json(json::Writer& w, const JobSnapshot& v);
void write_json(json::Writer& w, const FinishedJob& v);
void write_json(json::Writer& w, const JobUpload& v);
void write_json(json::Writer& w, const ToggleMark& v);
void write_json(json::Writer& w, const SavedJob& v);

bool read_json(json::Reader& r, RoutePoint& v);
bool read_json(json::Reader& r, JobInfo& v);
bool read_json(json::Reader& r, TimedEvent& v);
bool read_json(json::Reader& r, Route& v);
bool read_json(json::Reader& r, JobSnapshot& v);
bool read_json(json::Reader& r, FinishedJob& v);
bool read_json(json::Reader& r, JobUpload& v);
bool read_json(json::Reader& r, ToggleMark& v);
bool read_json(json::Reader& r, SavedJob& v);

// A JobInfo in the compact form: the status payload's current_job.
std::string serialize_job_info(const JobInfo& job);

// Read one record at the reader's current position (an element of queue.json, the upload of a
// testing-queue.json entry, the job of current-job.json). The reader keeps the error too.
json::Result<JobUpload> read_job_upload(json::Reader& r);
json::Result<JobSnapshot> read_job_snapshot(json::Reader& r);

}  // namespace quobe::telemetry
