/*
 * Writes the server link's records as JSON through the writer's object and array scopes. Each
 * scope lives until its function ends, and keys come out in the order of the field calls. Nested
 * records, such as a notice's flag or a report's path points, are written through the overloads
 * here.
 */
#include "quobe/tracker/server_records_json.hpp"

#include "quobe/telemetry/records_json.hpp"

namespace quobe::tracker {

void write_json(json::Writer& w, const FlagInfo& flag) {
  auto o = w.object();
  o.field("notes", flag.notes);
  o.field("next", flag.next);
  o.field("fix", flag.fix);
}

void write_json(json::Writer& w, const Achievement& achievement) {
  auto o = w.object();
  o.field("id", achievement.id);
  o.field("title", achievement.title);
  o.field("description", achievement.description);
}

void write_json(json::Writer& w, const PopupNotice& notice) {
  auto o = w.object();
  o.field("status", notice.status);
  o.field("job_id", notice.job_id);
  o.field("from", notice.from);
  o.field("to", notice.to);
  o.field("facts", notice.facts);
  o.field("rank", notice.rank);
  o.field("flag", notice.flag);
  o.field("achievements", notice.achievements);
  o.field("summary", notice.summary);
}

void write_json(json::Writer& w, const JobCities& cities) {
  auto o = w.object();
  o.field("source_city", cities.source_city);
  o.field("destination_city", cities.destination_city);
}

// A path point is written as a three-element array, not an object: x, z, then age_ms.
void write_json(json::Writer& w, const PathPoint& point) {
  auto a = w.array();
  a.element(point.x);
  a.element(point.z);
  a.element(point.age_ms);
}

// The first seven keys are always written. job and crossings appear only when they hold a value,
// path only when it is non-empty, and promods only as true.
void write_json(json::Writer& w, const PositionReport& report) {
  auto o = w.object();
  o.field("game", report.game);
  o.field("multiplayer", report.multiplayer);
  o.field("server", report.server);
  o.field("x", report.x);
  o.field("z", report.z);
  o.field("speed_kmh", report.speed_kmh);
  o.field("at", report.at);
  o.optional_field("job", report.job);
  if (!report.path.empty()) o.field("path", report.path);
  o.optional_field("crossings", report.crossings);
  if (report.promods) o.field("promods", true);
}

}  // namespace quobe::tracker
