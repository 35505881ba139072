/*
 * Writes a Status, and the LiveInfo and TestingInfo inside it, as JSON objects whose keys come out
 * in the order of the field calls, so moving a call reorders what the pages receive. The nested
 * records (job, flag, rank up, achievements, pairing) are left to the writers of the two included
 * records headers. serialize_status is the one entry point and always gives the compact form.
 */
#include "quobe/tracker/status_payload.hpp"

#include "quobe/telemetry/records_json.hpp"
#include "quobe/tracker/server_records_json.hpp"

namespace quobe::tracker {

void write_json(json::Writer& w, const LiveInfo& live) {
  // The object scope o lives until the function returns, so every field below lands inside this
  // one object.
  auto o = w.object();
  o.field("speed_kmh", live.speed_kmh);
  o.field("driven_km", live.driven_km);
  o.field("fuel_used_l", live.fuel_used_l);
  o.field("cargo_damage", live.cargo_damage);
  o.field("paused", live.paused);
  o.field("multiplayer", live.multiplayer);
  o.field("x", live.x);
  o.field("z", live.z);
}

void write_json(json::Writer& w, const TestingInfo& testing) {
  auto o = w.object();
  o.field("on", testing.on);
  o.field("queued", testing.queued);
  o.field("last_sent_at", testing.last_sent_at);
  o.field("problem", testing.problem);
}

// Each optional member is passed as it stands, so an absent value is written as the key with null
// rather than being left out.
void write_json(json::Writer& w, const Status& status) {
  auto o = w.object();
  o.field("linked", status.linked);
  o.field("driver_name", status.driver_name);
  o.field("game", status.game);
  o.field("game_problem", status.game_problem);
  o.field("current_job", status.current_job);
  o.field("live", status.live);
  o.field("queued", status.queued);
  o.field("last_result", status.last_result);
  o.field("last_job_id", status.last_job_id);
  o.field("last_flag", status.last_flag);
  o.field("last_rank_up", status.last_rank_up);
  o.field("last_achievements", status.last_achievements);
  o.field("unreachable", status.unreachable);
  o.field("last_error", status.last_error);
  o.field("pairing", status.pairing);
  o.field("testing", status.testing);
  // Last, so that a reader of the sixteen keys before it reads them where they always were.
  o.field("sequence", status.sequence);
}

// Compact rather than pretty, so one Status is a single line of text for the event and for the
// samples.
std::string serialize_status(const Status& status) {
  return json::serialize(status, json::Form::compact);
}

}  // namespace quobe::tracker
