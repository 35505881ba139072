// Gameplay events: delivered and cancelled jobs with their results, fines, tolls, ferries and
// trains.
#include <cmath>
#include <functional>
#include <limits>

#include "plugin_test.hpp"

namespace quobe::plugin::tests {
namespace {

// Resumes after starting so that the block's paused flag is 0 before any gameplay event arrives.
class Gameplay : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    start();
    host.resume();
  }
};

// The stored results come from the delivery event's attributes rather than from the job, so cargo
// damage reads 0.02 although the job's cargo-damage channel was set to 0.05. The event time 460
// becomes the job's end time.
TEST_F(Gameplay, ADeliveryStoresItsResultsEndsTheJobAndFlipsTwoToggles) {
  host.set_channel("game.time", u32_value(100));
  host.configure("job", {text("source.city", "Berlin"), text("cargo", "Apples"), attr("is.special.job", bool_value(true)),
                         attr("income", u64_value(4200))});
  host.set_channel("job.cargo.damage", f32_value(0.05F));
  host.set_channel("game.time", u32_value(460));
  DeliverySpec delivery;
  delivery.auto_park_used = true;
  delivery.passenger_satisfaction = 0.75F;
  host.deliver(delivery);

  // This is a reference into the live block, so the checks after start_job below see the block as
  // changed by that call.
  const tel::TelemetryBlock& b = block();
  EXPECT_EQ(b.gameplay_ll.jobDeliveredRevenue, 4200);
  EXPECT_EQ(b.gameplay_i.jobDeliveredEarnedXp, 350);
  EXPECT_EQ(b.gameplay_f.jobDeliveredCargoDamage, 0.02F);
  EXPECT_EQ(b.gameplay_f.jobDeliveredDistanceKm, 291.5F);
  EXPECT_EQ(b.gameplay_ui.jobDeliveredDeliveryTime, 600U);
  EXPECT_EQ(b.gameplay_b.jobDeliveredAutoParkUsed, 1);
  EXPECT_EQ(b.gameplay_b.jobDeliveredAutoLoadUsed, 0);
  EXPECT_EQ(b.quobe.deliveredPassengerSatisfaction, 0.75F);
  // This delivery sends no vehicle damage, so the field holds the no_result marker rather than 0
  // or a previous value.
  EXPECT_EQ(b.quobe.deliveredVehicleDamage, tel::no_result);

  // Ending the job clears its fields: the texts are empty and income and cargo damage are 0. The
  // start time of 100 stays, next to the end time of 460.
  EXPECT_EQ(b.special_b.onJob, 0);
  EXPECT_EQ(b.quobe.jobKind, tel::job_kind_none);
  EXPECT_EQ(b.gameplay_ui.jobEndGameTime, 460U);
  EXPECT_EQ(b.gameplay_ui.jobStartGameTime, 100U);
  EXPECT_EQ(field_text(b.config_s.citySrc, 64), "");
  EXPECT_EQ(field_text(b.config_s.cargo, 64), "");
  EXPECT_EQ(b.config_ull.jobIncome, 0U);
  EXPECT_EQ(b.job_f.cargoDamage, 0.0F);
  EXPECT_EQ(b.config_b.isSpecialJob, 1);  // not a job field

  EXPECT_EQ(b.special_b.jobDelivered, 1);
  EXPECT_EQ(b.special_b.jobFinished, 1);
  EXPECT_EQ(b.special_b.jobCancelled, 0);
  // An empty log shows that every attribute of the delivery was recognised.
  EXPECT_TRUE(host.log().empty());

  // The next job starts without a stale job kind, and its start ends a cleared job cleanly.
  host.start_job();
  // The new job's start time is the current game time, 460, which replaces the old job's 100.
  EXPECT_EQ(b.special_b.onJob, 1);
  EXPECT_EQ(b.gameplay_ui.jobStartGameTime, 460U);
}

// One job-ending event, and whether the test expects it to count as a delivery or a cancellation.
struct FinishCase {
  const char* event;
  bool delivered;
};

// Names each parameterised instance by its event in test output.
void PrintTo(const FinishCase& c, std::ostream* out) { *out << c.event; }

class JobEndings : public Gameplay, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(JobEndings, FlipTheirToggleThenFinished) {
  const FinishCase& c = GetParam();
  // A bus job with one stage is configured first, so the test can check that every kind of ending,
  // not only a bus one, clears the stage count and the first stop's name.
  host.configure("bus_job", GameHost::bus_attributes(JobSpec{}, {{"A", "B", 5}}));
  // The event carries no attributes, so the toggles must flip on the event alone.
  host.gameplay(c.event, {});
  EXPECT_EQ(block().special_b.jobDelivered, c.delivered ? 1 : 0);
  EXPECT_EQ(block().special_b.jobCancelled, c.delivered ? 0 : 1);
  EXPECT_EQ(block().special_b.jobFinished, 1);
  EXPECT_EQ(block().special_b.onJob, 0);
  EXPECT_EQ(block().quobe.busStageCount, 0U);
  EXPECT_EQ(field_text(block().quobe.busSourceStop[0], 64), "");
}

// Both bus_job.completed and bus_job.delivered count as deliveries; each of the three job families
// has its own cancel event.
INSTANTIATE_TEST_SUITE_P(Events, JobEndings,
                         ::testing::Values(FinishCase{"job.delivered", true}, FinishCase{"car_job.delivered", true},
                                           FinishCase{"bus_job.completed", true}, FinishCase{"bus_job.delivered", true},
                                           FinishCase{"job.cancelled", false}, FinishCase{"car_job.cancelled", false},
                                           FinishCase{"bus_job.cancelled", false}));

// A finished job leaves nothing of itself in the job's fields: the block after the job ended, and
// after a new job that names only its cargo began, is the block of a game that never had the first
// job, byte for byte, but for what the job's end keeps on purpose.
struct ClearingCase {
  // The name is used only in test output. first_job configures a job, and end sends the event that
  // finishes it.
  const char* name;
  std::function<void(GameHost&)> first_job;
  std::function<void(GameHost&)> end;
};

void PrintTo(const ClearingCase& c, std::ostream* out) { *out << c.name; }

// Plays the same script twice, once without and once with a first job, and compares raw byte
// images of the block at the same two points in each.
class JobClearing : public PluginTest, public ::testing::WithParamInterface<ClearingCase> {
 protected:
  struct Images {
    std::vector<unsigned char> ended;
    std::vector<unsigned char> next_job;
  };

  // Game time is 600 in both plays. Only the played run sets cargo damage to 0.3 and runs
  // first_job. The run shuts down at the end, so each call to play begins with its own start().
  Images play(bool with_first_job) {
    Images images;
    start();
    host.resume();
    host.set_channel("game.time", u32_value(600));
    if (with_first_job) {
      GetParam().first_job(host);
      host.set_channel("job.cargo.damage", f32_value(0.3F));
    }
    GetParam().end(host);
    images.ended = image();
    host.configure("job", {text("cargo", "Pears")});
    images.next_job = image();
    host.shutdown();
    return images;
  }
};

// The fresh run comes first and is the reference; any byte that differs in the played run is
// something the first job left behind.
TEST_P(JobClearing, LeavesTheJobFieldsAsAFreshBlockHasThem) {
  const Images fresh = play(false);
  const Images played = play(true);
  // The start time of the job and the special-job flag are not the job's end to clear.
  constexpr std::size_t start_offset = offsetof(tel::TelemetryBlock, gameplay_ui.jobStartGameTime);
  constexpr std::size_t special_offset = offsetof(tel::TelemetryBlock, config_b.isSpecialJob);
  for (const std::size_t offset : changed_offsets(fresh.ended, played.ended)) {
    EXPECT_TRUE((offset >= start_offset && offset < start_offset + 4) || offset == special_offset) << "offset " << offset;
  }
  // After the Pears job both runs start that job at game time 600, so their start times match
  // again. Only the special-job flag differs, because the Pears job does not name it.
  for (const std::size_t offset : changed_offsets(fresh.next_job, played.next_job)) {
    EXPECT_EQ(offset, special_offset);
  }
  EXPECT_EQ(field_text(block().config_s.cargo, 64), "Pears");
}

// Adds the special flag and the cargo-unit count and mass to the default job, so that the clearing
// test also covers those fields.
Attributes special_job() {
  Attributes attributes = GameHost::job_attributes();
  attributes.push_back(attr("is.special.job", bool_value(true)));
  attributes.push_back(attr("cargo.unit.count", u32_value(12)));
  attributes.push_back(attr("cargo.unit.mass", f32_value(800.0F)));
  return attributes;
}

const std::vector<BusStop> stops = {{"Depot", "Square", 9}, {"Square", "Harbour", 4}, {"Harbour", "Airport", 2}};

// Covers a delivered and a cancelled cargo job, a delivered car job, and a completed and a
// cancelled bus job; each pairs a way of starting with the event that should clear it.
INSTANTIATE_TEST_SUITE_P(
    Jobs, JobClearing,
    ::testing::Values(
        ClearingCase{"delivered_cargo", [](GameHost& h) { h.configure("job", special_job()); },
                     [](GameHost& h) { h.deliver(); }},
        ClearingCase{"cancelled_cargo", [](GameHost& h) { h.configure("job", special_job()); },
                     [](GameHost& h) { h.cancel(700); }},
        ClearingCase{"delivered_car", [](GameHost& h) { h.start_car_job(); },
                     [](GameHost& h) { h.deliver({}, "car_job.delivered"); }},
        ClearingCase{"completed_bus", [](GameHost& h) { h.start_bus_job(JobSpec{}, stops); },
                     [](GameHost& h) { h.deliver({}, "bus_job.completed"); }},
        ClearingCase{"cancelled_bus", [](GameHost& h) { h.start_bus_job(JobSpec{}, stops); },
                     [](GameHost& h) { h.cancel(300, "bus_job.cancelled"); }}));

// The ending's toggles and penalty are written even though no job was ever configured.
TEST_F(Gameplay, AnEndingWithoutARunningJobStillFlips) {
  host.cancel(900);
  EXPECT_EQ(block().special_b.jobCancelled, 1);
  EXPECT_EQ(block().special_b.jobFinished, 1);
  EXPECT_EQ(block().gameplay_ll.jobCancelledPenalty, 900);
}

// The result markers are replaced as a set by each ending. The cancel sends no vehicle damage, so
// the 0.1 from the completed job goes back to no_result instead of staying.
TEST_F(Gameplay, TheResultMarkersBelongToTheLastFinishedJob) {
  DeliverySpec delivery;
  delivery.passenger_satisfaction = 0.9F;
  delivery.vehicle_damage = 0.1F;
  host.deliver(delivery, "bus_job.completed");
  EXPECT_EQ(block().quobe.deliveredVehicleDamage, 0.1F);

  host.gameplay("bus_job.cancelled", {attr("passenger.satisfaction", f32_value(0.25F)),
                                       attr("cancel.penalty", s64_value(1200))});
  EXPECT_EQ(block().quobe.deliveredPassengerSatisfaction, 0.25F);
  EXPECT_EQ(block().quobe.deliveredVehicleDamage, tel::no_result);
  EXPECT_EQ(block().gameplay_ll.jobCancelledPenalty, 1200);
}

using ResultCase = StoredNumberCase<std::int64_t>;

// Each case sends one result attribute on job.delivered and reads back the raw bytes of its field.
class ResultNumbers : public Gameplay, public ::testing::WithParamInterface<ResultCase> {};

// stored_in reads the value from the given byte offset with the case's width. A log that stays
// empty shows that a wrongly typed value is dropped without a message.
TEST_P(ResultNumbers, AreConvertedAndClamped) {
  const ResultCase& c = GetParam();
  host.gameplay("job.delivered", {attr(c.attribute, c.value)});
  EXPECT_EQ(c.stored_in(host.mapping_bytes()), c.expected);
  EXPECT_TRUE(host.log().empty());
}

constexpr std::int64_t s64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t s64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t s32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t s32_min = std::numeric_limits<std::int32_t>::min();
// Byte offsets into the mapping, used as given by each case's stored_in.
constexpr std::size_t revenue_offset = 4208;
constexpr std::size_t penalty_offset = 4200;
constexpr std::size_t xp = 640;
constexpr std::size_t time_offset = 440;
constexpr std::size_t auto_park = 1613;

INSTANTIATE_TEST_SUITE_P(
    Values, ResultNumbers,
    ::testing::Values(ResultCase{"revenue", f64_value(1234.9), revenue_offset, 1234, 8},
                      ResultCase{"revenue", f64_value(-1234.9), revenue_offset, -1234, 8},
                      ResultCase{"revenue", f64_value(nan_value), revenue_offset, 0, 8},
                      ResultCase{"revenue", f64_value(1e30), revenue_offset, s64_max, 8},
                      ResultCase{"revenue", f64_value(-inf_value), revenue_offset, s64_min, 8},
                      ResultCase{"revenue", s64_value(s64_max), revenue_offset, s64_max, 8},
                      ResultCase{"revenue", u64_value(~0ULL), revenue_offset, s64_max, 8},
                      ResultCase{"revenue", s32_value(-42), revenue_offset, -42, 8},
                      ResultCase{"cancel.penalty", f32_value(2500.5F), penalty_offset, 2500, 8},
                      ResultCase{"cancel.penalty", f64_value(-1e300), penalty_offset, s64_min, 8},
                      ResultCase{"earned.xp", f64_value(1e12), xp, s32_max, 4},
                      ResultCase{"earned.xp", f64_value(-1e12), xp, s32_min, 4},
                      ResultCase{"earned.xp", f64_value(nan_value), xp, 0, 4},
                      ResultCase{"earned.xp", u32_value(800), xp, 800, 4},
                      ResultCase{"delivery.time", f64_value(-3), time_offset, 0, 4},
                      ResultCase{"delivery.time", f64_value(1e10), time_offset, -1, 4},  // all 32 bits set
                      ResultCase{"auto.park.used", f32_value(0.5F), auto_park, 1, 1},
                      ResultCase{"auto.park.used", u32_value(0), auto_park, 0, 1},
                      // not a number: nothing stored and nothing logged
                      ResultCase{"revenue", string_value("1000"), revenue_offset, 0, 8},
                      ResultCase{"earned.xp", fvector_value(1, 2, 3), xp, 0, 4}));

// The unknown attribute is logged once, as a message with its value type number, and the known
// revenue is still stored.
TEST_F(Gameplay, UnknownResultAttributesAreLoggedAndTheRestStored) {
  host.gameplay("job.delivered", {attr("bonus", u32_value(5)), attr("revenue", s64_value(100))});
  ASSERT_EQ(host.log().size(), 1U);
  EXPECT_EQ(host.log()[0].text, "[quobe] job.delivered attribute not stored: bonus (type 3)");
  EXPECT_EQ(host.log()[0].type, sdk::log_type::message);
  EXPECT_EQ(block().gameplay_ll.jobDeliveredRevenue, 100);
  EXPECT_EQ(block().special_b.jobDelivered, 1);
}

// The first fine turns the fined toggle to 1 and stores the amount and offence.
TEST_F(Gameplay, AFineFlipsItsToggleAndStoresOffenceAndAmount) {
  host.fine(250, "speeding");
  EXPECT_EQ(block().special_b.fined, 1);
  EXPECT_EQ(block().gameplay_ll.fineAmount, 250);
  EXPECT_EQ(field_text(block().gameplay_s.fineOffence, 32), "speeding");

  // The offence fills its 32 bytes without a terminator; the next field is intact.
  host.use_ferry("Calais", "Dover", 500);
  // The 40-character offence is cut to the field's 32 bytes, and the negative amount is stored as
  // is.
  host.fine(-1, std::string(40, 'o'));
  // The second fine flips the toggle back to 0, so readers see a change for each event rather than
  // a level.
  EXPECT_EQ(block().special_b.fined, 0);
  EXPECT_EQ(std::string(block().gameplay_s.fineOffence, 32), std::string(32, 'o'));
  EXPECT_EQ(field_text(block().gameplay_s.ferrySourceName, 64), "Calais");
  EXPECT_EQ(block().gameplay_ll.fineAmount, -1);
}

// Each event flips only its own toggle, so fined and jobFinished stay 0 after a toll, a ferry and
// a train.
TEST_F(Gameplay, TollsFerriesAndTrainsFlipTheirToggles) {
  host.pay_toll(35);
  host.use_ferry("Calais", "Dover", 500);
  host.gameplay("player.use.train", {attr("pay.amount", s64_value(700)), text("source.name", "Calais"),
                                     text("target.name", "Folkestone"), text("source.id", "calais_t"),
                                     text("target.id", "folke_t")});
  const tel::TelemetryBlock& b = block();
  EXPECT_EQ(b.special_b.tollgate, 1);
  EXPECT_EQ(b.gameplay_ll.tollgatePayAmount, 35);
  EXPECT_EQ(b.special_b.ferry, 1);
  EXPECT_EQ(b.gameplay_ll.ferryPayAmount, 500);
  EXPECT_EQ(field_text(b.gameplay_s.ferryTargetName, 64), "Dover");
  EXPECT_EQ(b.special_b.train, 1);
  EXPECT_EQ(b.gameplay_ll.trainPayAmount, 700);
  EXPECT_EQ(field_text(b.gameplay_s.trainTargetName, 64), "Folkestone");
  EXPECT_EQ(field_text(b.gameplay_s.trainSourceId, 64), "calais_t");
  EXPECT_EQ(field_text(b.gameplay_s.trainTargetId, 64), "folke_t");
  EXPECT_EQ(b.special_b.fined, 0);
  EXPECT_EQ(b.special_b.jobFinished, 0);

  // The second toll flips the toggle back and overwrites the amount.
  host.pay_toll(40);
  EXPECT_EQ(b.special_b.tollgate, 0);
  EXPECT_EQ(b.gameplay_ll.tollgatePayAmount, 40);
}

// A second ferry with no attributes keeps the earlier amount and names. The test flips byte 4306
// in the before image and then expects no other difference.
TEST_F(Gameplay, AFerryWithoutAttributesOnlyFlips) {
  host.use_ferry("Calais", "Dover", 500);
  auto before = image();
  host.gameplay("player.use.ferry", {});
  before[4306] ^= 1;
  EXPECT_EQ(changed_offsets(before, image()), std::vector<std::size_t>{});
}

// An attribute that a handled event does not know is logged as an error in this format, while the
// rest of the event is still applied.
TEST_F(Gameplay, AnUnknownAttributeIsLoggedAndTheEventStillCounts) {
  host.gameplay("player.fined", {attr("fine.points", u32_value(3)), attr("fine.amount", s64_value(90))});
  EXPECT_EQ(block().special_b.fined, 1);
  EXPECT_EQ(block().gameplay_ll.fineAmount, 90);
  ASSERT_EQ(host.log().size(), 1U);
  EXPECT_EQ(host.log()[0].text, "attribute not handled id: 2 attribute: fine.points");
  EXPECT_EQ(host.log()[0].type, sdk::log_type::error);
}

// Neither name matches a handled event, even though player.tollgate is close to
// player.tollgate.paid. Each is logged, and the image shows that the block is unchanged.
TEST_F(Gameplay, AnUnknownEventIsLoggedAndChangesNothing) {
  const auto before = image();
  host.gameplay("player.was.fined", {attr("fine.amount", s64_value(90))});
  host.gameplay("player.tollgate", {});
  EXPECT_EQ(changed_offsets(before, image()), std::vector<std::size_t>{});
  ASSERT_EQ(host.log().size(), 2U);
  EXPECT_EQ(host.log()[0].text, "[quobe] gameplay event not handled: player.was.fined");
  EXPECT_EQ(host.log()[0].type, sdk::log_type::message);
}

}  // namespace
}  // namespace quobe::plugin::tests
