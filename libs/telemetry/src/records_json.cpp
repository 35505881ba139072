/*
 * Writes and reads the telemetry records (job info, timed events, routes, job snapshots, finished
 * jobs, uploads, toggle marks and saved jobs) as JSON through json::Writer and json::Reader. On
 * the way out, each double passes through finite_or_zero or finite_or_absent, and route points
 * with a non-finite coordinate are dropped, so no NaN or infinity reaches the text. Most readers
 * hand read_object a list of fields marked required or defaulted. A TimedEvent is read by hand,
 * because its type tag decides which fields it has and may come after them. The last three
 * functions are entry points that wrap these writers and readers.
 */
#include "quobe/telemetry/records_json.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "finite.hpp"

namespace quobe::telemetry {

namespace {

// The tag of a TimedEvent, in the order of JobEvent's alternatives.
enum class EventType { fine, toll, ferry, train };

// Pairs each EventType with its JSON tag. job_event_json casts a variant index straight to
// EventType, so this order must match JobEvent's alternatives.
constexpr std::array<json::EnumText<EventType>, 4> json_enum_texts(EventType) {
  return {{{EventType::fine, "fine"},
           {EventType::toll, "toll"},
           {EventType::ferry, "ferry"},
           {EventType::train, "train"}}};
}
// Stops the build if JobEvent gains or loses an alternative without a tag here; a reordering of
// the alternatives would still pass.
static_assert(std::variant_size_v<JobEvent> == json_enum_texts(EventType{}).size());

// Keeps a present, finite value; NaN or infinity becomes absent rather than 0, so an unknown
// quantity is not saved as a false zero.
std::optional<double> finite_or_absent(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? v : std::nullopt;
}

// A point counts only when both of its coordinates are finite. This filters route arrays and also
// decides whether a FinishedJob writes a route at all.
bool finite(const RoutePoint& p) { return std::isfinite(p.x) && std::isfinite(p.z); }

// Writes the points as an array and drops any point with a non-finite coordinate, so (1,2),(NaN,3)
// is written as [[1,2]].
void write_points(json::Writer& w, const std::vector<RoutePoint>& points) {
  auto a = w.array();
  for (const auto& p : points) {
    if (finite(p)) a.element(p);
  }
}

// Reads one default-constructed T from r. On failure it returns the reader's error instead of the
// partly filled value.
template <class T>
json::Result<T> read_record(json::Reader& r) {
  T value;
  if (!r.read(value)) return tl::unexpected(r.error());
  return value;
}

}  // namespace

// The variant's index is cast straight to EventType, so a Toll, alternative 1, gives "toll".
std::string_view job_event_json(const JobEvent& event) {
  return json::enum_text(static_cast<EventType>(event.index()));
}

// A point is the two-number array [x, z]. A non-finite coordinate is written as 0 here, whereas
// write_points has already dropped such points.
void write_json(json::Writer& w, const RoutePoint& v) {
  w.value(std::array{finite_or_zero(v.x), finite_or_zero(v.z)});
}

// Reads into a temporary array, so v changes only when the read succeeds.
bool read_json(json::Reader& r, RoutePoint& v) {
  std::array<double, 2> xz{};
  if (!r.read(xz)) return false;
  v = {xz[0], xz[1]};
  return true;
}

// cargo_mass_kg and planned_distance_km are forced finite. The reader marks kind and passengers as
// defaulted and every other key as required.
void write_json(json::Writer& w, const JobInfo& v) {
  auto o = w.object();
  o.field("source_city", v.source_city);
  o.field("destination_city", v.destination_city);
  o.field("source_company", v.source_company);
  o.field("destination_company", v.destination_company);
  o.field("cargo", v.cargo);
  o.field("cargo_mass_kg", finite_or_zero(v.cargo_mass_kg));
  o.field("planned_distance_km", finite_or_zero(v.planned_distance_km));
  o.field("income", v.income);
  o.field("kind", v.kind);
  o.optional_field("passengers", v.passengers);
}

bool read_json(json::Reader& r, JobInfo& v) {
  return json::read_object(r, "struct JobInfo", json::required("source_city", v.source_city),
                           json::required("destination_city", v.destination_city),
                           json::required("source_company", v.source_company),
                           json::required("destination_company", v.destination_company),
                           json::required("cargo", v.cargo),
                           json::required("cargo_mass_kg", v.cargo_mass_kg),
                           json::required("planned_distance_km", v.planned_distance_km),
                           json::required("income", v.income), json::defaulted("kind", v.kind),
                           json::defaulted("passengers", v.passengers));
}

// Writes at_ms and the type tag, then only the fields the alternative has: offence for a Fine,
// source and target for a Ferry or Train, and amount for all four. The requires checks choose
// these at compile time by member name.
void write_json(json::Writer& w, const TimedEvent& v) {
  auto o = w.object();
  o.field("at_ms", v.at_ms);
  o.field("type", job_event_json(v.event));
  std::visit(
      [&o](const auto& e) {
        if constexpr (requires { e.offence; }) o.field("offence", e.offence);
        if constexpr (requires { e.source; }) {
          o.field("source", e.source);
          o.field("target", e.target);
        }
        o.field("amount", e.amount);
      },
      v.event);
}

// The type tag may follow the fields it governs, so those are kept and read once the whole object
// is known. A field that the tagged kind does not have is ignored like any unknown key, even when
// it comes twice; a field of the kind that comes twice is refused where it came the second time.
bool read_json(json::Reader& r, TimedEvent& v) {
  json::ObjectReader obj(r, "struct TimedEvent");
  // This is only a starting value: when no type key comes, the require check below ends the read.
  EventType type = EventType::fine;
  // One entry per kind field: its raw text, captured at its first appearance, and an error
  // pointing at its second appearance, if there is one.
  struct Kept {
    std::string_view key;
    json::RawValue value;
    std::optional<json::Error> repeated;
  };
  // All four kind fields are kept whatever the tag turns out to be, since the tag may not have
  // been read yet.
  std::array<Kept, 4> kept{{{"offence", {}, {}}, {"source", {}, {}}, {"target", {}, {}}, {"amount", {}, {}}}};
  while (auto key = obj.next()) {
    if (*key == "at_ms") {
      obj.read(v.at_ms);
    } else if (*key == "type") {
      obj.read(type);
    } else {
      const auto field = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.key == *key; });
      if (field == kept.end()) continue;
      // On first sight the raw value is captured, to be decoded once the tag is known.
      if (!field->value.captured()) {
        field->value = obj.value().capture();
      } else {
        // Only the first repeat is recorded, so with three copies of a key the error points at the
        // second. The value is skipped and reading goes on, so a repeat of a field the kind lacks
        // can still be ignored once the tag is known.
        if (!field->repeated) field->repeated = r.error_here("duplicate field `" + std::string(field->key) + "`");
        obj.any_value().skip();
      }
    }
  }
  // Both keys must have come before any kind field is decoded; if either is missing, the read ends
  // here.
  if (!obj.require({"at_ms", "type"})) return false;

  // Dereferences without an end check, which holds only while it is called with one of the four
  // keys in kept.
  auto kept_field = [&](std::string_view key) -> const Kept& {
    return *std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.key == key; });
  };
  // Of the kind's fields that came twice, the one repeated first in the text.
  auto refuse_repeats = [&](std::initializer_list<std::string_view> keys) {
    const json::Error* first = nullptr;
    for (std::string_view key : keys) {
      const auto& repeated = kept_field(key).repeated;
      if (repeated && (first == nullptr || std::pair(repeated->line, repeated->column) <
                                               std::pair(first->line, first->column))) {
        first = &*repeated;
      }
    }
    // Failing r with the stored error makes the whole read report that repeat, and r.ok() then
    // returns false.
    if (first != nullptr) r.fail_with(*first);
    return r.ok();
  };
  auto field = [&](std::string_view key, auto& out) {
    // Once r has failed, no further field is decoded, so only the first error is reported.
    if (!r.ok()) return false;
    const json::RawValue& raw = kept_field(key).value;
    // A field the kind needs but which never came is reported through the object reader as
    // missing.
    if (!raw.captured()) return obj.missing(key);
    // The captured text is decoded by a reader of its own, and its error is moved onto r, so the
    // caller sees a single error.
    json::Reader later(raw);
    if (!later.read(out)) r.fail_with(later.error());
    return r.ok();
  };
  // Fields in the kind's key order, so the first missing one is the one reported.
  auto read_kind = [&](auto kind) {
    bool ok = true;
    if constexpr (requires { kind.offence; }) {
      ok = refuse_repeats({"offence", "amount"}) && field("offence", kind.offence);
    } else if constexpr (requires { kind.source; }) {
      ok = refuse_repeats({"source", "target", "amount"}) && field("source", kind.source) &&
           field("target", kind.target);
    } else {
      ok = refuse_repeats({"amount"});
    }
    // v.event is replaced only after every field has been read, so a failed read leaves the
    // previous event in v.
    if (ok && field("amount", kind.amount)) v.event = std::move(kind);
  };
  switch (type) {
    case EventType::fine: read_kind(Fine{}); break;
    case EventType::toll: read_kind(Toll{}); break;
    case EventType::ferry: read_kind(Ferry{}); break;
    case EventType::train: read_kind(Train{}); break;
  }
  return r.ok();
}

// points and pending both go through write_points, so non-finite points are dropped from each. The
// spacing and tolerance are forced finite, and the reader marks every key as defaulted.
void write_json(json::Writer& w, const Route& v) {
  auto o = w.object();
  write_points(o.key("points"), v.points);
  o.field("spacing_m", finite_or_zero(v.spacing_m));
  o.field("tolerance_m", finite_or_zero(v.tolerance_m));
  write_points(o.key("pending"), v.pending);
}

bool read_json(json::Reader& r, Route& v) {
  return json::read_object(r, "struct Route", json::defaulted("points", v.points),
                           json::defaulted("spacing_m", v.spacing_m),
                           json::defaulted("tolerance_m", v.tolerance_m),
                           json::defaulted("pending", v.pending));
}

// odometer_start_km and max_speed_ms are written as 0 when they are not finite, while the fuel
// values become null instead, which keeps unknown apart from zero.
void write_json(json::Writer& w, const JobSnapshot& v) {
  auto o = w.object();
  o.field("game", v.game);
  o.field("job", v.job);
  o.field("odometer_start_km", finite_or_zero(v.odometer_start_km));
  o.field("max_speed_ms", finite_or_zero(v.max_speed_ms));
  o.field("started_at_ms", v.started_at_ms);
  o.field("events", v.events);
  // Written as null when absent: a saved job always has all nine keys.
  o.field("last_fuel_l", finite_or_absent(v.last_fuel_l));
  o.field("fuel_used_l", finite_or_absent(v.fuel_used_l));
  o.field("route", v.route);
}

bool read_json(json::Reader& r, JobSnapshot& v) {
  return json::read_object(
      r, "struct JobSnapshot", json::required("game", v.game), json::required("job", v.job),
      json::required("odometer_start_km", v.odometer_start_km),
      json::required("max_speed_ms", v.max_speed_ms),
      json::required("started_at_ms", v.started_at_ms), json::defaulted("events", v.events),
      json::defaulted("last_fuel_l", v.last_fuel_l), json::defaulted("fuel_used_l", v.fuel_used_l),
      json::defaulted("route", v.route));
}

// The optional results go through optional_field rather than the null-writing field used for
// JobSnapshot's fuel. route is written only when at least one point is finite, so a route made
// only of NaN points leaves out the key entirely instead of writing an empty array.
void write_json(json::Writer& w, const FinishedJob& v) {
  auto o = w.object();
  o.field("game", v.game);
  o.field("job", v.job);
  o.field("status", v.status);
  o.field("driven_km", finite_or_zero(v.driven_km));
  o.field("odometer_start_km", finite_or_zero(v.odometer_start_km));
  o.field("odometer_end_km", finite_or_zero(v.odometer_end_km));
  o.field("max_speed_kmh", finite_or_zero(v.max_speed_kmh));
  o.field("cargo_damage", finite_or_zero(v.cargo_damage));
  o.field("started_at_ms", v.started_at_ms);
  o.field("finished_at_ms", v.finished_at_ms);
  o.optional_field("fuel_used_l", finite_or_absent(v.fuel_used_l));
  o.optional_field("revenue", v.revenue);
  o.optional_field("game_distance_km", finite_or_absent(v.game_distance_km));
  o.optional_field("passenger_satisfaction", finite_or_absent(v.passenger_satisfaction));
  o.field("events", v.events);
  if (std::any_of(v.route.begin(), v.route.end(), finite)) write_points(o.key("route"), v.route);
}

bool read_json(json::Reader& r, FinishedJob& v) {
  return json::read_object(
      r, "struct FinishedJob", json::required("game", v.game), json::required("job", v.job),
      json::required("status", v.status), json::required("driven_km", v.driven_km),
      json::required("odometer_start_km", v.odometer_start_km),
      json::required("odometer_end_km", v.odometer_end_km),
      json::required("max_speed_kmh", v.max_speed_kmh),
      json::required("cargo_damage", v.cargo_damage),
      json::required("started_at_ms", v.started_at_ms),
      json::required("finished_at_ms", v.finished_at_ms),
      json::defaulted("fuel_used_l", v.fuel_used_l), json::defaulted("revenue", v.revenue),
      json::defaulted("game_distance_km", v.game_distance_km),
      json::defaulted("passenger_satisfaction", v.passenger_satisfaction),
      json::defaulted("events", v.events), json::defaulted("route", v.route));
}

void write_json(json::Writer& w, const JobUpload& v) {
  auto o = w.object();
  o.field("client_job_id", v.client_job_id);
  o.field("started_at", v.started_at);
  o.field("finished_at", v.finished_at);
  o.field("multiplayer", v.multiplayer);
  // promods is written only when true, and the reader marks it as defaulted, so an upload that
  // lacks the key still reads.
  if (v.promods) o.field("promods", true);
  o.field("job", v.job);
}

bool read_json(json::Reader& r, JobUpload& v) {
  return json::read_object(r, "struct JobUpload",
                           json::required("client_job_id", v.client_job_id),
                           json::required("started_at", v.started_at),
                           json::required("finished_at", v.finished_at),
                           json::required("multiplayer", v.multiplayer),
                           json::defaulted("promods", v.promods), json::required("job", v.job));
}

// Every field is written, and the reader requires every one, so a mark that lacks any clock or
// toggle fails to load.
void write_json(json::Writer& w, const ToggleMark& v) {
  auto o = w.object();
  o.field("object", v.object);
  o.field("game", v.game);
  o.field("render_time_us", v.render_time_us);
  o.field("simulation_time_us", v.simulation_time_us);
  o.field("paused_simulation_time_us", v.paused_simulation_time_us);
  o.field("delivered", v.delivered);
  o.field("cancelled", v.cancelled);
  o.field("fined", v.fined);
  o.field("tollgate", v.tollgate);
  o.field("ferry", v.ferry);
  o.field("train", v.train);
}

bool read_json(json::Reader& r, ToggleMark& v) {
  return json::read_object(
      r, "struct ToggleMark", json::required("object", v.object), json::required("game", v.game),
      json::required("render_time_us", v.render_time_us),
      json::required("simulation_time_us", v.simulation_time_us),
      json::required("paused_simulation_time_us", v.paused_simulation_time_us),
      json::required("delivered", v.delivered), json::required("cancelled", v.cancelled),
      json::required("fined", v.fined), json::required("tollgate", v.tollgate),
      json::required("ferry", v.ferry), json::required("train", v.train));
}

void write_json(json::Writer& w, const SavedJob& v) {
  auto o = w.object();
  o.field("version", v.version);
  o.field("saved_at", v.saved_at);
  o.field("clock_zero", v.clock_zero);
  o.field("job", v.job);
  // block is written only when present, and the reader marks it as defaulted.
  o.optional_field("block", v.block);
}

bool read_json(json::Reader& r, SavedJob& v) {
  return json::read_object(r, "struct SavedJob", json::required("version", v.version),
                           json::required("saved_at", v.saved_at),
                           json::required("clock_zero", v.clock_zero),
                           json::required("job", v.job), json::defaulted("block", v.block));
}

std::string serialize_job_info(const JobInfo& job) {
  // Compact JSON of one job, produced by the JobInfo writer above.
  return json::serialize(job, json::Form::compact);
}

// Gives either the whole record or the reader's error, through read_record.
json::Result<JobUpload> read_job_upload(json::Reader& r) { return read_record<JobUpload>(r); }

json::Result<JobSnapshot> read_job_snapshot(json::Reader& r) {
  return read_record<JobSnapshot>(r);
}

}  // namespace quobe::telemetry
