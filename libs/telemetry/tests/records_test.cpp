/*
 * Checks the JSON forms of the job records. It compares the exact bytes of the pretty, compact and
 * sorted output, reads each form back with json::parse, and reads a record from inside a larger
 * document. It also covers tolerant reading of key order, nulls, unknown keys and defaults, how
 * non-finite numbers are kept out of the text, and the exact error messages with their line and
 * column. Two builders return a fully filled delivered job and a minimal cancelled one, and each
 * test takes fresh copies, so no test shares state with another. Short tests cover job summaries,
 * name texts, clone_job_upload and serialize_job_info.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quobe/telemetry/records.hpp"
#include "quobe/telemetry/records_json.hpp"

namespace json = quobe::json;
using namespace quobe::telemetry;

namespace {

// A delivered cargo job with every optional value but the passengers' satisfaction.
JobUpload delivered_upload() {
  // Each call builds a new value, so tests may change their copy and still compare against a fresh
  // one.
  JobUpload u;
  u.client_job_id = "0b7c6a52-5f7e-4b6e-9d0f-2a4a3f3e7c11";
  u.started_at = "2026-03-01T08:05:09.250Z";
  u.finished_at = "2026-03-01T09:47:31.000Z";
  u.multiplayer = true;
  u.promods = true;
  FinishedJob& j = u.job;
  j.game = Game::ets2;
  // The literal is split after the two hex escapes because a \x escape would otherwise take the
  // following 'e' as one more hex digit. The braced list fills JobInfo in the key order the texts
  // below show, with passengers absent.
  j.job = {"Berlin", "Praha", "TREI Logistik", "Kaarfor", "D\xC5\x99" "evo", 20000.0, 350.5, 12345,
           JobKind::cargo, std::nullopt};
  j.status = JobStatus::delivered;
  j.driven_km = 351.25;
  j.odometer_start_km = 1000;
  j.odometer_end_km = 1351.25;
  j.max_speed_kmh = 90.5;
  j.cargo_damage = 0.015;
  j.started_at_ms = 250;
  // finished_at_ms is left larger than started_at_ms, as in a real job, although nothing here
  // checks that order.
  j.finished_at_ms = 6142000;
  j.fuel_used_l = 98.5;
  j.revenue = 12000;
  j.game_distance_km = 349;
  // Each event pairs its at_ms with one alternative of the event type. In the output, at_ms comes
  // first, then the "type" tag, then that alternative's own fields.
  j.events = {{1000, Fine{"speeding", 250}}, {2000, Ferry{"Rostock", "Trelleborg", 800}}};
  // Route points are (x, z) pairs and are written as two-element arrays.
  j.route = {{0.5, -1.25}, {1000, 2000}};
  return u;
}

// A cancelled coach job: no ProMods, no events, no route, no optional values, a negative income.
JobUpload cancelled_upload() {
  // driven_km, max_speed_kmh, cargo_damage and started_at_ms stay at their defaults, which the
  // compact text shows as 0.0 and 0. The optional values stay absent and promods stays false.
  JobUpload u;
  u.client_job_id = "5d1f3e0c-8a3b-4c2d-9e7f-1a2b3c4d5e6f";
  u.started_at = "2026-03-02T10:00:00.000Z";
  u.finished_at = "2026-03-02T10:00:00.001Z";
  FinishedJob& j = u.job;
  j.game = Game::ats;
  // The income is negative on purpose, so the text must carry a sign. With passengers set,
  // "passengers":12 is written after "kind".
  j.job = {"Sacramento", "Reno", "Coach Co", "Bus Station", "Passengers", 1500, 210, -1500,
           JobKind::passengers, 12};
  j.status = JobStatus::cancelled;
  j.odometer_start_km = 5.5;
  j.odometer_end_km = 5.5;
  j.finished_at_ms = 1;
  return u;
}

// Keys come in declaration order with two-space indentation. Doubles holding whole numbers keep a
// ".0" (1000.0, 349.0) while integer fields stay bare (12345, 250). passenger_satisfaction is
// unset and so has no key.
const char* const delivered_pretty = R"({
  "client_job_id": "0b7c6a52-5f7e-4b6e-9d0f-2a4a3f3e7c11",
  "started_at": "2026-03-01T08:05:09.250Z",
  "finished_at": "2026-03-01T09:47:31.000Z",
  "multiplayer": true,
  "promods": true,
  "job": {
    "game": "ets2",
    "job": {
      "source_city": "Berlin",
      "destination_city": "Praha",
      "source_company": "TREI Logistik",
      "destination_company": "Kaarfor",
      "cargo": "Dřevo",
      "cargo_mass_kg": 20000.0,
      "planned_distance_km": 350.5,
      "income": 12345,
      "kind": "cargo"
    },
    "status": "delivered",
    "driven_km": 351.25,
    "odometer_start_km": 1000.0,
    "odometer_end_km": 1351.25,
    "max_speed_kmh": 90.5,
    "cargo_damage": 0.015,
    "started_at_ms": 250,
    "finished_at_ms": 6142000,
    "fuel_used_l": 98.5,
    "revenue": 12000,
    "game_distance_km": 349.0,
    "events": [
      {
        "at_ms": 1000,
        "type": "fine",
        "offence": "speeding",
        "amount": 250
      },
      {
        "at_ms": 2000,
        "type": "ferry",
        "source": "Rostock",
        "target": "Trelleborg",
        "amount": 800
      }
    ],
    "route": [
      [
        0.5,
        -1.25
      ],
      [
        1000.0,
        2000.0
      ]
    ]
  }
})";

// The same value with every object's keys in byte order, the nested job info and each event
// included, and no whitespace.
const char* const delivered_sorted =
    R"({"client_job_id":"0b7c6a52-5f7e-4b6e-9d0f-2a4a3f3e7c11","finished_at":"2026-03-01T09:47:31.000Z",)"
    R"("job":{"cargo_damage":0.015,"driven_km":351.25,"events":[)"
    R"({"amount":250,"at_ms":1000,"offence":"speeding","type":"fine"},)"
    R"({"amount":800,"at_ms":2000,"source":"Rostock","target":"Trelleborg","type":"ferry"}],)"
    R"("finished_at_ms":6142000,"fuel_used_l":98.5,"game":"ets2","game_distance_km":349.0,)"
    R"("job":{"cargo":"Dřevo","cargo_mass_kg":20000.0,"destination_city":"Praha",)"
    R"("destination_company":"Kaarfor","income":12345,"kind":"cargo","planned_distance_km":350.5,)"
    R"("source_city":"Berlin","source_company":"TREI Logistik"},"max_speed_kmh":90.5,)"
    R"("odometer_end_km":1351.25,"odometer_start_km":1000.0,"revenue":12000,)"
    R"("route":[[0.5,-1.25],[1000.0,2000.0]],"started_at_ms":250,"status":"delivered"},)"
    R"("multiplayer":true,"promods":true,"started_at":"2026-03-01T08:05:09.250Z"})";

// Declaration order with no whitespace. "multiplayer":false is written, but promods, fuel_used_l,
// revenue, game_distance_km and route are left out when false, absent or empty. "events":[] is
// written even when empty.
const char* const cancelled_compact =
    R"({"client_job_id":"5d1f3e0c-8a3b-4c2d-9e7f-1a2b3c4d5e6f","started_at":"2026-03-02T10:00:00.000Z",)"
    R"("finished_at":"2026-03-02T10:00:00.001Z","multiplayer":false,"job":{"game":"ats","job":)"
    R"({"source_city":"Sacramento","destination_city":"Reno","source_company":"Coach Co",)"
    R"("destination_company":"Bus Station","cargo":"Passengers","cargo_mass_kg":1500.0,)"
    R"("planned_distance_km":210.0,"income":-1500,"kind":"passengers","passengers":12},)"
    R"("status":"cancelled","driven_km":0.0,"odometer_start_km":5.5,"odometer_end_km":5.5,)"
    R"("max_speed_kmh":0.0,"cargo_damage":0.0,"started_at_ms":0,"finished_at_ms":1,"events":[]}})";

// Byte-for-byte comparison, so any change to key order, number formatting or omission rules fails
// here first.
TEST(JobUploadForms, GoldenBytes) {
  EXPECT_EQ(json::serialize(delivered_upload(), json::Form::pretty), delivered_pretty);
  EXPECT_EQ(json::serialize(delivered_upload(), json::Form::sorted), delivered_sorted);
  EXPECT_EQ(json::serialize(cancelled_upload(), json::Form::compact), cancelled_compact);
}

// All three forms of both fixtures must parse back to a value equal to the one written.
TEST(JobUploadForms, EveryFormReadsBackAndCarriesTheSameValue) {
  for (const JobUpload& upload : {delivered_upload(), cancelled_upload()}) {
    const std::string pretty = json::serialize(upload, json::Form::pretty);
    const std::string compact = json::serialize(upload, json::Form::compact);
    const std::string sorted = json::serialize(upload, json::Form::sorted);
    for (const std::string& text : {pretty, compact, sorted}) {
      auto back = json::parse<JobUpload>(text);
      // ASSERT rather than EXPECT, so *back is never dereferenced after a failed parse.
      ASSERT_TRUE(back.has_value()) << back.error().text();
      EXPECT_EQ(*back, upload);
    }
    // Same keys in the same order; the sorted form holds the same value.
    EXPECT_EQ(nlohmann::ordered_json::parse(pretty), nlohmann::ordered_json::parse(compact));
    // Plain json ignores key order, so the sorted form only has to hold the same members as the
    // compact one.
    EXPECT_EQ(nlohmann::json::parse(sorted), nlohmann::json::parse(compact));
  }
}

// The record is wrapped in an array so that read_job_upload starts from a Reader that is already
// inside a document.
TEST(JobUploadForms, ReadFromTheMiddleOfADocument) {
  const std::string text = "[" + json::serialize(cancelled_upload(), json::Form::compact) + "]";
  json::Reader r(text);
  json::ArrayReader list(r, "a sequence");
  // next() positions the reader at the one element. read_job_upload must then consume exactly that
  // object and leave the closing bracket behind.
  ASSERT_TRUE(list.next());
  auto upload = read_job_upload(r);
  ASSERT_TRUE(upload.has_value()) << upload.error().text();
  EXPECT_EQ(*upload, cancelled_upload());
  // No second element, and finish() confirms nothing but the end is left, so the record reader
  // took no byte too many or too few.
  EXPECT_FALSE(list.next());
  EXPECT_TRUE(r.finish());
}

// Unlike FinishedJob, a JobSnapshot writes its absent fuel values as null. Its route is always
// written as an object with points, spacing_m, tolerance_m and pending, even when all of them are
// empty.
TEST(JobSnapshotForm, AbsentFuelIsNullAndAnEmptyRouteIsWrittenWhole) {
  JobSnapshot s;
  s.game = Game::ats;
  s.job = cancelled_upload().job.job;
  // Resetting passengers makes the expected text end the job info at "kind", with no passengers
  // key.
  s.job.passengers.reset();
  s.odometer_start_km = 5.5;
  s.started_at_ms = 7;
  const std::string compact = json::serialize(s, json::Form::compact);
  EXPECT_EQ(compact,
            R"({"game":"ats","job":{"source_city":"Sacramento","destination_city":"Reno",)"
            R"("source_company":"Coach Co","destination_company":"Bus Station","cargo":"Passengers",)"
            R"("cargo_mass_kg":1500.0,"planned_distance_km":210.0,"income":-1500,"kind":"passengers"},)"
            R"("odometer_start_km":5.5,"max_speed_ms":0.0,"started_at_ms":7,"events":[],)"
            R"("last_fuel_l":null,"fuel_used_l":null,)"
            R"("route":{"points":[],"spacing_m":0.0,"tolerance_m":0.0,"pending":[]}})");
  json::Reader r(compact);
  auto back = read_job_snapshot(r);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, s);

  // The second half fills every optional and collection, including a zero fuel_used_l that must
  // stay present, and round-trips through the pretty form.
  s.last_fuel_l = 300.25;
  s.fuel_used_l = 0;
  s.events = {{9, Train{"Calais", "Folkestone", 350}}, {10, Toll{-5}}};
  // The Route braces follow its members in the order points, spacing_m, tolerance_m, pending, the
  // same order as its keys in the text.
  s.route = {{{1, 2}, {3, 4}}, 2000, 5, {{5, 6}}};
  auto full = json::parse<JobSnapshot>(json::serialize(s, json::Form::pretty));
  ASSERT_TRUE(full.has_value()) << full.error().text();
  EXPECT_EQ(*full, s);
}

// A clear outer comment on the doc's input; expected values below show what each quirk reads as.
TEST(RecordReading, DefaultsNullsExtraKeysAndOrder) {
  // Keys in another order, unknown keys of every shape, optional values given as null, an
  // integer where a float is expected, defaults for missing keys.
  auto upload = json::parse<JobUpload>(R"({
    "job": {
      "route": [[1, 2]], "future": {"a": [1, {"b": null}]}, "finished_at_ms": 9,
      "started_at_ms": 1, "cargo_damage": 0, "max_speed_kmh": 80, "odometer_end_km": 12,
      "odometer_start_km": 2, "driven_km": 10, "status": "delivered", "revenue": null,
      "fuel_used_l": null, "passenger_satisfaction": 0.75,
      "job": {"passengers": null, "income": -3, "planned_distance_km": 100,
              "cargo_mass_kg": 20000, "cargo": "Wood", "destination_company": "B",
              "source_company": "A", "destination_city": "Y", "source_city": "X"},
      "game": "ets2"},
    "multiplayer": false, "finished_at": "f", "started_at": "s", "client_job_id": "id"})");
  ASSERT_TRUE(upload.has_value()) << upload.error().text();
  JobUpload expected;
  expected.client_job_id = "id";
  expected.started_at = "s";
  expected.finished_at = "f";
  // No "kind" key was given, so the kind defaults to cargo. A passengers given as null reads as
  // absent.
  expected.job.job = {"X", "Y", "A", "B", "Wood", 20000.0, 100.0, -3, JobKind::cargo, std::nullopt};
  expected.job.status = JobStatus::delivered;
  expected.job.driven_km = 10;
  expected.job.odometer_start_km = 2;
  expected.job.odometer_end_km = 12;
  // The integer 80 given for a double field reads as 80.0, and "cargo_damage":0 reads as 0.0.
  expected.job.max_speed_kmh = 80;
  expected.job.started_at_ms = 1;
  expected.job.finished_at_ms = 9;
  expected.job.passenger_satisfaction = 0.75;
  // The unknown "future" key, with its nested arrays, objects and null, is skipped without leaving
  // any trace in the value.
  expected.job.route = {{1, 2}};
  EXPECT_EQ(*upload, expected);

  // promods spelled out as false must be accepted as well as missing.
  auto explicit_false = json::parse<JobUpload>(
      R"({"client_job_id":"id","started_at":"s","finished_at":"f","multiplayer":false,)"
      R"("promods":false,"job":)" +
      json::serialize(expected.job, json::Form::compact) + "}");
  ASSERT_TRUE(explicit_false.has_value()) << explicit_false.error().text();
  EXPECT_FALSE(explicit_false->promods);
  // Even when read from an explicit false, promods stays out of the written text, so a false value
  // never reaches the output.
  EXPECT_EQ(json::serialize(*explicit_false, json::Form::sorted).find("promods"), std::string::npos);
}

// An event object may give its "type" after the fields it selects. Fields of the other kinds are
// skipped, not rejected.
TEST(RecordReading, AnEventsTagMayFollowItsFieldsAndOtherKindsFieldsAreIgnored) {
  const std::pair<const char*, TimedEvent> cases[] = {
      {R"({"amount":5,"offence":"Red light","source":"x","type":"fine","at_ms":3})",
       {3, Fine{"Red light", 5}}},
      {R"({"at_ms":4,"type":"toll","amount":-7,"offence":"ignored","target":1})", {4, Toll{-7}}},
      // another kind's field given twice is ignored all the same, before or after the tag
      {R"({"offence":"a","offence":"b","at_ms":5,"type":"toll","amount":2,"source":1,"source":2})",
       {5, Toll{2}}},
      {R"({"target":"B","at_ms":0,"source":"A","amount":0,"type":"train"})",
       {0, Train{"A", "B", 0}}},
  };
  // The input text goes with each failure so the failing case can be told apart.
  for (const auto& [text, expected] : cases) {
    auto event = json::parse<TimedEvent>(text);
    ASSERT_TRUE(event.has_value()) << text << ": " << event.error().text();
    EXPECT_EQ(*event, expected) << text;
  }
}

// Whatever a record holds, the file it goes into must read back: one unreadable job would make
// the whole queue unreadable.
TEST(RecordWriting, NonFiniteValuesStayOutOfTheText) {
  // Every double field, required and optional, plus route coordinates is set to NaN or an infinity
  // in turn.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  JobUpload u = delivered_upload();
  u.job.driven_km = nan;
  u.job.cargo_damage = -inf;
  u.job.job.cargo_mass_kg = inf;
  u.job.fuel_used_l = nan;
  u.job.game_distance_km = inf;
  u.job.route = {{nan, 1}, {2, 3}, {4, inf}};

  for (auto form : {json::Form::pretty, json::Form::compact, json::Form::sorted}) {
    const std::string text = json::serialize(u, form);
    // No "null" appears in any form, so non-finite values are neither written as null nor as a
    // bare NaN or Infinity token. The text therefore stays readable.
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
    auto back = json::parse<JobUpload>(text);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    // Required doubles come back as 0.0, optional ones come back absent, and integer fields such
    // as revenue are untouched.
    EXPECT_EQ(back->job.driven_km, 0.0);
    EXPECT_EQ(back->job.cargo_damage, 0.0);
    EXPECT_EQ(back->job.job.cargo_mass_kg, 0.0);
    EXPECT_FALSE(back->job.fuel_used_l.has_value());
    EXPECT_FALSE(back->job.game_distance_km.has_value());
    // A route point is dropped when either coordinate is non-finite: {nan,1}, {2,3} and {4,inf}
    // leave only {2,3}.
    EXPECT_EQ(back->job.route, (std::vector<RoutePoint>{{2, 3}}));
    EXPECT_EQ(back->job.revenue, u.job.revenue);
  }

  // A route with no finite point is left out like an empty one.
  u.job.route = {{nan, nan}};
  // With its only point dropped, the route counts as empty and loses its key altogether.
  EXPECT_EQ(json::serialize(u, json::Form::compact).find("\"route\""), std::string::npos);

  // The snapshot follows the same rules in its own form. max_speed_ms goes from inf to 0 and
  // last_fuel_l from NaN to absent, while the finite fuel_used_l stays.
  JobSnapshot s;
  s.max_speed_ms = inf;
  s.last_fuel_l = nan;
  s.fuel_used_l = 1.5;
  s.route = {{{0, 0}, {nan, 0}}, nan, inf, {{inf, 1}, {2, 2}}};
  auto back = json::parse<JobSnapshot>(json::serialize(s, json::Form::pretty));
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(back->max_speed_ms, 0.0);
  EXPECT_FALSE(back->last_fuel_l.has_value());
  EXPECT_EQ(back->fuel_used_l, 1.5);
  // NaN spacing and infinite tolerance both become 0. Points and pending each lose their
  // non-finite entry: {{0,0},{nan,0}} becomes {{0,0}} and {{inf,1},{2,2}} becomes {{2,2}}.
  EXPECT_EQ(back->route, (Route{{{0, 0}}, 0, 0, {{2, 2}}}));
}

// Returns "(read)" on success, so every case compares one string whether it should fail or not.
template <class T>
std::string error_of(std::string_view text) {
  auto result = json::parse<T>(text);
  // result.error() is reached only when the parse failed.
  return result ? std::string("(read)") : result.error().text();
}

// A plain function pointer lets instantiations of error_of for different record types share one
// array.
struct ErrorCase {
  std::string (*read)(std::string_view);
  std::string input;
  std::string error;
};

// The column counts the bytes read when the error is found. For a missing field that is the whole
// object: {"type":"toll","amount":1} is 26 bytes, giving column 26. For a duplicate it is the end
// of the repeated key: 21 bytes of first member plus 15 of "client_job_id" with quotes gives 36.
TEST(RecordReading, ErrorMessagesWithPositions) {
  const std::string info =
      R"({"source_city":"X","destination_city":"Y","source_company":"A",)"
      R"("destination_company":"B","cargo":"C","cargo_mass_kg":1,"planned_distance_km":2,"income":3})";
  // finished_head ends in a comma so a test can put or leave out driven_km before finished_tail.
  const std::string finished_head = R"({"game":"ets2","job":)" + info + R"(,"status":"delivered",)";
  const std::string finished_tail =
      R"("odometer_start_km":0,"odometer_end_km":1,"max_speed_kmh":0,"cargo_damage":0,)"
      R"("started_at_ms":0,"finished_at_ms":1})";
  // finished is a complete FinishedJob and serves as the body of a good upload below.
  const std::string finished = finished_head + R"("driven_km":1,)" + finished_tail;
  const std::string upload_head =
      R"({"client_job_id":"a","started_at":"b","finished_at":"c","multiplayer":false,)";
  // snapshot_head gives a game and a job and leaves every later snapshot key to each case.
  const std::string snapshot_head = R"({"game":"ats","job":)" + info + ",";
  auto at = [](const std::string& message, const std::string& text) {
    // The reader stops after the last byte of a one-line text that ends in a closing brace.
    return message + " at line 1 column " + std::to_string(text.size());
  };

  const ErrorCase cases[] = {
      // records that are not objects name the record
      {error_of<JobUpload>, "[]", "invalid type: sequence, expected struct JobUpload at line 1 column 0"},
      {error_of<JobUpload>, upload_head + R"("job":5})",
       "invalid type: integer `5`, expected struct FinishedJob at line 1 column 83"},
      {error_of<FinishedJob>, R"({"game":"ets2","job":"X"})",
       "invalid type: string \"X\", expected struct JobInfo at line 1 column 24"},
      {error_of<FinishedJob>, finished_head + R"("driven_km":1,"events":[1],)" + finished_tail,
       "invalid type: integer `1`, expected struct TimedEvent at line 1 column 222"},
      {error_of<JobSnapshot>, snapshot_head + R"("route":true})",
       "invalid type: boolean `true`, expected struct Route at line 1 column 187"},
      {error_of<JobSnapshot>, "null", "invalid type: null, expected struct JobSnapshot at line 1 column 4"},
      {error_of<SavedJob>, R"("job")", "invalid type: string \"job\", expected struct SavedJob at line 1 column 5"},
      // missing keys: the first one in the record's key order, at the object's end
      {error_of<JobUpload>, upload_head.substr(0, upload_head.size() - 1) + "}",
       at("missing field `job`", upload_head)},
      {error_of<JobInfo>, R"({"income":1,"source_city":"X","destination_city":"Y"})",
       "missing field `source_company` at line 1 column 53"},
      {error_of<FinishedJob>, finished_head + finished_tail,
       at("missing field `driven_km`", finished_head + finished_tail)},
      {error_of<JobSnapshot>, snapshot_head + R"("odometer_start_km":0,"max_speed_ms":0})",
       at("missing field `started_at_ms`", snapshot_head + R"("odometer_start_km":0,"max_speed_ms":0})")},
      {error_of<SavedJob>, R"({"version":1,"saved_at":"s","clock_zero":"c"})",
       "missing field `job` at line 1 column 45"},
      {error_of<TimedEvent>, R"({"type":"toll","amount":1})", "missing field `at_ms` at line 1 column 26"},
      {error_of<TimedEvent>, R"({"at_ms":1,"amount":1})", "missing field `type` at line 1 column 22"},
      {error_of<TimedEvent>, R"({"at_ms":1,"type":"fine","amount":1})",
       "missing field `offence` at line 1 column 36"},
      {error_of<TimedEvent>, R"({"at_ms":1,"type":"ferry","source":"A","amount":5})",
       "missing field `target` at line 1 column 50"},
      {error_of<TimedEvent>, R"({"at_ms":1,"type":"train","source":"A","target":"B"})",
       "missing field `amount` at line 1 column 52"},
      // keys given twice
      {error_of<JobUpload>, R"({"client_job_id":"a","client_job_id":"b"})",
       "duplicate field `client_job_id` at line 1 column 36"},
      {error_of<TimedEvent>, R"({"at_ms":1,"type":"toll","amount":1,"amount":2})",
       "duplicate field `amount` at line 1 column 44"},
      {error_of<TimedEvent>, R"({"offence":"a","offence":"b","type":"fine","at_ms":1,"amount":1})",
       "duplicate field `offence` at line 1 column 24"},
      {error_of<TimedEvent>, R"({"at_ms":1,"type":"ferry","target":"B","source":"A","amount":5,"source":"C"})",
       "duplicate field `source` at line 1 column 71"},
      {error_of<JobSnapshot>, R"({"route":{},"route":{}})", "duplicate field `route` at line 1 column 19"},
      // values of the wrong type or out of range
      {error_of<JobUpload>, R"({"multiplayer":"no"})",
       "invalid type: string \"no\", expected a boolean at line 1 column 19"},
      {error_of<JobUpload>, R"({"client_job_id":7})",
       "invalid type: integer `7`, expected a string at line 1 column 18"},
      {error_of<TimedEvent>, R"({"at_ms":12.5})",
       "invalid type: floating point `12.5`, expected u64 at line 1 column 13"},
      {error_of<TimedEvent>, R"({"at_ms":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
      {error_of<TimedEvent>,
       R"({"type":"ferry","source":"A","target":"B","amount":18446744073709551615,"at_ms":1})",
       "invalid value: integer `18446744073709551615`, expected i64 at line 1 column 71"},
      {error_of<TimedEvent>, "{\"amount\":\n\"5\",\"type\":\"toll\",\"at_ms\":1}",
       "invalid type: string \"5\", expected i64 at line 2 column 3"},
      {error_of<JobInfo>, R"({"passengers":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 16"},
      {error_of<JobInfo>, R"({"passengers":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 24"},
      {error_of<JobInfo>, R"({"income":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 29"},
      {error_of<JobInfo>, R"({"cargo_mass_kg":null})", "invalid type: null, expected f64 at line 1 column 21"},
      {error_of<FinishedJob>, R"({"revenue":1.5})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 14"},
      {error_of<FinishedJob>, R"({"events":{}})", "invalid type: map, expected a sequence at line 1 column 10"},
      {error_of<Route>, R"({"points":[[1]]})", "invalid length 1, expected a tuple of size 2 at line 1 column 14"},
      {error_of<Route>, R"({"pending":[[1,"x"]]})",
       "invalid type: string \"x\", expected f64 at line 1 column 18"},
      {error_of<SavedJob>, R"({"version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      // enumerations
      {error_of<FinishedJob>, R"({"game":"ets3"})",
       "unknown variant `ets3`, expected `ets2` or `ats` at line 1 column 14"},
      {error_of<FinishedJob>, R"({"status":"lost"})",
       "unknown variant `lost`, expected `delivered` or `cancelled` at line 1 column 16"},
      {error_of<JobInfo>, R"({"kind":"truck"})",
       "unknown variant `truck`, expected one of `cargo`, `car`, `passengers` at line 1 column 15"},
      {error_of<TimedEvent>, R"({"at_ms":1,"type":"speeding"})",
       "unknown variant `speeding`, expected one of `fine`, `toll`, `ferry`, `train` at line 1 column 28"},
      // the whole document
      {error_of<JobUpload>, "", "EOF while parsing a value at line 1 column 0"},
      {error_of<JobUpload>, upload_head + R"("job":)" + finished + "} x",
       at("trailing characters", upload_head + R"("job":)" + finished + "} x")},
      {error_of<JobUpload>, upload_head + R"("job":)" + finished,
       at("EOF while parsing an object", upload_head + R"("job":)" + finished)},
  };
  // The input goes with each mismatch so the failing case can be found among the many.
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.error) << c.input;

  // The prefixes above are themselves good records.
  EXPECT_EQ(error_of<JobUpload>(upload_head + R"("job":)" + finished + "}"), "(read)");
  EXPECT_EQ(error_of<JobInfo>(info), "(read)");
}

TEST(JobSummary, CitiesAndHowTheJobIsDriven) {
  // Only the cities, kind and passengers are set. The summary is expected to depend on nothing
  // else.
  auto job = [](JobKind kind, std::optional<std::uint32_t> passengers) {
    JobInfo info;
    info.source_city = "Berlin";
    info.destination_city = "Praha";
    info.kind = kind;
    info.passengers = passengers;
    return info;
  };
  // A passenger count is ignored for cargo and car jobs. A coach job without a count reads "by
  // coach". With a count it gives the number, with "passenger" in the singular for exactly 1 and
  // the plural for 0 and above 1.
  const std::pair<JobInfo, const char*> cases[] = {
      {job(JobKind::cargo, std::nullopt), "Berlin to Praha"},
      {job(JobKind::cargo, 3), "Berlin to Praha"},
      {job(JobKind::car, std::nullopt), "Berlin to Praha by car"},
      {job(JobKind::car, 2), "Berlin to Praha by car"},
      {job(JobKind::passengers, std::nullopt), "Berlin to Praha by coach"},
      {job(JobKind::passengers, 0), "Berlin to Praha, 0 passengers"},
      {job(JobKind::passengers, 1), "Berlin to Praha, 1 passenger"},
      {job(JobKind::passengers, 12), "Berlin to Praha, 12 passengers"},
  };
  for (const auto& [info, text] : cases) EXPECT_EQ(job_summary(info), text);
}

TEST(Names, TextsOfTheGamesAndEnumerations) {
  EXPECT_EQ(game_json(Game::ets2), "ets2");
  EXPECT_EQ(game_json(Game::ats), "ats");
  EXPECT_EQ(game_full_name(Game::ets2), "Euro Truck Simulator 2");
  EXPECT_EQ(game_full_name(Game::ats), "American Truck Simulator");
  EXPECT_EQ(game_short_name(Game::ets2), "ETS2");
  EXPECT_EQ(game_short_name(Game::ats), "ATS");
  EXPECT_EQ(job_kind_json(JobKind::passengers), "passengers");
  EXPECT_EQ(job_status_json(JobStatus::cancelled), "cancelled");
  // The events are default-constructed, so job_event_json must depend only on which alternative is
  // held.
  const std::pair<JobEvent, const char*> events[] = {
      {Fine{}, "fine"}, {Toll{}, "toll"}, {Ferry{}, "ferry"}, {Train{}, "train"}};
  for (const auto& [event, text] : events) EXPECT_EQ(job_event_json(event), text);
}

// Everything changed on the copy lives in a container or string: events, a route point and a city.
// A copy that shared storage would show the change in the original.
TEST(CloneJobUpload, SharesNothingWithTheOriginal) {
  const JobUpload original = delivered_upload();
  JobUpload copy = clone_job_upload(original);
  EXPECT_EQ(copy, original);
  copy.job.events.clear();
  copy.job.route.front().x = 99;
  copy.job.job.source_city = "Wien";
  // The original is compared with a fresh fixture rather than with itself, so any change reaching
  // it would show.
  EXPECT_EQ(original, delivered_upload());
}

// Declaration order without whitespace, the same as the job info inside the compact upload, with
// passengers left out when absent.
TEST(SerializeJobInfo, CompactFormInKeyOrder) {
  const JobUpload original = delivered_upload();
  EXPECT_EQ(serialize_job_info(original.job.job),
            R"({"source_city":"Berlin","destination_city":"Praha","source_company":"TREI Logistik",)"
            R"("destination_company":"Kaarfor","cargo":"Dřevo","cargo_mass_kg":20000.0,)"
            R"("planned_distance_km":350.5,"income":12345,"kind":"cargo"})");
}

}  // namespace
