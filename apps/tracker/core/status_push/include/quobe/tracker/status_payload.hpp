#pragma once
// The Status as the pages receive it (the event "status" and the command get_status): one compact
// JSON object with seventeen keys, always all present, in a fixed order; an absent value is null, a
// number that is not finite is null, and last_achievements is [] rather than null. The last key,
// sequence, is the copy's number: with it a page puts a reading and a push in order.
//
//   std::string payload = serialize_status(status_snapshot(tracker));

#include <string>

#include "quobe/json/json.hpp"
#include "quobe/tracker/tracker.hpp"

namespace quobe::tracker {

// speed_kmh, driven_km, fuel_used_l, cargo_damage, paused, multiplayer, x, z.
void write_json(json::Writer& w, const LiveInfo& live);
// on, queued, last_sent_at, problem.
void write_json(json::Writer& w, const TestingInfo& testing);
// linked, driver_name, game, game_problem, current_job, live, queued, last_result, last_job_id,
// last_flag, last_rank_up, last_achievements, unreachable, last_error, pairing, testing, sequence.
void write_json(json::Writer& w, const Status& status);

std::string serialize_status(const Status& status);

}  // namespace quobe::tracker
