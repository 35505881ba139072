#pragma once
// The JSON forms of the server records, the one place each is read and written: what the web
// service answers and receives, what the pages receive, and the records' files.
//
//   std::string payload = json::serialize(notice, json::Form::compact);   // the job popup's notice
//   std::string body = json::serialize(report, json::Form::compact);      // a live position post
//   json::Result<Auth> login = json::parse<Auth>(text);                    // auth.json
//
// Every form lists its keys in a fixed order; compact output is byte for byte what goes out.
// The readers are strict (a key given twice, a value of another type fail) and skip unknown keys.

#include <string>

#include "quobe/json/json.hpp"
#include "quobe/tracker/server_records.hpp"

namespace quobe::tracker {

// {"rank":"...","previous":"..." or null}; previous may be missing.
void write_json(json::Writer& w, const RankUp& rank_up);
bool read_json(json::Reader& r, RankUp& v);

// {"notes":[...],"next":"...","fix":"..." or null}; fix may be missing.
void write_json(json::Writer& w, const FlagInfo& flag);
bool read_json(json::Reader& r, FlagInfo& v);

// {"id":"...","title":"...","description":"..."}
void write_json(json::Writer& w, const Achievement& achievement);
bool read_json(json::Reader& r, Achievement& v);

// {"token":"...","driver_name":"..."}: auth.json.
void write_json(json::Writer& w, const Auth& auth);
bool read_json(json::Reader& r, Auth& auth);

// {"user_code":"...","verification_url":"...","open_failed":false}: the answer of start_link and
// the Status field pairing.
void write_json(json::Writer& w, const PairingInfo& v);
std::string serialize_pairing(const PairingInfo& info);

// status, job_id, from, to, facts, rank, flag, achievements, summary; absent values as null.
void write_json(json::Writer& w, const PopupNotice& notice);

// {"source_city":"...","destination_city":"..."}
void write_json(json::Writer& w, const JobCities& cities);
// [x, z, age_ms]
void write_json(json::Writer& w, const PathPoint& point);
// game, multiplayer, server (null when absent), x, z, speed_kmh, at; then job only when present,
// path only when it has a point, crossings only when present and promods only when true.
void write_json(json::Writer& w, const PositionReport& report);

// {"queued_at":N,"upload":{...}}: an element of testing-queue.json. Also read as the array
// [queued_at, upload] of exactly two elements.
void write_json(json::Writer& w, const QueuedCopy& copy);
bool read_json(json::Reader& r, QueuedCopy& copy);

}  // namespace quobe::tracker
