/*
 * Writes and reads the JSON form of the records exchanged with the server and kept on disk. Each
 * write_json opens an object (an array for a path point) and writes its fields in a fixed order.
 * Each read_json goes through json::read_object, where required fields must be present and
 * defaulted ones may be missing. A queued copy reads from either an object or a two-element array,
 * chosen by peeking at the next value.
 */
#include "quobe/tracker/server_records_json.hpp"

#include "quobe/telemetry/records_json.hpp"

namespace quobe::tracker {

namespace {

// Shared by the object and the array reader, so a failure names the type the same way in both
// forms.
constexpr std::string_view queued_copy_name = "struct QueuedCopy";

// [queued_at, upload]: exactly these two elements.
bool read_copy_array(json::Reader& r, QueuedCopy& copy) {
  // Each next() steps to the following element and returns false once the array ends or reading
  // fails.
  json::ArrayReader a(r, queued_copy_name);
  if (a.next()) {
    // Elements are read by position: queued_at first, then upload.
    r.read(copy.queued_at);
    if (a.next()) {
      r.read(copy.upload);
      return a.close();
    }
  }
  // The length message is added only when nothing failed before, so an error inside an element
  // keeps its own message; an array [t] with one element gives "invalid length 1".
  if (r.ok()) {
    r.fail("invalid length " + std::to_string(a.count()) +
           ", expected struct QueuedCopy with 2 elements");
  }
  return false;
}

}  // namespace

void write_json(json::Writer& w, const RankUp& rank_up) {
  auto o = w.object();
  o.field("rank", rank_up.rank);
  o.field("previous", rank_up.previous);
}

bool read_json(json::Reader& r, RankUp& v) {
  // A record without "previous" still reads; only "rank" must be there.
  return json::read_object(r, "struct RankUp", json::required("rank", v.rank),
                           json::defaulted("previous", v.previous));
}

void write_json(json::Writer& w, const FlagInfo& flag) {
  auto o = w.object();
  o.field("notes", flag.notes);
  o.field("next", flag.next);
  o.field("fix", flag.fix);
}

bool read_json(json::Reader& r, FlagInfo& v) {
  // "fix" may be missing, while "notes" and "next" must both be present.
  return json::read_object(r, "struct FlagInfo", json::required("notes", v.notes),
                           json::required("next", v.next), json::defaulted("fix", v.fix));
}

void write_json(json::Writer& w, const Achievement& achievement) {
  auto o = w.object();
  o.field("id", achievement.id);
  o.field("title", achievement.title);
  o.field("description", achievement.description);
}

bool read_json(json::Reader& r, Achievement& v) {
  return json::read_object(r, "struct Achievement", json::required("id", v.id),
                           json::required("title", v.title),
                           json::required("description", v.description));
}

void write_json(json::Writer& w, const Auth& auth) {
  auto o = w.object();
  o.field("token", auth.token);
  o.field("driver_name", auth.driver_name);
}

bool read_json(json::Reader& r, Auth& auth) {
  return json::read_object(r, "struct Auth", json::required("token", auth.token),
                           json::required("driver_name", auth.driver_name));
}

void write_json(json::Writer& w, const PairingInfo& v) {
  auto o = w.object();
  o.field("user_code", v.user_code);
  o.field("verification_url", v.verification_url);
  o.field("open_failed", v.open_failed);
}

// The compact form is the writer above with no added whitespace.
std::string serialize_pairing(const PairingInfo& info) {
  return json::serialize(info, json::Form::compact);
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

void write_json(json::Writer& w, const PathPoint& point) {
  // A point is written as a bare [x, z, age_ms] array rather than an object, so a path of many
  // points stays short.
  auto a = w.array();
  a.element(point.x);
  a.element(point.z);
  a.element(point.age_ms);
}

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
  // An empty path is left out entirely rather than written as an empty array.
  if (!report.path.empty()) o.field("path", report.path);
  o.optional_field("crossings", report.crossings);
  // The key is written only when true, so a report without ProMods carries no "promods" field at
  // all.
  if (report.promods) o.field("promods", true);
}

void write_json(json::Writer& w, const QueuedCopy& copy) {
  auto o = w.object();
  o.field("queued_at", copy.queued_at);
  o.field("upload", copy.upload);
}

bool read_json(json::Reader& r, QueuedCopy& copy) {
  // peek only looks at the kind of the next value, so the chosen reader still sees the whole
  // value.
  if (r.peek() == json::Kind::array) return read_copy_array(r, copy);
  return json::read_object(r, queued_copy_name, json::required("queued_at", copy.queued_at),
                           json::required("upload", copy.upload));
}

}  // namespace quobe::tracker
