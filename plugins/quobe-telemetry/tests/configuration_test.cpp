// Configuration events: the job's beginning and end in the block, car and bus jobs, trailers,
// text copies and number conversions.
#include <cmath>
#include <limits>

#include "plugin_test.hpp"

namespace quobe::plugin::tests {
namespace {

class Configuration : public PluginTest {
 protected:
  // Every test here starts with a running game that is resumed, so the block is not in the paused
  // state it has after init.
  void SetUp() override {
    PluginTest::SetUp();
    start();
    host.resume();
  }

  // The value set here is what a job start copies into jobStartGameTime.
  void set_game_time(std::uint32_t minutes) { host.set_channel("game.time", u32_value(minutes)); }
};

// The default JobSpec behind start_job supplies the Berlin, Apples, 4200, 290 and 12000 values
// checked below.
TEST_F(Configuration, AJobConfigurationBeginsAJobAndKeepsItsStartTime) {
  set_game_time(100);
  host.start_job();
  EXPECT_EQ(block().special_b.onJob, 1);
  EXPECT_EQ(block().quobe.jobKind, tel::job_kind_cargo);
  EXPECT_EQ(block().gameplay_ui.jobStartGameTime, 100U);
  EXPECT_EQ(field_text(block().config_s.citySrc, 64), "Berlin");
  EXPECT_EQ(field_text(block().config_s.cargo, 64), "Apples");
  EXPECT_EQ(block().config_ull.jobIncome, 4200U);
  EXPECT_EQ(block().config_ui.plannedDistanceKm, 290U);
  EXPECT_EQ(block().config_f.cargoMass, 12000.0F);

  // The game repeats the configuration during the job: the job goes on from its first start.
  set_game_time(160);
  JobSpec later;
  later.income = 5000;
  // A repeat of the same kind of job keeps the start time at 100 rather than 160. It updates
  // income to 5000, leaves jobFinished alone and logs nothing.
  host.start_job(later);
  EXPECT_EQ(block().gameplay_ui.jobStartGameTime, 100U);
  EXPECT_EQ(block().config_ull.jobIncome, 5000U);
  EXPECT_EQ(block().special_b.jobFinished, 0);
  EXPECT_TRUE(host.log().empty());
}

TEST_F(Configuration, AJobConfigurationKeepsFieldsItLeavesOut) {
  host.start_job();
  // A job configuration carrying only cargo overwrites cargo and keeps the destination from the
  // earlier one. Car jobs behave differently (see ACarJobReplacesEveryJobFieldAndCountsAsLoaded).
  host.configure("job", {text("cargo", "Pears")});
  EXPECT_EQ(field_text(block().config_s.cargo, 64), "Pears");
  EXPECT_EQ(field_text(block().config_s.cityDst, 64), "Hamburg");
}

TEST_F(Configuration, AnEmptyJobConfigurationEndsTheJobAndFlipsFinishedOnce) {
  host.start_job();
  // end_job sends an empty job configuration.
  host.end_job();
  EXPECT_EQ(block().special_b.onJob, 0);
  EXPECT_EQ(block().quobe.jobKind, tel::job_kind_none);
  // The job's texts stay; only the job state changes.
  EXPECT_EQ(block().special_b.jobFinished, 1);
  EXPECT_EQ(field_text(block().config_s.citySrc, 64), "Berlin");  // not cleared by this

  // Without a running job an empty configuration changes nothing.
  const auto before = image();
  // With no job running, an empty job or car_job configuration leaves every byte, jobFinished
  // included, as it was.
  host.end_job();
  host.end_job("car_job");
  EXPECT_EQ(changed_offsets(before, image()), std::vector<std::size_t>{});

  host.start_job();
  host.end_job();
  // jobFinished flips rather than being set: the first finished job took it from 0 to 1, and this
  // second one takes it back to 0. A reader therefore detects a finished job by the change, not by
  // the value 1.
  EXPECT_EQ(block().special_b.jobFinished, 0);
}

TEST_F(Configuration, AnotherKindOfJobStartsAnewWithoutFinishing) {
  set_game_time(100);
  host.start_job();
  set_game_time(300);
  // A car job while a cargo job runs switches the kind and restarts the start time at 300, without
  // counting the cargo job as finished.
  host.start_car_job();
  EXPECT_EQ(block().quobe.jobKind, tel::job_kind_car);
  EXPECT_EQ(block().gameplay_ui.jobStartGameTime, 300U);
  EXPECT_EQ(block().special_b.jobFinished, 0);

  // An empty configuration of another kind leaves the running job alone.
  const auto before = image();
  host.end_job("job");
  host.end_job("bus_job");
  EXPECT_EQ(changed_offsets(before, image()), std::vector<std::size_t>{});

  // Only an empty configuration of the running kind ends the job and flips jobFinished.
  host.end_job("car_job");
  EXPECT_EQ(block().special_b.onJob, 0);
  EXPECT_EQ(block().special_b.jobFinished, 1);
}

TEST_F(Configuration, ACarJobReplacesEveryJobFieldAndCountsAsLoaded) {
  host.start_job();
  // Fields this car job leaves out are cleared, not kept: the company text becomes empty and
  // income and mass become 0.
  host.configure("car_job", {text("source.city", "Lyon"), text("destination.city", "Nice"), text("cargo", "Car")});
  const tel::TelemetryBlock& b = block();
  EXPECT_EQ(field_text(b.config_s.citySrc, 64), "Lyon");
  EXPECT_EQ(field_text(b.config_s.compSrc, 64), "");
  EXPECT_EQ(b.config_ull.jobIncome, 0U);
  EXPECT_EQ(b.config_f.cargoMass, 0.0F);
  // A car job counts as loaded even though nothing says so.
  EXPECT_EQ(b.config_b.isCargoLoaded, 1);
  EXPECT_EQ(b.quobe.jobKind, tel::job_kind_car);
  EXPECT_EQ(b.special_b.onJob, 1);
}

// An unknown car job attribute is neither stored nor logged.
TEST_F(Configuration, UnknownCarJobAttributesAreDroppedQuietly) {
  host.configure("car_job", {text("source.city", "Lyon"), attr("car.colour", u32_value(3))});
  EXPECT_TRUE(host.log().empty());
  EXPECT_EQ(field_text(block().config_s.citySrc, 64), "Lyon");
}

// start_car_job's market is cargo_market; bus_job.market writes the same 32-byte field.
TEST_F(Configuration, TheJobMarketGoesToOneFieldFromEveryKindOfJob) {
  host.start_car_job();
  EXPECT_EQ(field_text(block().config_s.jobMarket, 32), "cargo_market");
  host.configure("bus_job", {text("bus_job.market", "bus_station")});
  EXPECT_EQ(field_text(block().config_s.jobMarket, 32), "bus_station");
}

// ---- text copies ------------------------------------------------------------------------------

TEST_F(Configuration, AJobTextFillsItsWholeFieldWithoutTerminator) {
  host.start_job();
  const std::string city(64, 'C');
  // 72 characters given: the first 64 fill cityDst with no terminator and the rest is dropped.
  host.configure("job", {text("destination.city", city + "overflow")});
  EXPECT_EQ(std::string(block().config_s.cityDst, 64), city);
  // The default JobSpec sets compDstId to tradeaux; seeing it unchanged shows the copy stopped at
  // 64 bytes.
  EXPECT_EQ(field_text(block().config_s.compDstId, 64), "tradeaux");  // the next field is intact

  // A shorter text leaves nothing of the longer one behind.
  host.configure("job", {text("destination.city", "Kiel")});
  // The copy zero-fills the rest of the field: Kiel is followed by 60 zero bytes.
  EXPECT_EQ(std::string(block().config_s.cityDst, 64), "Kiel" + std::string(60, '\0'));
}

TEST_F(Configuration, ACarJobTextKeeps63BytesAndATerminator) {
  const std::string city(64, 'C');
  host.configure("car_job", {text("destination.city", city)});
  // The car job path always leaves room for a terminator, so 64 characters become 63 plus a zero
  // byte.
  EXPECT_EQ(std::string(block().config_s.cityDst, 64), std::string(63, 'C') + '\0');
}

// The car job writes 31 m's and a terminator into the 32-byte jobMarket. The job path then copies
// at most 20 bytes and zero-fills only those 20.
TEST_F(Configuration, AJobMarketCopiesAtMostTwentyBytes) {
  host.configure("car_job", {text("car_job.market", std::string(31, 'm'))});
  host.configure("job", {text("job.market", "quick_job")});
  const std::string market(block().config_s.jobMarket, 32);
  // Bytes 0 to 19 hold quick_job and 11 zeros. Bytes 20 to 30 still hold 11 m's, and byte 31 the
  // earlier terminator.
  EXPECT_EQ(market.substr(0, 20), "quick_job" + std::string(11, '\0'));
  EXPECT_EQ(market.substr(20), std::string(11, 'm') + '\0');  // left from before
}

// ---- numbers of the car and bus job path -------------------------------------------------------

using NumberCase = StoredNumberCase<std::uint64_t>;

class JobNumbers : public Configuration, public ::testing::WithParamInterface<NumberCase> {};

// Each case sends one car job attribute. It reads back the stored number at the case's offset with
// the case's width (8 bytes for income, 4 for the rest).
TEST_P(JobNumbers, AreConvertedAndClamped) {
  const NumberCase& c = GetParam();
  host.configure("car_job", {attr(c.attribute, c.value)});
  EXPECT_EQ(c.stored_in(host.mapping_bytes()), c.expected);
}

// Byte offsets into the mapping where the car job path stores these numbers.
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t income_offset = 4000;
constexpr std::size_t delivery_time = 88;
constexpr std::size_t planned_distance_offset = 100;
constexpr std::size_t unit_count = 96;

INSTANTIATE_TEST_SUITE_P(
    Values, JobNumbers,
    ::testing::Values(NumberCase{"income", f64_value(1.5e3), income_offset, 1500, 8},
                      NumberCase{"income", f64_value(1500.99), income_offset, 1500, 8},
                      NumberCase{"income", s32_value(-5), income_offset, 0, 8},
                      NumberCase{"income", f64_value(nan_value), income_offset, 0, 8},
                      NumberCase{"income", f64_value(1e30), income_offset, u64_max, 8},
                      NumberCase{"income", f64_value(inf_value), income_offset, u64_max, 8},
                      NumberCase{"income", u64_value(u64_max), income_offset, u64_max, 8},
                      NumberCase{"income", u64_value(9007199254740992ULL), income_offset, 9007199254740992ULL, 8},
                      NumberCase{"delivery.time", s32_value(-5), delivery_time, 0, 4},
                      NumberCase{"delivery.time", f64_value(5e9), delivery_time, 4294967295U, 4},
                      NumberCase{"delivery.time", f64_value(4294967295.5), delivery_time, 4294967295U, 4},
                      NumberCase{"delivery.time", f32_value(12.9F), delivery_time, 12, 4},
                      NumberCase{"delivery.time", f64_value(-inf_value), delivery_time, 0, 4},
                      NumberCase{"delivery.time", f64_value(nan_value), delivery_time, 0, 4},
                      NumberCase{"delivery.time", bool_value(true), delivery_time, 1, 4},
                      NumberCase{"delivery.time", s64_value(-1), delivery_time, 0, 4},
                      NumberCase{"planned_distance.km", u64_value(1ULL << 40), planned_distance_offset, 4294967295U, 4},
                      NumberCase{"planned_distance.km", u32_value(812), planned_distance_offset, 812, 4},
                      NumberCase{"cargo.unit.count", f32_value(3.0F), unit_count, 3, 4},
                      // not a number: the field keeps what it had (cleared by this configuration)
                      NumberCase{"income", string_value("4200"), income_offset, 0, 8},
                      NumberCase{"delivery.time", fvector_value(1, 2, 3), delivery_time, 0, 4}));

TEST_F(Configuration, CargoMassOfAnyNumberTypeBecomesAFloat) {
  host.configure("car_job", {attr("cargo.mass", s64_value(1500))});
  EXPECT_EQ(block().config_f.cargoMass, 1500.0F);
  // 1e300 does not fit a float and becomes infinity rather than the largest float; the sign is
  // kept for -1e300.
  host.configure("car_job", {attr("cargo.mass", f64_value(1e300))});
  EXPECT_TRUE(std::isinf(block().config_f.cargoMass));
  host.configure("car_job", {attr("cargo.mass", f64_value(-1e300))});
  EXPECT_LT(block().config_f.cargoMass, 0.0F);
  EXPECT_TRUE(std::isinf(block().config_f.cargoMass));
}

// ---- bus jobs --------------------------------------------------------------------------------

class BusJob : public Configuration {
 protected:
  // Three stops, indexed 0 to 2, with a stage count of 0 and no city attributes. The last planned
  // count arrives as the double 3.7.
  static Attributes three_stops_without_cities() {
    return {
        attr("bus.stages.count", u32_value(0)),
        text("source_stop.name", "Main Station", 0),
        text("destination_stop.name", "Old Town", 0),
        attr("source_stop.entering_passengers.planned", u32_value(12), 0),
        text("source_stop.name", "Old Town", 1),
        text("destination_stop.name", "Harbour", 1),
        attr("source_stop.entering_passengers.planned", u32_value(5), 1),
        text("source_stop.name", "Harbour", 2),
        text("destination_stop.name", "Airport", 2),
        attr("source_stop.entering_passengers.planned", f64_value(3.7), 2),
    };
  }
};

// A stage count of 0 falls back to the highest stop index seen plus one, so 3.
TEST_F(BusJob, StageCountAndCitiesComeFromTheStops) {
  host.configure("bus_job", three_stops_without_cities());
  const tel::QuobeZone& zone = block().quobe;
  EXPECT_EQ(zone.jobKind, tel::job_kind_passengers);
  EXPECT_EQ(zone.busStageCount, 3U);
  // The planned counts are summed, with 3.7 cut to 3: 12 + 5 + 3 = 20.
  EXPECT_EQ(zone.busPassengersPlanned, 12U + 5U + 3U);
  EXPECT_EQ(field_text(zone.busSourceStop[1], 64), "Old Town");
  // Without cities, the source city is stop 0's source name and the destination city is the last
  // stop's destination name.
  EXPECT_EQ(field_text(block().config_s.citySrc, 64), "Main Station");
  EXPECT_EQ(field_text(block().config_s.cityDst, 64), "Airport");
  EXPECT_EQ(block().config_b.isCargoLoaded, 1);
  EXPECT_TRUE(host.log().empty());
}

// Here the JobSpec cities, Berlin and Hamburg, are present and win over the stop names.
TEST_F(BusJob, GivenCitiesAreKept) {
  host.start_bus_job(JobSpec{}, {{"Main Station", "Old Town", 10}, {"Old Town", "Harbour", 4}});
  EXPECT_EQ(block().quobe.busStageCount, 2U);
  EXPECT_EQ(block().quobe.busPassengersPlanned, 14U);
  EXPECT_EQ(field_text(block().config_s.citySrc, 64), "Berlin");
  EXPECT_EQ(field_text(block().config_s.cityDst, 64), "Hamburg");
}

// Stops with index 16 or 40 are dropped entirely: neither the count, the sum nor the destination
// city changes.
TEST_F(BusJob, StopSixteenAndAboveIsIgnored) {
  Attributes attributes = three_stops_without_cities();
  attributes.push_back(text("destination_stop.name", "Nowhere", 16));
  attributes.push_back(attr("source_stop.entering_passengers.planned", u32_value(100), 40));
  host.configure("bus_job", attributes);
  EXPECT_EQ(block().quobe.busStageCount, 3U);
  EXPECT_EQ(block().quobe.busPassengersPlanned, 20U);
  EXPECT_EQ(field_text(block().config_s.cityDst, 64), "Airport");
}

// A stated count of 40 is above 16 and gives way to the 3 stops actually seen.
TEST_F(BusJob, AStageCountAboveSixteenFallsBackToTheStopsSeen) {
  Attributes attributes = three_stops_without_cities();
  attributes.front() = attr("bus.stages.count", u32_value(40));
  host.configure("bus_job", attributes);
  EXPECT_EQ(block().quobe.busStageCount, 3U);
}

// Stop attributes sent without an index go to stop 0, giving a stage count of 1.
TEST_F(BusJob, AStopWithoutIndexIsStopZero) {
  host.configure("bus_job", {text("source_stop.name", "Depot"), text("destination_stop.name", "Depot")});
  EXPECT_EQ(block().quobe.busStageCount, 1U);
  EXPECT_EQ(field_text(block().quobe.busSourceStop[0], 64), "Depot");
}

// A value of the wrong type still counts its stop: index 6 raises the stage count to 7. Its value
// is not stored, so only index 1's 2 passengers count and the destination at stop 4 stays empty.
TEST_F(BusJob, AStopValueOfTheWrongTypeCountsTheStopButIsNotStored) {
  host.configure("bus_job", {text("source_stop.name", "Depot", 0), attr("destination_stop.name", u32_value(7), 4),
                             attr("source_stop.entering_passengers.planned", string_value("9"), 6),
                             attr("source_stop.entering_passengers.planned", u32_value(2), 1)});
  const tel::QuobeZone& zone = block().quobe;
  EXPECT_EQ(zone.busStageCount, 7U);
  EXPECT_EQ(zone.busPassengersPlanned, 2U);
  EXPECT_EQ(field_text(zone.busDestinationStop[4], 64), "");
  EXPECT_EQ(field_text(block().config_s.citySrc, 64), "Depot");
  // The destination city comes from stop 6, the highest stop, which has no destination name.
  EXPECT_EQ(field_text(block().config_s.cityDst, 64), "");  // stop 6 has no destination
  EXPECT_TRUE(host.log().empty());
}

// A second bus configuration clears the zone first, so nothing of the three earlier stops remains.
TEST_F(BusJob, ANewBusConfigurationStartsFromAnEmptyZone) {
  host.configure("bus_job", three_stops_without_cities());
  host.configure("bus_job", {text("source_stop.name", "Depot", 0)});
  EXPECT_EQ(block().quobe.busStageCount, 1U);
  EXPECT_EQ(block().quobe.busPassengersPlanned, 0U);
  EXPECT_EQ(field_text(block().quobe.busDestinationStop[2], 64), "");
}

// Starting a cargo job also clears the bus zone.
TEST_F(BusJob, ACargoJobClearsTheBusZone) {
  host.configure("bus_job", three_stops_without_cities());
  host.start_job();
  EXPECT_EQ(block().quobe.busStageCount, 0U);
  EXPECT_EQ(field_text(block().quobe.busSourceStop[0], 64), "");
}

// These stop details are recognised and not logged. Of them, bus.stages.current is stored.
TEST_F(BusJob, KnownStopDetailsAreNotLogged) {
  host.configure("bus_job", {attr("source_stop.type", u32_value(1), 0), text("destination_stop.id", "x", 0),
                             attr("source_stop.arrival_time.planned", u32_value(600), 0),
                             attr("destination_stop.leaving_passengers.actual", u32_value(3), 0),
                             attr("source_stop.entering_passengers.actual", u32_value(3), 0),
                             attr("bus.stages.current", u32_value(2))});
  EXPECT_TRUE(host.log().empty());
  EXPECT_EQ(block().quobe.busStageCurrent, 2U);
}

TEST_F(BusJob, UnknownAttributesAreLoggedOncePerNameAndAtMostFortyEightTimes) {
  const std::string long_name = "bus.route." + std::string(60, 'r');
  host.configure("bus_job", {attr("bus.driver.mood", u32_value(1), 3), attr(long_name, f32_value(1.0F))});
  ASSERT_EQ(host.log().size(), 2U);
  // Unknown bus attributes are logged as messages, not warnings. An attribute sent without an
  // index prints 4294967295.
  EXPECT_EQ(host.log()[0].text, "[quobe] bus job attribute not stored: bus.driver.mood (index 3, type 3)");
  EXPECT_EQ(host.log()[0].type, sdk::log_type::message);
  EXPECT_EQ(host.log()[1].text, "[quobe] bus job attribute not stored: " + long_name + " (index 4294967295, type 5)");

  // The same name again, and one that differs only after its 47th character.
  host.configure("bus_job", {attr("bus.driver.mood", u32_value(1)), attr(long_name.substr(0, 47) + "xyz", f32_value(1))});
  // Neither repeat is logged: the same name again, and a name that matches the long one up to its
  // 47th character. Names are therefore remembered by their first 47 characters.
  EXPECT_EQ(host.log().size(), 2U);

  Attributes many;
  for (int i = 0; i < 60; ++i) {
    many.push_back(attr("bus.extra." + std::to_string(i), u32_value(1)));
  }
  host.configure("bus_job", many);
  // Two names were logged earlier, so only 46 of the 60 new ones get a line, bus.extra.0 to
  // bus.extra.45. That makes 48 in all.
  EXPECT_EQ(host.log().size(), 48U);
  EXPECT_EQ(host.log().back().text, "[quobe] bus job attribute not stored: bus.extra.45 (index 4294967295, type 3)");
}

// ---- trailers and the other configurations ------------------------------------------------------

TEST_F(Configuration, ANumberedTrailerConfigurationRewritesItsRecord) {
  // trailer.3 writes trailers[3]. A vector wheel position is split across the X, Y and Z arrays at
  // the attribute's index.
  host.configure("trailer.3", {text("id", "krone.profiliner"), text("brand", "Krone"),
                               attr("wheel.position", fvector_value(1.0F, 2.0F, 3.0F), 5),
                               attr("wheel.radius", f32_value(0.5F), 14)});
  const tel::TrailerRecord& record = block().trailers[3];
  EXPECT_EQ(field_text(record.id, 64), "krone.profiliner");
  EXPECT_EQ(record.wheelPositionX[5], 1.0F);
  EXPECT_EQ(record.wheelPositionY[5], 2.0F);
  EXPECT_EQ(record.wheelPositionZ[5], 3.0F);
  // The radius at wheel index 14 is not stored.
  EXPECT_EQ(record.wheelRadius[14], 0.0F);

  // record is a reference into the live block, so the checks below see what the next configuration
  // does to it.
  host.set_channel("trailer.3.connected", bool_value(true));
  host.configure("trailer.3", {text("brand", "Schmitz")});
  // Reconfiguring a trailer clears its whole record first, even the connected flag set through a
  // channel, and writes only the new brand.
  EXPECT_EQ(field_text(record.id, 64), "");  // the whole record starts again
  EXPECT_EQ(record.connected, 0);
  EXPECT_EQ(field_text(record.brand, 64), "Schmitz");
  EXPECT_EQ(field_text(block().trailers[2].brand, 64), "");
}

// Only the last character of trailer.12 is read as the number, so it writes trailers[2] and logs
// nothing.
TEST_F(Configuration, OnlyTheLastCharacterNumbersATrailer) {
  host.configure("trailer.12", {text("name", "twelve")});
  EXPECT_EQ(field_text(block().trailers[2].name, 64), "twelve");
  EXPECT_TRUE(host.log().empty());
}

// With the game that the default start() sets up, a plain trailer configuration changes nothing
// and logs nothing.
TEST_F(Configuration, APlainTrailerConfigurationIsIgnoredWhereTrailersAreNumbered) {
  const auto before = image();
  host.configure("trailer", {text("id", "old.style")});
  EXPECT_EQ(changed_offsets(before, image()), std::vector<std::size_t>{});
  EXPECT_TRUE(host.log().empty());
}

// The last character of trailer.x is not a digit: one warning, and the block is unchanged.
TEST_F(Configuration, ATrailerIdWithoutANumberIsLoggedAndNotStored) {
  const auto before = image();
  host.configure("trailer.x", {text("id", "nothing")});
  EXPECT_EQ(changed_offsets(before, image()), std::vector<std::size_t>{});
  ASSERT_EQ(host.log().size(), 1U);
  EXPECT_EQ(host.log()[0].text, "Something went wrong while parsing trailer id");
  EXPECT_EQ(host.log()[0].type, sdk::log_type::warning);
}

// Handled truck attributes on both sides of the unknown one are still stored. The unknown
// attribute is logged once as an error.
TEST_F(Configuration, UnknownConfigurationsAndAttributesAreLogged) {
  host.configure("truck", {text("brand", "Volvo"), attr("horn.volume", f32_value(11.0F)), text("name", "FH16")});
  EXPECT_EQ(field_text(block().config_s.truckBrand, 64), "Volvo");
  EXPECT_EQ(field_text(block().config_s.truckName, 64), "FH16");
  ASSERT_EQ(host.log().size(), 1U);
  EXPECT_EQ(host.log()[0].text, "attribute not handled id: 3 attribute: horn.volume");
  EXPECT_EQ(host.log()[0].type, sdk::log_type::error);

  host.clear_log();
  // An unknown configuration id is logged with the same prefix as the log line test, and nothing
  // is stored for it.
  host.configure("weather", {});
  ASSERT_EQ(host.log().size(), 1U);
  EXPECT_EQ(host.log()[0].text, "Something went wrong with this configuration weather");
}

// Each indexed array keeps its last slot and drops the next. substances keep 24 and drop 25,
// slot.gear keeps 31 and drops 32, and forward.ratio keeps 23. reverse.ratio drops 8, leaving slot
// 7 untouched. wheel.steerable keeps 13 and drops 14, and nothing is logged.
TEST_F(Configuration, IndexedAttributesStayInsideTheirArrays) {
  host.configure("substances", {text("id", "dirt", 24), text("id", "ice", 25), text("id", "none")});
  host.configure("hshifter", {attr("slot.gear", s32_value(-1), 31), attr("slot.gear", s32_value(9), 32),
                              attr("selector.count", u32_value(2))});
  host.configure("truck", {attr("forward.ratio", f32_value(11.7F), 23), attr("reverse.ratio", f32_value(-9.0F), 8),
                           attr("wheel.steerable", bool_value(true), 13), attr("wheel.steerable", bool_value(true), 14)});
  const tel::TelemetryBlock& b = block();
  EXPECT_EQ(field_text(b.substances[24], 64), "dirt");
  EXPECT_EQ(b.truck_i.slotGear[31], -1);
  EXPECT_EQ(b.config_ui.selectorCount, 2U);
  EXPECT_EQ(b.config_f.forwardRatio[23], 11.7F);
  EXPECT_EQ(b.config_f.reverseRatio[7], 0.0F);
  EXPECT_EQ(b.config_b.truckWheelSteerable[13], 1);
  EXPECT_EQ(b.config_b.truckWheelSteerable[14], 0);
  // The dropped steerable wheel does not reach the first trailer record that follows.
  EXPECT_EQ(b.trailers[0].wheelSteerable[0], 0);  // nothing spilled into the next zone
  EXPECT_TRUE(host.log().empty());
}

class SingleTrailerConfiguration : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // eut2 1.13 is the case whose header showed 0 trailer slots; here trailers are configured
    // without a number.
    start(game("eut2", 1, 13));
  }
};

// The plain trailer configuration writes record 0.
TEST_F(SingleTrailerConfiguration, TheTrailerIsDescribedAfreshInRecordZero) {
  host.configure("trailer", {text("id", "scs.box"), attr("wheels.count", u32_value(6))});
  EXPECT_EQ(field_text(block().trailers[0].id, 64), "scs.box");
  EXPECT_EQ(block().trailers[0].wheelsCount, 6U);

  // Each plain trailer configuration clears record 0 first, so the earlier id disappears.
  host.configure("trailer", {text("name", "Box")});
  EXPECT_EQ(field_text(block().trailers[0].id, 64), "");
  EXPECT_EQ(field_text(block().trailers[0].name, 64), "Box");
}

// In this game a numbered trailer configuration is unknown and is logged like any other unknown
// id.
TEST_F(SingleTrailerConfiguration, AnUnknownConfigurationIsLogged) {
  host.configure("trailer.1", {});
  ASSERT_EQ(host.log().size(), 1U);
  EXPECT_EQ(host.log()[0].text, "Something went wrong with this configuration trailer.1");
}

}  // namespace
}  // namespace quobe::plugin::tests
