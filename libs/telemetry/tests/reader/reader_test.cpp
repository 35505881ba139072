/*
 * Drives a TelemetryReader over a SharedBlock that the test writes itself, with a manual clock and
 * a fake multiplayer check, and checks each snapshot. Read sequences pin down the toggle rules:
 * the first read only primes, an event shows one read after its toggle flips, and a job counts
 * after two unpaused reads. Further suites cover value limits, passenger and car jobs, unreadable
 * blocks with their error texts, the timing of the multiplayer check, waiting for a game, taking
 * up from an earlier reader's ToggleMark, and copies torn by the game writing between two halves.
 */
#include "reader_fixture.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace quobe::telemetry::test {
namespace {

using namespace std::chrono_literals;

// ---- sequences of reads ------------------------------------------------------------------------

// One read: what the game writes before it, and what the snapshot must say.
struct Read {
  // Runs on the block just before this read; by default it writes nothing.
  std::function<void(TelemetryBlock&)> write = [](TelemetryBlock&) {};
  JobResult result = JobResult::none;
  std::vector<JobEvent> events = {};
  bool job = false;
  // Checked only when set; the other expectations are checked at every read.
  std::optional<double> cargo_damage = std::nullopt;
  std::optional<DeliveryResult> delivery = std::nullopt;
};

// before_first runs once after make_running, so what it writes is already present at the priming
// read.
struct Sequence {
  std::string name;
  std::function<void(TelemetryBlock&)> before_first;
  std::vector<Read> reads;
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

// The reader reacts to a toggle that changed, not to its value, so tests flip toggles rather than
// set them.
void flip(std::uint8_t& toggle) { toggle ^= 1; }

class ReadSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(ReadSequence, ReportsWhatEachReadShows) {
  const Sequence& sequence = GetParam();
  ReaderHarness h;
  make_running(h.block());
  sequence.before_first(h.block());
  int n = 0;
  for (const Read& expected : sequence.reads) {
    ++n;
    SCOPED_TRACE("read " + std::to_string(n));
    expected.write(h.block());
    const TelemetrySnapshot s = h.read();
    // Stops at the first read that is not running and prints the reader's last error.
    ASSERT_EQ(s.state, SnapshotState::running) << h.reader->last_error().value_or("");
    EXPECT_EQ(s.result, expected.result);
    EXPECT_EQ(s.events, expected.events);
    // Whether there is a job is checked at every read; its contents only when both expect one.
    EXPECT_EQ(s.job.has_value(), expected.job);
    if (expected.job && s.job) {
      EXPECT_EQ(*s.job, berlin_job());
    }
    if (expected.cargo_damage) {
      EXPECT_DOUBLE_EQ(s.cargo_damage, *expected.cargo_damage);
    }
    EXPECT_EQ(s.delivery, expected.delivery);
  }
}

// A before_first that writes nothing.
const auto nothing = [](TelemetryBlock&) {};

// In cases with no numbered lines: a pause between two sightings restarts the count, so the job
// shows only at the second read after the pause ends; a job whose income changes, even back to
// 4200, or whose onJob clears, must be confirmed afresh by two reads.
INSTANTIATE_TEST_SUITE_P(
    Reader, ReadSequence,
    ::testing::Values(
        Sequence{"the first read only primes the toggles",
                 [](TelemetryBlock& b) {
                   put_job(b);
                   // Toggles already set at the first read are taken as the starting state, so
                   // none gives an event or a result, and the job shows only from the second read.
                   b.special_b.jobDelivered = 1;
                   b.special_b.jobCancelled = 1;
                   b.special_b.fined = 1;
                   b.special_b.tollgate = 1;
                   b.special_b.ferry = 1;
                   b.special_b.train = 1;
                 },
                 {{.job = false}, {.job = true}, {.job = true}}},
        Sequence{"an event comes one read after its toggle, with that read's values",
                 nothing,
                 {{},
                  {.write =
                       [](TelemetryBlock& b) {
                         // Flipped with an amount of 100, but the next read reports 250 and the
                         // offence written then: an event takes the values of the read after its
                         // flip.
                         flip(b.special_b.fined);
                         b.gameplay_ll.fineAmount = 100;
                       }},
                  {.write =
                       [](TelemetryBlock& b) {
                         put_text(b.gameplay_s.fineOffence, "speeding");
                         b.gameplay_ll.fineAmount = 250;
                       },
                   .events = {Fine{"speeding", 250}}},
                  {},
                  {.write =
                       [](TelemetryBlock& b) {
                         // Four toggles flipped together give four events at the next read,
                         // ordered fine, toll, ferry, train whatever order they were flipped in.
                         flip(b.special_b.train);
                         flip(b.special_b.ferry);
                         flip(b.special_b.tollgate);
                         flip(b.special_b.fined);
                       }},
                  {.write =
                       [](TelemetryBlock& b) {
                         b.gameplay_ll.fineAmount = 40;
                         b.gameplay_ll.tollgatePayAmount = 12;
                         put_text(b.gameplay_s.ferrySourceName, "Calais");
                         put_text(b.gameplay_s.ferryTargetName, "Dover");
                         b.gameplay_ll.ferryPayAmount = 300;
                         put_text(b.gameplay_s.trainSourceName, "Calais");
                         put_text(b.gameplay_s.trainTargetName, "Folkestone");
                         b.gameplay_ll.trainPayAmount = 500;
                       },
                   .events = {Fine{"speeding", 40}, Toll{12}, Ferry{"Calais", "Dover", 300},
                              Train{"Calais", "Folkestone", 500}}}}},
        Sequence{"two flips between reads are not seen", nothing,
                 {{},
                  {.write =
                       [](TelemetryBlock& b) {
                         // A toggle flipped back before the next read is unchanged as that read
                         // sees it, so nothing is reported.
                         flip(b.special_b.tollgate);
                         flip(b.special_b.tollgate);
                       }},
                  {}}},
        Sequence{"delivered wins over cancelled",
                 put_job,
                 {{},
                  {.job = true},
                  {.write =
                       [](TelemetryBlock& b) {
                         // Delivered and cancelled flip together: only delivered is reported, with
                         // the results deliver wrote; the next read, with no job, shows damage 0.
                         deliver(b, 5120, 291.5F, 0.25F);
                         flip(b.special_b.jobCancelled);
                       },
                   .result = JobResult::delivered,
                   .cargo_damage = 0.25,
                   .delivery = DeliveryResult{5120, 291.5, std::nullopt}},
                  {.cargo_damage = 0.0}}},
        Sequence{"a cancelled job keeps the damage of the read before",
                 [](TelemetryBlock& b) {
                   put_job(b);
                   // The job's cargo damage is followed at each read while the job runs.
                   b.job_f.cargoDamage = 0.25F;
                 },
                 {{.cargo_damage = 0.25},
                  {.job = true, .cargo_damage = 0.25},
                  {.write = [](TelemetryBlock& b) { b.job_f.cargoDamage = 0.5F; },
                   .job = true,
                   .cargo_damage = 0.5},
                  {.write =
                       [](TelemetryBlock& b) {
                         // The game clears the damage at the same time as the cancel; the snapshot
                         // keeps the 0.5 of the read before, and the next read, with no job, shows
                         // 0 even though cancelled is flipped once more and reported again.
                         b.special_b.onJob = 0;
                         b.job_f.cargoDamage = 0;
                         flip(b.special_b.jobCancelled);
                         flip(b.special_b.jobFinished);
                       },
                   .result = JobResult::cancelled,
                   .cargo_damage = 0.5},
                  {.write = [](TelemetryBlock& b) { flip(b.special_b.jobCancelled); },
                   .result = JobResult::cancelled,
                   .cargo_damage = 0.0}}},
        Sequence{"a job counts after two unpaused reads and stays through a pause",
                 [](TelemetryBlock& b) {
                   put_job(b);
                   // Paused reads do not count toward the two sightings: the job shows only at the
                   // second read after the pause ends, and once confirmed it stays through later
                   // pauses.
                   b.paused = 1;
                 },
                 {{},
                  {},
                  {.write = [](TelemetryBlock& b) { b.paused = 0; }},
                  {.job = true},
                  {.write = [](TelemetryBlock& b) { b.paused = 1; }, .job = true},
                  {.job = true},
                  {.write = [](TelemetryBlock& b) { b.paused = 0; }, .job = true}}},
        Sequence{"a pause between two sightings delays the job",
                 put_job,
                 {{},
                  {.write = [](TelemetryBlock& b) { b.paused = 1; }},
                  {.write = [](TelemetryBlock& b) { b.paused = 0; }},
                  {.job = true}}},
        Sequence{"a job that changes or goes away is confirmed afresh",
                 put_job,
                 {{},
                  {.job = true},
                  {.write = [](TelemetryBlock& b) { b.config_ull.jobIncome = 4300; }},
                  {.write = [](TelemetryBlock& b) { b.config_ull.jobIncome = 4200; }},
                  {.job = true},
                  {.write = [](TelemetryBlock& b) { b.special_b.onJob = 0; }},
                  {.write = [](TelemetryBlock& b) { b.special_b.onJob = 1; }},
                  {.job = true}}},
        Sequence{"a job without a cargo or a city is no job",
                 [](TelemetryBlock& b) {
                   put_job(b);
                   // A cargo of whitespace counts as none: no job until a real cargo is written
                   // and seen twice; an empty destination city then takes the job away at once.
                   put_text(b.config_s.cargo, " \t ");
                 },
                 {{},
                  {},
                  {.write = [](TelemetryBlock& b) { put_text(b.config_s.cargo, "Apples"); }},
                  {.job = true},
                  {.write = [](TelemetryBlock& b) { put_text(b.config_s.cityDst, ""); }},
                  {}}}));

// ---- values that need a limit ----------------------------------------------------------------

// A confirmed job's read, then the read of its delivery.
struct Reads {
  // live is the second read, which confirms the job; delivered the read after jobDelivered flips.
  TelemetrySnapshot live;
  TelemetrySnapshot delivered;
};

struct LimitCase {
  std::string name;
  std::function<void(TelemetryBlock&)> write;
  std::function<void(const Reads&)> check;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class Limits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Limits, KeepEveryValueInItsRange) {
  ReaderHarness h;
  TelemetryBlock& b = h.block();
  make_running(b);
  put_job(b);
  // Sane delivery values are set first, so each case changes only the one value it is about.
  b.gameplay_ll.jobDeliveredRevenue = 4200;
  b.gameplay_f.jobDeliveredDistanceKm = 290;
  GetParam().write(b);
  // The priming read; the next one confirms the job.
  h.read();
  Reads reads;
  reads.live = h.read();
  // Flipped after the live read, so the third read reports the delivery.
  flip(b.special_b.jobDelivered);
  reads.delivered = h.read();
  // Both reads must hold a job and a delivery before the case looks into them.
  ASSERT_TRUE(reads.live.job);
  ASSERT_TRUE(reads.delivered.delivery);
  GetParam().check(reads);
}

// Values the game could write into float fields, for the cases that must not pass them on.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Reader, Limits,
    ::testing::Values(
        LimitCase{"cargo damage above 1", [](TelemetryBlock& b) { b.job_f.cargoDamage = 1.5F; },
                  [](const Reads& r) { EXPECT_EQ(r.live.cargo_damage, 1.0); }},
        LimitCase{"cargo damage not a number", [](TelemetryBlock& b) { b.job_f.cargoDamage = nan; },
                  [](const Reads& r) { EXPECT_EQ(r.live.cargo_damage, 0.0); }},
        LimitCase{"cargo damage below 0", [](TelemetryBlock& b) { b.job_f.cargoDamage = -0.5F; },
                  [](const Reads& r) { EXPECT_EQ(r.live.cargo_damage, 0.0); }},
        LimitCase{"delivered cargo damage above 1",
                  [](TelemetryBlock& b) { b.gameplay_f.jobDeliveredCargoDamage = 1.5F; },
                  [](const Reads& r) { EXPECT_EQ(r.delivered.cargo_damage, 1.0); }},
        LimitCase{"delivered cargo damage infinite",
                  [](TelemetryBlock& b) { b.gameplay_f.jobDeliveredCargoDamage = inf; },
                  [](const Reads& r) { EXPECT_EQ(r.delivered.cargo_damage, 0.0); }},
        LimitCase{"income above the largest signed 64-bit number",
                  [](TelemetryBlock& b) { b.config_ull.jobIncome = (1ULL << 63) + 5; },
                  [](const Reads& r) {
                    // Incomes past the signed 64-bit range saturate at its maximum rather than
                    // turning negative.
                    EXPECT_EQ(r.live.job->income, std::numeric_limits<std::int64_t>::max());
                  }},
        LimitCase{"income at the largest unsigned 64-bit number",
                  [](TelemetryBlock& b) { b.config_ull.jobIncome = ~0ULL; },
                  [](const Reads& r) {
                    EXPECT_EQ(r.live.job->income, std::numeric_limits<std::int64_t>::max());
                  }},
        LimitCase{"cargo mass not a number", [](TelemetryBlock& b) { b.config_f.cargoMass = nan; },
                  [](const Reads& r) { EXPECT_EQ(r.live.job->cargo_mass_kg, 0.0); }},
        LimitCase{"cargo mass below 0", [](TelemetryBlock& b) { b.config_f.cargoMass = -1.0F; },
                  [](const Reads& r) { EXPECT_EQ(r.live.job->cargo_mass_kg, 0.0); }},
        LimitCase{"live values not finite or below 0",
                  [](TelemetryBlock& b) {
                    // Fuel below 0, an infinite odometer, a NaN speed and non-finite coordinates
                    // all come out as 0.
                    b.truck_f.fuel = -3.0F;
                    b.truck_f.truckOdometer = inf;
                    b.truck_f.speed = nan;
                    b.truck_dp.coordinateX = std::numeric_limits<double>::infinity();
                    b.truck_dp.coordinateZ = std::numeric_limits<double>::quiet_NaN();
                  },
                  [](const Reads& r) {
                    EXPECT_EQ(r.live.fuel_l, 0.0);
                    EXPECT_EQ(r.live.odometer_km, 0.0);
                    EXPECT_EQ(r.live.speed_ms, 0.0);
                    EXPECT_EQ(r.live.x, 0.0);
                    EXPECT_EQ(r.live.z, 0.0);
                  }},
        LimitCase{"live values as the game gives them",
                  [](TelemetryBlock& b) {
                    // Finite values pass unchanged, a negative speed included, so speed has no
                    // floor at 0 as fuel has.
                    b.truck_f.fuel = 312.5F;
                    b.truck_f.truckOdometer = 10250.25F;
                    b.truck_f.speed = -5.0F;  // reversing
                    b.truck_dp.coordinateX = -31234.5;
                    b.truck_dp.coordinateZ = 8765.25;
                  },
                  [](const Reads& r) {
                    // The values are exact in binary floating point, so EXPECT_EQ holds after the
                    // float to double conversion.
                    EXPECT_EQ(r.live.fuel_l, 312.5);
                    EXPECT_EQ(r.live.odometer_km, 10250.25);
                    EXPECT_EQ(r.live.speed_ms, -5.0);
                    EXPECT_EQ(r.live.x, -31234.5);
                    EXPECT_EQ(r.live.z, 8765.25);
                  }},
        LimitCase{"delivered distance not a number",
                  [](TelemetryBlock& b) { b.gameplay_f.jobDeliveredDistanceKm = nan; },
                  [](const Reads& r) { EXPECT_EQ(r.delivered.delivery->game_distance_km, 0.0); }},
        LimitCase{"delivered distance below 0",
                  [](TelemetryBlock& b) { b.gameplay_f.jobDeliveredDistanceKm = -12.0F; },
                  [](const Reads& r) { EXPECT_EQ(r.delivered.delivery->game_distance_km, 0.0); }},
        LimitCase{"a negative revenue stays as it is",
                  [](TelemetryBlock& b) { b.gameplay_ll.jobDeliveredRevenue = -350; },
                  [](const Reads& r) { EXPECT_EQ(r.delivered.delivery->revenue, -350); }},
        LimitCase{"no passenger satisfaction",
                  [](TelemetryBlock& b) { b.quobe.deliveredPassengerSatisfaction = no_result; },
                  [](const Reads& r) {
                    // no_result means no satisfaction was given and so does NaN: both give
                    // nullopt.
                    EXPECT_EQ(r.delivered.delivery->passenger_satisfaction, std::nullopt);
                  }},
        LimitCase{"passenger satisfaction not a number",
                  [](TelemetryBlock& b) { b.quobe.deliveredPassengerSatisfaction = nan; },
                  [](const Reads& r) {
                    EXPECT_EQ(r.delivered.delivery->passenger_satisfaction, std::nullopt);
                  }},
        LimitCase{"passenger satisfaction of 0",
                  [](TelemetryBlock& b) { b.quobe.deliveredPassengerSatisfaction = 0.0F; },
                  [](const Reads& r) {
                    // A satisfaction of 0 is a real value, kept apart from no_result.
                    EXPECT_EQ(r.delivered.delivery->passenger_satisfaction, 0.0);
                  }},
        LimitCase{"passenger satisfaction of 0.75",
                  [](TelemetryBlock& b) { b.quobe.deliveredPassengerSatisfaction = 0.75F; },
                  [](const Reads& r) {
                    EXPECT_EQ(r.delivered.delivery->passenger_satisfaction, 0.75);
                  }}));

// ---- passenger and car jobs ------------------------------------------------------------------

struct BusCase {
  std::string name;
  // The defaults make a passenger round trip of 4 stages from Dresden to Dresden with no cargo
  // name.
  std::uint32_t kind = job_kind_passengers;
  std::string source = "Dresden";
  std::string destination = "Dresden";
  std::string cargo = "";
  std::uint32_t stages = 4;
  std::uint32_t planned_passengers = 0;
  // Names one of the "Stop i" entries that is to be left empty.
  std::optional<std::string> empty_stop = std::nullopt;
  // expected
  std::string reported_destination;
  // An empty cargo on a passenger job is expected as Passengers.
  std::string reported_cargo = "Passengers";
  std::optional<std::uint32_t> passengers = std::nullopt;
};

void PrintTo(const BusCase& c, std::ostream* os) { *os << c.name; }

class JobKinds : public ::testing::TestWithParam<BusCase> {};

TEST_P(JobKinds, ReportTheirDestinationCargoAndPassengers) {
  const BusCase& c = GetParam();
  ReaderHarness h;
  TelemetryBlock& b = h.block();
  make_running(b);
  put_job(b);
  b.quobe.jobKind = c.kind;
  put_text(b.config_s.citySrc, c.source);
  put_text(b.config_s.cityDst, c.destination);
  put_text(b.config_s.cargo, c.cargo);
  b.quobe.busStageCount = c.stages;
  b.quobe.busPassengersPlanned = c.planned_passengers;
  // Each stored stop i is named "Stop i", so the reported destination shows which index the reader
  // chose.
  for (std::size_t i = 0; i < bus_stop_count; ++i) {
    const std::string stop = "Stop " + std::to_string(i);
    put_text(b.quobe.busDestinationStop[i], c.empty_stop == stop ? "" : stop);
  }

  // The priming read, then the one that confirms the job.
  h.read();
  const TelemetrySnapshot s = h.read();

  ASSERT_TRUE(s.job);
  // Any kind other than passengers or car is expected as a cargo job.
  EXPECT_EQ(s.job->kind, c.kind == job_kind_passengers ? JobKind::passengers
                         : c.kind == job_kind_car      ? JobKind::car
                                                      : JobKind::cargo);
  EXPECT_EQ(s.job->source_city, c.source);
  EXPECT_EQ(s.job->destination_city, c.reported_destination);
  EXPECT_EQ(s.job->cargo, c.reported_cargo);
  EXPECT_EQ(s.job->passengers, c.passengers);
}

// The expected stops fit index stages / 2 - 1 for a round trip: 4 stages give 1, 2 give 0, and 40,
// more than the 16 stored, are taken as 16, giving 7; one stage or an empty stop keep the city,
// and only a passenger job reports planned passengers.
INSTANTIATE_TEST_SUITE_P(
    Reader, JobKinds,
    ::testing::Values(
        BusCase{.name = "a round trip of 4 stages goes to the stop of stage 1",
                .reported_destination = "Stop 1"},
        BusCase{.name = "a round trip of 2 stages goes to the stop of stage 0",
                .stages = 2,
                .reported_destination = "Stop 0"},
        BusCase{.name = "one stage keeps its city", .stages = 1, .reported_destination = "Dresden"},
        BusCase{.name = "more stages than stored take the middle of the 16",
                .stages = 40,
                .reported_destination = "Stop 7"},
        BusCase{.name = "an empty middle stop keeps the city",
                .empty_stop = "Stop 1",
                .reported_destination = "Dresden"},
        BusCase{.name = "a trip between two cities keeps its destination",
                .destination = "Leipzig",
                .reported_destination = "Leipzig"},
        BusCase{.name = "planned passengers and a named cargo",
                .destination = "Leipzig",
                .cargo = "Tourists",
                .planned_passengers = 38,
                .reported_destination = "Leipzig",
                .reported_cargo = "Tourists",
                .passengers = 38},
        BusCase{.name = "a car job has no passengers",
                .kind = job_kind_car,
                .destination = "Leipzig",
                .cargo = "Sports car",
                .planned_passengers = 38,
                .reported_destination = "Leipzig",
                .reported_cargo = "Sports car"},
        BusCase{.name = "a cargo job on the same city keeps it",
                .kind = job_kind_cargo,
                .cargo = "Apples",
                .reported_destination = "Dresden",
                .reported_cargo = "Apples"}));

// ---- blocks that cannot be read ----------------------------------------------------------------

struct ErrorCase {
  std::string name;
  std::function<void(SharedBlock&)> breaks;
  // The last_error text expected once the block breaks; nullopt where the reader is to show no
  // game instead of a problem.
  std::optional<std::string> error;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class Unreadable : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Unreadable, GivesNoneWithItsTextAndPrimesAfresh) {
  const ErrorCase& c = GetParam();
  ReaderHarness h;
  make_running(h.block());
  put_job(h.block());
  // Before the break, a job is confirmed and the multiplayer check has run once.
  h.read();
  ASSERT_TRUE(h.read().job);
  ASSERT_EQ(h.multiplayer->calls, 1);

  c.breaks(h.shared);
  const TelemetrySnapshot broken = h.read();
  // An unreadable block gives a default snapshot; nothing of the confirmed job carries over.
  EXPECT_EQ(broken, TelemetrySnapshot{});
  EXPECT_EQ(h.reader->last_error(), c.error);

  // The game comes back with a delivery: the reader starts over, so the flip only primes it.
  h.shared.recreate(mapping_size);
  make_running(h.block());
  put_job(h.block());
  // The delivered toggle in the new block is only primed by the first read after the reader starts
  // over, so it is no result and the job is unconfirmed.
  h.block().special_b.jobDelivered = 1;
  const TelemetrySnapshot back = h.read();
  EXPECT_EQ(back.state, SnapshotState::running);
  EXPECT_EQ(back.result, JobResult::none);
  EXPECT_FALSE(back.job);
  EXPECT_EQ(h.reader->last_error(), std::nullopt);
  // The check runs again at the first read of the returning game instead of waiting out its
  // interval.
  EXPECT_EQ(h.multiplayer->calls, 2) << "the multiplayer check starts afresh";
}

// With both revisions wrong only the plug-in revision's text shows, so that revision is checked
// first. An inactive block, an unknown or unlisted game id and a missing object are no errors; an
// object too small for the layout gives unreadable_text.
INSTANTIATE_TEST_SUITE_P(
    Reader, Unreadable,
    ::testing::Values(
        ErrorCase{"an older plug-in",
                  [](SharedBlock& s) { s.block().scs_values.telemetry_plugin_revision = 11; },
                  "The telemetry plugin in the game is revision 11, but Quobe reads revision 12."},
        ErrorCase{"a plug-in of another zone revision",
                  [](SharedBlock& s) { s.block().quobe.revision = 2; },
                  "The telemetry plugin in the game is from another version of Quobe (it writes "
                  "format 2, this tracker reads format 1). Update the plugin in Settings, Games, "
                  "then restart the game."},
        ErrorCase{"both revisions wrong",
                  [](SharedBlock& s) {
                    s.block().scs_values.telemetry_plugin_revision = 13;
                    s.block().quobe.revision = 0;
                  },
                  "The telemetry plugin in the game is revision 13, but Quobe reads revision 12."},
        ErrorCase{"an inactive block", [](SharedBlock& s) { s.block().sdkActive = 0; },
                  std::nullopt},
        ErrorCase{"an unknown game",
                  [](SharedBlock& s) { s.block().scs_values.game = game_unknown; },
                  std::nullopt},
        ErrorCase{"a game id from the future",
                  [](SharedBlock& s) { s.block().scs_values.game = 3; },
                  std::nullopt},
        ErrorCase{"no shared object", [](SharedBlock& s) { s.remove(); }, std::nullopt},
        ErrorCase{"a shared object too small for the layout",
                  [](SharedBlock& s) { s.recreate(layout_size - 1); },
                  std::string(unreadable_text)}));

// ---- the multiplayer check ---------------------------------------------------------------------

struct MultiplayerStep {
  // Time added to the manual clock before this read.
  std::chrono::milliseconds advance;
  // What the fake check answers if it is called at this read.
  MultiplayerCheck answer;
  std::uint32_t game = game_ets2;
  bool missing = false;  // the block is gone at this read
  // expected
  int calls;
  // An expectation; so is multiplayer, which is false unless a step sets it.
  SnapshotState state;
  bool multiplayer = false;
};

TEST(Reader, ChecksForMultiplayerEvery10SecondsAndForAMissingGameEvery2) {
  using enum MultiplayerCheck;
  // A missing block gives none without a call, and when it comes back the check runs at once.
  const std::vector<MultiplayerStep> steps = {
      {0ms, Multiplayer, game_ets2, false, 1, SnapshotState::running, true},
      {9999ms, Singleplayer, game_ets2, false, 1, SnapshotState::running, true},
      {1ms, CheckFailed, game_ets2, false, 2, SnapshotState::running, false},
      {5000ms, Multiplayer, game_ats, false, 3, SnapshotState::running, true},  // another game
      {10000ms, GameNotRunning, game_ats, false, 4, SnapshotState::none},
      {1999ms, Singleplayer, game_ats, false, 4, SnapshotState::none},
      {1ms, Singleplayer, game_ats, false, 5, SnapshotState::running},
      {9000ms, Multiplayer, game_ats, true, 5, SnapshotState::none},
      // the block came back: the cache was emptied
      {0ms, Multiplayer, game_ats, false, 6, SnapshotState::running, true},
  };
  ReaderHarness h;
  std::chrono::milliseconds elapsed{0};
  // Whether the previous step removed the block, so it must be made anew before it is written.
  bool gone = false;
  int n = 0;
  for (const MultiplayerStep& step : steps) {
    SCOPED_TRACE("step " + std::to_string(++n));
    h.clock->advance(step.advance);
    elapsed += step.advance;
    h.multiplayer->answer = step.answer;
    if (step.missing) {
      h.shared.remove();
    } else {
      if (gone) {
        h.shared.recreate(mapping_size);
      }
      // Written at every step, so a step can change the game id.
      make_running(h.block(), step.game);
    }
    gone = step.missing;
    const TelemetrySnapshot s = h.read();
    EXPECT_EQ(h.multiplayer->calls, step.calls);
    EXPECT_EQ(s.state, step.state);
    EXPECT_EQ(s.multiplayer, step.multiplayer);
    // None of these states is an error, GameNotRunning included.
    EXPECT_EQ(h.reader->last_error(), std::nullopt);
    if (s.state == SnapshotState::running) {
      // at_ms counts from the first read on the manual clock, so it equals the sum of the
      // advances.
      EXPECT_EQ(s.at_ms, static_cast<std::uint64_t>(elapsed.count()));
    }
  }
}

TEST(Reader, ALeftBehindBlockPrimesAfreshWhenTheGameReturns) {
  ReaderHarness h;
  make_running(h.block());
  put_job(h.block());
  h.read();
  ASSERT_TRUE(h.read().job);

  // At its 10 s interval the check says the game is gone, so this read gives none although the
  // block is still there and its delivered toggle flipped.
  h.multiplayer->answer = MultiplayerCheck::GameNotRunning;
  h.clock->advance(10s);
  flip(h.block().special_b.jobDelivered);
  EXPECT_EQ(h.read().state, SnapshotState::none);

  h.multiplayer->answer = MultiplayerCheck::Singleplayer;
  // Two seconds later the check runs again and the game is back; the reader primes afresh, so the
  // earlier flip is no delivery and the job needs confirming anew.
  h.clock->advance(2s);
  const TelemetrySnapshot back = h.read();
  EXPECT_EQ(back.state, SnapshotState::running);
  EXPECT_EQ(back.result, JobResult::none);
  EXPECT_FALSE(back.job);
}

// Wraps the reader's awaitable in a coroutine that co_spawn can start.
asio::awaitable<void> wait_for_game_of(TelemetryReader& reader) { co_await reader.wait_for_game(); }

// Runs the wait to its end on a local io_context; io.run returns once the coroutine has finished.
void wait_for_game(TelemetryReader& reader) {
  asio::io_context io;
  asio::co_spawn(io, wait_for_game_of(reader), asio::detached);
  io.run();
}

// The tracking task may stop reading only while no block exists at all: a block of any kind, even
// one that cannot be read or shows no game, is read again at the next tick. A system that cannot
// tell when a block appears is read at every tick from then on.
TEST(Reader, WaitsForAGameOnlyWhileNoBlockExists) {
  struct Case {
    const char* name;
    std::function<void(SharedBlock&)> block;
    bool can_wait;
  };
  const std::vector<Case> cases = {
      {"no block", [](SharedBlock& b) { b.remove(); }, true},
      {"a block too small", [](SharedBlock& b) { b.recreate(100); }, false},
      {"an inactive block", [](SharedBlock&) {}, false},
      {"a running game", [](SharedBlock& b) { make_running(b.block()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderOptions options;
    auto waits = std::make_shared<int>(0);
    // The fake system can report a block's appearance at the first wait only; later waits answer
    // false.
    options.wait_for_block = [waits](std::string_view) -> asio::awaitable<bool> {
      ++*waits;
      co_return *waits == 1;  // the system can tell only once
    };
    ReaderHarness h(std::move(options));
    c.block(h.shared);
    // can_wait_for_game is asked after a read, which decides it from the block that read found.
    h.read();
    EXPECT_EQ(h.reader->can_wait_for_game(), c.can_wait);
    if (!c.can_wait) continue;
    // After a wait, can_wait_for_game is false until a read has looked at the block again.
    wait_for_game(*h.reader);
    EXPECT_FALSE(h.reader->can_wait_for_game()) << "read first";
    h.read();
    ASSERT_TRUE(h.reader->can_wait_for_game());
    wait_for_game(*h.reader);
    h.read();
    // After the wait answered false, waiting stays off even after a read, and there were two waits
    // in all.
    EXPECT_FALSE(h.reader->can_wait_for_game()) << "the system could not tell";
    EXPECT_EQ(*waits, 2);
  }
}

// The machine sleeps for an hour in the middle of a job: at_ms, from which the job's times are
// told, counts the hour, while the multiplayer check (an interval of the tracker's own) does not.
TEST(Reader, JobTimesCountTheTimeTheMachineSlept) {
  ReaderHarness h;
  make_running(h.block());
  EXPECT_EQ(h.read().at_ms, 0u);
  h.clock->advance(250ms);
  // suspend moves the time that at_ms counts but not the monotonic time of the check's interval:
  // 250 + 3,600,000 = 3,600,250 ms, and still only one call.
  h.clock->suspend(1h);
  const TelemetrySnapshot after = h.read();
  EXPECT_EQ(after.at_ms, 3'600'250u);
  EXPECT_EQ(h.multiplayer->calls, 1) << "the monotonic clock did not move 10 s";
}

// ---- taking up where the reader of an earlier run left off -------------------------------------

// The clocks of a game that has been running for an hour.
void an_hour_in(TelemetryBlock& b) {
  // Microseconds, as the mark's render_time_us shows: 3,600,000,000 µs is the hour.
  b.renderTime = 3'600'000'000;
  b.simulationTime = 3'500'000'000;
  b.pausedSimulationTime = 3'400'000'000;
}

struct TakeUpCase {
  std::string name;
  // What happens while no tracker runs, after the first reader's last read.
  std::function<void(SharedBlock&)> meanwhile;
  JobResult first;                // the next reader's first read
  std::vector<JobEvent> second;   // and the events of its second read
};

void PrintTo(const TakeUpCase& c, std::ostream* os) { *os << c.name; }

class TakeUp : public ::testing::TestWithParam<TakeUpCase> {};

TEST_P(TakeUp, AReaderStartedLaterSeesWhatChangedMeanwhile) {
  const TakeUpCase& c = GetParam();
  ReaderHarness h;
  TelemetryBlock& b = h.block();
  make_running(b);
  an_hour_in(b);
  put_job(b);
  h.read();
  ASSERT_TRUE(h.read().job);
  // A fine the first reader sees the toggle of, but stops before it can report it.
  b.renderTime += 250'000;
  flip(b.special_b.fined);
  b.gameplay_ll.fineAmount = 40;
  // The flip is seen at this read, but its event is due at the next one, so it is still owed when
  // the mark is taken.
  ASSERT_TRUE(h.read().events.empty());
  // Taken after the last read, then handed to the next reader as resume.
  const std::optional<ToggleMark> mark = h.reader->mark();
  ASSERT_TRUE(mark);

  c.meanwhile(h.shared);
  ReaderOptions options;
  // With resume set, the first read compares the block with the mark instead of only priming.
  options.resume = mark;
  options.mapping_name = h.shared.name();
  options.clock = h.clock;
  options.multiplayer_check = [](Game) { return MultiplayerCheck::Singleplayer; };
  TelemetryReader next(std::move(options));
  const TelemetrySnapshot first = next.read();
  ASSERT_EQ(first.state, SnapshotState::running);
  EXPECT_EQ(first.result, c.first);
  if (c.first == JobResult::delivered) {
    EXPECT_EQ(first.delivery, (DeliveryResult{5120, 291.5, std::nullopt}));
  }
  // The owed fine comes at the second read, with an empty offence since none was written, and the
  // amount of 40.
  EXPECT_EQ(next.read().events, c.second);
}

// A game started again makes a new block, zero-filled: its toggles differ from the mark, and none
// of that is a result.
void game_restarted(SharedBlock& shared) {
  // A new zero-filled object whose render time of 20,000,000 µs is far below the mark's hour.
  shared.recreate(mapping_size);
  make_running(shared.block());
  shared.block().renderTime = 20'000'000;
}

// With the same block, flips made meanwhile are results at the first read and the owed fine
// follows at the second. After a restart, a reset in place (pausedSimulationTime back near zero
// while the other clocks go on) or a change of game, nothing is taken up, the fine included.
INSTANTIATE_TEST_SUITE_P(
    Reader, TakeUp,
    ::testing::Values(
        TakeUpCase{"nothing happened", [](SharedBlock&) {}, JobResult::none, {Fine{"", 40}}},
        TakeUpCase{"delivered",
                   [](SharedBlock& s) {
                     // A delivery a minute later, reported at the first read with its own results.
                     s.block().renderTime += 60'000'000;
                     deliver(s.block(), 5120, 291.5F, 0.02F);
                   },
                   JobResult::delivered,
                   {Fine{"", 40}}},
        TakeUpCase{"cancelled",
                   [](SharedBlock& s) { flip(s.block().special_b.jobCancelled); },
                   JobResult::cancelled,
                   {Fine{"", 40}}},
        TakeUpCase{"a toll",
                   [](SharedBlock& s) {
                     flip(s.block().special_b.tollgate);
                     s.block().gameplay_ll.tollgatePayAmount = 12;
                   },
                   JobResult::none,
                   {Fine{"", 40}, Toll{12}}},
        TakeUpCase{"the game was started again", game_restarted, JobResult::none, {}},
        TakeUpCase{"the block was started again in place",
                   [](SharedBlock& s) {
                     TelemetryBlock& b = s.block();
                     std::memset(&b, 0, sizeof b);
                     make_running(b);
                     b.renderTime = 3'700'000'000;  // the game's own clocks count on
                     b.simulationTime = 3'600'000'000;
                     b.pausedSimulationTime = 1'000'000;  // but this one starts with the block
                   },
                   JobResult::none,
                   {}},
        TakeUpCase{"the other game",
                   [](SharedBlock& s) {
                     // The game id changed, so the delivered flip is not taken for a result.
                     s.block().scs_values.game = game_ats;
                     flip(s.block().special_b.jobDelivered);
                   },
                   JobResult::none,
                   {}}));

// Only the first look at a running game may take up from the mark: a reader that had to prime
// afresh (the block was gone) does not take a flip for a result later on.
TEST(Reader, TakesUpOnlyAtItsFirstReadOfARunningGame) {
  ReaderHarness h;
  TelemetryBlock& b = h.block();
  make_running(b);
  an_hour_in(b);
  h.read();
  const std::optional<ToggleMark> mark = h.reader->mark();
  ASSERT_TRUE(mark);
  // The mark records the render time of the block it was taken from.
  EXPECT_EQ(mark->render_time_us, 3'600'000'000u);

  // The block is gone before the next reader starts, so its first read finds no game.
  h.shared.remove();
  ReaderOptions options;
  options.resume = mark;
  options.mapping_name = h.shared.name();
  options.clock = h.clock;
  options.multiplayer_check = [](Game) { return MultiplayerCheck::Singleplayer; };
  TelemetryReader next(std::move(options));
  EXPECT_EQ(next.read().state, SnapshotState::none) << "no game yet: the mark waits";
  h.shared.recreate(mapping_size);
  make_running(h.shared.block());
  an_hour_in(h.shared.block());
  // A new object with clocks like the mark's and a flip before the reader sees it: that flip only
  // primes.
  flip(h.shared.block().special_b.jobDelivered);
  EXPECT_EQ(next.read().result, JobResult::none) << "another block than the mark's";
  // A flip between two reads of this block is an ordinary event and is reported.
  flip(h.shared.block().special_b.jobDelivered);
  EXPECT_EQ(next.read().result, JobResult::delivered) << "an ordinary flip still counts";
}

// A block of another user is refused as if no game ran, and the log hears of each such block once,
// in a player's words.
TEST(Reader, TellsOnceOfEachBlockOfAnotherUser) {
  // The owner carried by the fake failure; changing it between reads makes each read meet a
  // different block.
  auto owner = std::make_shared<std::string>("block-1");
  auto told = std::make_shared<std::vector<std::string>>();
  ReaderOptions options;
  options.mapping_name = "/QuobeTelemetry";
  // Every copy fails with not_ours, as if the object belonged to another user.
  options.copy_block = [owner](std::string_view name, std::span<std::byte>)
      -> tl::expected<platform::ShmObject, platform::ShmFailure> {
    return tl::unexpected(platform::ShmFailure{platform::ShmError::not_ours,
                                               std::string(name) + ": belongs to user 1001", *owner});
  };
  options.notice = [told](std::string_view line) { told->emplace_back(line); };
  TelemetryReader reader(std::move(options));
  // Two reads each of two owners must give one notice per owner, two lines in all.
  for (const char* block : {"block-1", "block-1", "block-2", "block-2"}) {
    *owner = block;
    EXPECT_EQ(reader.read().state, SnapshotState::none) << block;
    EXPECT_EQ(reader.last_error(), std::nullopt) << "no game problem: for this user, no game runs";
  }
  const std::string line =
      "A game's telemetry (/QuobeTelemetry) belongs to another user of this computer, so Quobe "
      "doesn't read it. Start the game as the user Quobe runs as to track its deliveries.";
  EXPECT_EQ(*told, (std::vector<std::string>{line, line}));
}

// ---- a copy taken while the game writes --------------------------------------------------------

// Copies the block in two halves around `split`, running the test's hooks between them and after
// the copy.
struct SplitCopy {
  // The default split leaves special_b and everything after it to the second half, the fields
  // before it to the first.
  std::size_t split = offsetof(TelemetryBlock, special_b);
  std::function<void()> between_halves;
  std::function<void()> after_copy;

  tl::expected<platform::ShmObject, platform::ShmFailure> operator()(std::string_view name,
                                                                     std::span<std::byte> out) {
    // The first half goes straight into out.
    auto first = platform::read_shared_memory(name, out.first(split));
    if (!first) {
      return first;
    }
    // exchange empties the hook, so it runs during the first copy only and later copies are left
    // alone.
    if (auto hook = std::exchange(between_halves, nullptr)) {
      hook();
    }
    // The second read takes the whole block into scratch space and keeps only the part from split
    // on, so out joins two moments of the block.
    std::vector<std::byte> whole(out.size());
    if (auto second = platform::read_shared_memory(name, whole); !second) {
      return second;
    }
    std::copy(whole.begin() + static_cast<std::ptrdiff_t>(split), whole.end(),
              out.begin() + static_cast<std::ptrdiff_t>(split));
    if (auto hook = std::exchange(after_copy, nullptr)) {
      hook();
    }
    // The reader receives the result of the first read, though its bytes from split on come from
    // the second.
    return first;
  }
};

// A reader whose copies go through a SplitCopy, with a confirmed job in the block.
class TornCopy : public ::testing::Test {
 protected:
  // Copies go through the shared SplitCopy, so a test can set hooks after the harness is built.
  static ReaderOptions through(const std::shared_ptr<SplitCopy>& copy) {
    ReaderOptions options;
    options.copy_block = [copy](std::string_view name, std::span<std::byte> out) {
      return (*copy)(name, out);
    };
    return options;
  }

  // The priming and confirming reads run before any hook is set.
  void SetUp() override {
    make_running(h.block());
    put_job(h.block());
    h.read();
    ASSERT_TRUE(h.read().job);
  }

  // Declared before h, whose initializer uses it: members are built in declaration order.
  std::shared_ptr<SplitCopy> copy = std::make_shared<SplitCopy>();
  ReaderHarness h{through(copy)};
};

TEST_F(TornCopy, TakesADeliveryFromACopyMadeAfterItsToggleWasSeen) {
  TelemetryBlock& b = h.block();
  // The job before this one left its results.
  b.gameplay_ll.jobDeliveredRevenue = 1000;
  b.gameplay_f.jobDeliveredDistanceKm = 100;
  b.gameplay_f.jobDeliveredCargoDamage = 0.5F;

  // The game delivers while the reader is halfway through its copy: the lower half still holds
  // the old results, the upper half already the flipped toggles.
  copy->between_halves = [&] { deliver(b, 5120, 291.5F, 0.02F); };
  // The first copy shows the flipped delivery toggle beside stale results; the snapshot holds the
  // new ones, so the reader copies again once it sees a delivery.
  const TelemetrySnapshot s = h.read();

  EXPECT_EQ(s.result, JobResult::delivered);
  EXPECT_EQ(s.delivery, (DeliveryResult{5120, 291.5, std::nullopt}));
  EXPECT_DOUBLE_EQ(s.cargo_damage, 0.02F);
}

// Only a delivery takes its values from the block (a cancelled job's damage is the one remembered
// from the read before), so only a delivery is worth a second copy.
TEST(Reader, CopiesTheBlockAgainOnlyForADelivery) {
  auto copies = std::make_shared<int>(0);
  ReaderOptions options;
  // Counts each copy the reader makes.
  options.copy_block = [copies](std::string_view name, std::span<std::byte> out) {
    ++*copies;
    return platform::read_shared_memory(name, out);
  };
  ReaderHarness h(std::move(options));
  TelemetryBlock& b = h.block();
  make_running(b);
  put_job(b);
  h.read();
  ASSERT_TRUE(h.read().job);

  struct Ending {
    const char* name;
    std::function<void(TelemetryBlock&)> end;
    JobResult result;
    int copies;
  };
  // A cancel needs one copy, a delivery two.
  const Ending endings[] = {
      {"cancelled",
       [](TelemetryBlock& block) {
         block.special_b.onJob = 0;
         flip(block.special_b.jobCancelled);
       },
       JobResult::cancelled, 1},
      {"delivered", [](TelemetryBlock& block) { deliver(block, 5120, 291.5F, 0.02F); },
       JobResult::delivered, 2},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    ending.end(b);
    *copies = 0;
    // The count is reset just before, so it covers this read only.
    EXPECT_EQ(h.read().result, ending.result);
    EXPECT_EQ(*copies, ending.copies);
  }
}

// The game ends and starts again between the two copies: the new block's results are no part of
// the delivery the first copy announced.
TEST_F(TornCopy, TakesNothingFromAnotherBlockMadeBeforeTheSecondCopy) {
  deliver(h.block(), 5120, 291.5F, 0.02F);
  // Runs at the end of the reader's first copy, so the second copy made for the delivery finds a
  // new block with results of 9999; the snapshot keeps those of the block the first copy saw.
  copy->after_copy = [&] {
    h.shared.recreate(mapping_size);
    TelemetryBlock& next = h.block();
    make_running(next);
    put_job(next);
    deliver(next, 9999, 12.0F, 0.5F);
  };
  const TelemetrySnapshot s = h.read();

  EXPECT_EQ(s.result, JobResult::delivered);
  EXPECT_EQ(s.delivery, (DeliveryResult{5120, 291.5, std::nullopt}));
  EXPECT_DOUBLE_EQ(s.cargo_damage, 0.02F);
}

TEST_F(TornCopy, KeepsADeliveryWhenTheBlockIsGoneBeforeTheSecondCopy) {
  deliver(h.block(), 5120, 291.5F, 0.02F);
  // The block is gone when the reader copies again; the delivery seen in the first copy is still
  // reported, and the next read finds no game.
  copy->after_copy = [&] { h.shared.remove(); };
  const TelemetrySnapshot s = h.read();

  EXPECT_EQ(s.result, JobResult::delivered);
  EXPECT_EQ(s.delivery, (DeliveryResult{5120, 291.5, std::nullopt}));
  EXPECT_EQ(h.read().state, SnapshotState::none);
}

}  // namespace
}  // namespace quobe::telemetry::test
