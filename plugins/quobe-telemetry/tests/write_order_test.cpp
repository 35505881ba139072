// The order of the plug-in's writes within one event, as a reader in another process may catch the
// block between any two of them: the block is watched store by store while the event runs.
#include <algorithm>
#include <functional>

#include "plugin_test.hpp"

namespace quobe::plugin::tests {
namespace {

// onJob is compared as a level, 0 or 1. The three offsets below are toggles, judged only by
// whether they differ from the block before the event.
constexpr std::size_t on_job = offsetof(tel::TelemetryBlock, special_b.onJob);
constexpr std::size_t job_finished = offsetof(tel::TelemetryBlock, special_b.jobFinished);
constexpr std::size_t job_cancelled = offsetof(tel::TelemetryBlock, special_b.jobCancelled);
constexpr std::size_t job_delivered = offsetof(tel::TelemetryBlock, special_b.jobDelivered);

// Each test begins with a started, unpaused game at game time 600.
class WriteOrder : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    start();
    host.resume();
    host.set_channel("game.time", u32_value(600));
  }

  // The layout before the event and after each of its stores.
  struct Steps {
    std::vector<unsigned char> before;
    std::vector<GameHost::Write> writes;

    // The layout after the last store. Callers must make sure at least one store was recorded.
    const std::vector<unsigned char>& after() const { return writes.back().layout; }
    // Compares one byte against the layout before the event, so a toggle counts as flipped
    // whichever value it flips to.
    bool flipped(const std::vector<unsigned char>& layout, std::size_t toggle) const {
      return layout[toggle] != before[toggle];
    }
  };

  // Copies only the first layout_size bytes of the mapping, so that `before` compares byte for
  // byte with each recorded layout. writes_during runs the event and records the layout after each
  // store.
  Steps watch(const std::function<void()>& event) {
    Steps steps;
    const auto bytes = host.mapping_bytes();
    steps.before.assign(bytes.begin(), bytes.begin() + tel::layout_size);
    steps.writes = host.writes_during(event);
    return steps;
  }
};

// ---- a job ends: its results, then its own toggle, then the finished toggle ---------------------

struct EndingCase {
  const char* name;
  std::function<void(GameHost&)> begin;
  std::function<void(GameHost&)> end;
  // The toggle this ending flips: delivered or cancelled.
  std::size_t toggle;
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class JobEndingOrder : public WriteOrder, public ::testing::WithParamInterface<EndingCase> {};

// Starts a job, sets the cargo damage and moves the time to 900. It then records every store of
// the ending and checks each intermediate layout.
TEST_P(JobEndingOrder, ResultsAndClearedJobComeBeforeTheTogglesAndFinishedComesLast) {
  const EndingCase& c = GetParam();
  c.begin(host);
  host.set_channel("job.cargo.damage", f32_value(0.04F));
  host.set_channel("game.time", u32_value(900));

  const Steps steps = watch([&] { c.end(host); });
  ASSERT_FALSE(steps.writes.empty());
  ASSERT_TRUE(steps.flipped(steps.after(), c.toggle));
  ASSERT_TRUE(steps.flipped(steps.after(), job_finished));

  for (std::size_t i = 0; i < steps.writes.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "after store " << i << " at offset " << steps.writes[i].offset);
    const std::vector<unsigned char>& layout = steps.writes[i].layout;
    if (steps.flipped(layout, c.toggle)) {
      // Whoever sees the toggle sees the whole outcome: results stored, job cleared and ended.
      const auto pending = changed_offsets(layout, steps.after());
      // Once the ending's toggle has flipped, the layout may differ from the final one only at
      // jobFinished. For example, a result stored after the toggle would show up in `pending` and
      // fail.
      EXPECT_TRUE(pending.empty() || pending == std::vector<std::size_t>{job_finished})
          << ::testing::PrintToString(pending);
    }
    // jobFinished must never flip before the ending's own toggle.
    if (steps.flipped(layout, job_finished)) {
      EXPECT_TRUE(steps.flipped(layout, c.toggle));
    }
  }
}

// A bus delivery with passenger satisfaction and vehicle damage set; the rest keeps DeliverySpec's
// defaults.
DeliverySpec bus_delivery() {
  DeliverySpec delivery;
  delivery.passenger_satisfaction = 0.8F;
  delivery.vehicle_damage = 0.1F;
  return delivery;
}

// Covers cargo, car and bus jobs. A completed bus job is expected to flip jobDelivered, and a
// cancelled one jobCancelled.
INSTANTIATE_TEST_SUITE_P(
    Events, JobEndingOrder,
    ::testing::Values(
        EndingCase{"delivered_cargo", [](GameHost& h) { h.start_job(); }, [](GameHost& h) { h.deliver(); },
                   job_delivered},
        EndingCase{"cancelled_cargo", [](GameHost& h) { h.start_job(); }, [](GameHost& h) { h.cancel(1500); },
                   job_cancelled},
        EndingCase{"delivered_car", [](GameHost& h) { h.start_car_job(); },
                   [](GameHost& h) { h.deliver({}, "car_job.delivered"); }, job_delivered},
        EndingCase{"completed_bus",
                   [](GameHost& h) { h.start_bus_job(JobSpec{}, {{"Depot", "Square", 9}, {"Square", "Harbour", 4}}); },
                   [](GameHost& h) { h.deliver(bus_delivery(), "bus_job.completed"); }, job_delivered},
        EndingCase{"cancelled_bus",
                   [](GameHost& h) { h.start_bus_job(JobSpec{}, {{"Depot", "Square", 9}}); },
                   [](GameHost& h) { h.cancel(300, "bus_job.cancelled"); }, job_cancelled}));

// ---- a job begins: its attributes, then onJob --------------------------------------------------

struct BeginningCase {
  const char* name;
  std::function<void(GameHost&)> begin;
};

void PrintTo(const BeginningCase& c, std::ostream* out) { *out << c.name; }

class JobBeginningOrder : public WriteOrder, public ::testing::WithParamInterface<BeginningCase> {};

// onJob goes from 0 to 1 during the event. Any store that already shows 1 must leave the layout
// equal to the final one, so onJob is the last byte written.
TEST_P(JobBeginningOrder, EverythingOfTheJobIsInPlaceBeforeOnJobRises) {
  const Steps steps = watch([&] { GetParam().begin(host); });
  ASSERT_FALSE(steps.writes.empty());
  ASSERT_EQ(steps.after()[on_job], 1);
  ASSERT_EQ(steps.before[on_job], 0);
  for (std::size_t i = 0; i < steps.writes.size(); ++i) {
    const std::vector<unsigned char>& layout = steps.writes[i].layout;
    if (layout[on_job] == 1) {
      EXPECT_EQ(changed_offsets(layout, steps.after()), std::vector<std::size_t>{})
          << "after store " << i << " at offset " << steps.writes[i].offset;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, JobBeginningOrder,
    ::testing::Values(BeginningCase{"job", [](GameHost& h) { h.start_job(); }},
                      BeginningCase{"car_job", [](GameHost& h) { h.start_car_job(); }},
                      BeginningCase{"bus_job", [](GameHost& h) {
                                      // A bus job with two legs, so stops beyond the first are
                                      // written too.
                                      h.start_bus_job(JobSpec{}, {{"Depot", "Square", 9}, {"Square", "Harbour", 4}});
                                    }}));

// ---- fines, tolls, ferries and trains: the toggle, then the attributes --------------------------

struct TimedCase {
  const char* name;
  std::function<void(GameHost&)> event;
  // The toggle in special_b that this event flips.
  std::size_t toggle;
};

void PrintTo(const TimedCase& c, std::ostream* out) { *out << c.name; }

class TimedEventOrder : public WriteOrder, public ::testing::WithParamInterface<TimedCase> {};

// The reverse of a job's ending: a store that changes any byte other than the toggle must come
// after the toggle has flipped. At least two stores are required, the toggle and one attribute.
TEST_P(TimedEventOrder, TheToggleFlipsBeforeAnyAttributeIsStored) {
  const TimedCase& c = GetParam();
  const Steps steps = watch([&] { c.event(host); });
  ASSERT_GT(steps.writes.size(), 1U);
  ASSERT_TRUE(steps.flipped(steps.after(), c.toggle));
  for (std::size_t i = 0; i < steps.writes.size(); ++i) {
    const std::vector<unsigned char>& layout = steps.writes[i].layout;
    const auto changed = changed_offsets(steps.before, layout);
    // True when the layout differs from the one before the event anywhere except the toggle.
    const bool attribute_stored = std::any_of(changed.begin(), changed.end(), [&](std::size_t o) { return o != c.toggle; });
    if (attribute_stored) {
      EXPECT_TRUE(steps.flipped(layout, c.toggle)) << "after store " << i << " at offset " << steps.writes[i].offset;
    }
  }
}

// Fines, tolls, ferries and trains, each with its own toggle.
INSTANTIATE_TEST_SUITE_P(
    Events, TimedEventOrder,
    ::testing::Values(
        TimedCase{"fine", [](GameHost& h) { h.fine(250, "speeding"); }, offsetof(tel::TelemetryBlock, special_b.fined)},
        TimedCase{"toll", [](GameHost& h) { h.pay_toll(35); }, offsetof(tel::TelemetryBlock, special_b.tollgate)},
        TimedCase{"ferry", [](GameHost& h) { h.use_ferry("Calais", "Dover", 500); },
                  offsetof(tel::TelemetryBlock, special_b.ferry)},
        TimedCase{"train", [](GameHost& h) { h.use_train("Calais", "Folkestone", 700); },
                  offsetof(tel::TelemetryBlock, special_b.train)}));

}  // namespace
}  // namespace quobe::plugin::tests
