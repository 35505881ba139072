#pragma once
// The JSON forms of the server link's records, as the pages and the web service receive them:
//
//   std::string payload = json::serialize(notice, json::Form::compact);   // the job popup's notice
//   std::string body = json::serialize(report, json::Form::compact);      // a live position post
//
// Every form lists its keys in a fixed order; compact output is byte for byte what goes out.

#include "quobe/json/json.hpp"
#include "quobe/tracker/server_records.hpp"

namespace quobe::tracker {

// {"notes":[...],"next":"...","fix":"..." or null}
void write_json(json::Writer& w, const FlagInfo& flag);
// {"id":"...","title":"...","description":"..."}
void write_json(json::Writer& w, const Achievement& achievement);
// status, job_id, from, to, facts, rank, flag, achievements, summary; absent values as null.
void write_json(json::Writer& w, const PopupNotice& notice);

// {"source_city":"...","destination_city":"..."}
void write_json(json::Writer& w, const JobCities& cities);
// [x, z, age_ms]
void write_json(json::Writer& w, const PathPoint& point);
// game, multiplayer, server (null when absent), x, z, speed_kmh, at; then job only when present,
// path only when it has a point, crossings only when present and promods only when true.
void write_json(json::Writer& w, const PositionReport& report);

}  // namespace quobe::tracker
