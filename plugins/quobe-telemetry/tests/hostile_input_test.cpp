// Input that no well-behaved game sends: every attribute with values of the wrong type, texts
// without text, indexes out of range, and null ids, lists and event records. Under the sanitizers
// nothing may crash or read out of bounds, and a value of the wrong type stores nothing.
#include <algorithm>

#include "plugin_test.hpp"

namespace quobe::plugin::tests {
namespace {

// One parameter case: the event kind and id to send, the attribute names that event reads, and
// whether its numbers are converted.
struct EventAttributes {
  sdk::Event event;
  const char* id;
  std::vector<const char*> names;
  // Whether the event's values are converted from any numeric type (else each has one type).
  bool converting;
};

// Google Test calls this when it prints a parameter, so a failing instance is named only by its
// event id.
void PrintTo(const EventAttributes& c, std::ostream* out) { *out << c.id; }

// Attribute names read by the "job" configuration, which does not convert: each name must accept
// exactly one value type.
const std::vector<const char*> job_names = {
    "cargo.id", "cargo", "cargo.mass", "destination.city.id", "destination.city", "source.city.id", "source.city",
    "destination.company.id", "destination.company", "source.company.id", "source.company", "income",
    "delivery.time", "cargo.loaded", "job.market", "is.special.job", "cargo.unit.count", "cargo.unit.mass",
    "planned_distance.km"};

// Shared by the "car_job" and "bus_job" configurations, which both convert numbers.
const std::vector<const char*> new_job_names = {
    "cargo.id", "cargo", "destination.city.id", "destination.city", "source.city.id", "source.city",
    "destination.company.id", "destination.company", "source.company.id", "source.company", "car_job.market",
    "bus_job.market", "job.market", "income", "delivery.time", "planned_distance.km", "cargo.unit.count",
    "cargo.mass", "bus.stages.count", "bus.stages.current", "source_stop.name", "destination_stop.name",
    "source_stop.entering_passengers.planned", "destination_stop.type", "source_stop.id",
    "source_stop.arrival_time.planned", "destination_stop.leaving_passengers.actual"};

// Shared by the two gameplay results "job.delivered" and "bus_job.cancelled", which both convert
// numbers.
const std::vector<const char*> result_names = {
    "revenue", "earned.xp", "cargo.damage", "distance.km", "delivery.time", "auto.park.used", "auto.load.used",
    "cancel.penalty", "passenger.satisfaction", "vehicle.damage"};

// Each row becomes one instance of every TEST_P in HostileAttributes. That makes 14 events, so 28
// tests. "trailer.7" is used as the configuration id as it stands.
const std::vector<EventAttributes> event_cases = {
    {sdk::event::configuration, "substances", {"id"}, false},
    {sdk::event::configuration, "controls", {"shifter.type"}, false},
    {sdk::event::configuration, "hshifter", {"selector.count", "slot.gear", "slot.handle.position", "slot.selectors"}, false},
    {sdk::event::configuration,
     "truck",
     {"brand_id", "brand", "id", "name", "fuel.capacity", "fuel.warning.factor", "adblue.capacity",
      "adblue.warning.factor", "brake.air.pressure.warning", "brake.air.pressure.emergency", "oil.pressure.warning",
      "water.temperature.warning", "battery.voltage.warning", "rpm.limit", "gears.forward", "gears.reverse",
      "retarder.steps", "cabin.position", "head.position", "hook.position", "wheels.count", "wheel.position",
      "wheel.steerable", "wheel.simulated", "wheel.radius", "wheel.powered", "wheel.liftable", "differential.ratio",
      "forward.ratio", "reverse.ratio", "license.plate", "license.plate.country", "license.plate.country.id"},
     false},
    {sdk::event::configuration,
     "trailer.7",
     {"id", "cargo.accessory.id", "hook.position", "wheels.count", "wheel.position", "wheel.steerable",
      "wheel.simulated", "wheel.radius", "wheel.powered", "wheel.liftable", "body.type", "brand_id", "brand", "name",
      "chain.type", "license.plate", "license.plate.country", "license.plate.country.id"},
     false},
    {sdk::event::configuration, "job", job_names, false},
    {sdk::event::configuration, "car_job", new_job_names, true},
    {sdk::event::configuration, "bus_job", new_job_names, true},
    {sdk::event::gameplay, "job.delivered", result_names, true},
    {sdk::event::gameplay, "bus_job.cancelled", result_names, true},
    {sdk::event::gameplay, "player.fined", {"fine.offence", "fine.amount"}, false},
    {sdk::event::gameplay, "player.tollgate.paid", {"pay.amount"}, false},
    {sdk::event::gameplay, "player.use.ferry", {"pay.amount", "source.name", "target.name", "source.id", "target.id"}, false},
    {sdk::event::gameplay, "player.use.train", {"pay.amount", "source.name", "target.name", "source.id", "target.id"}, false},
};

// Boolean counts as numeric here. Vector, placement, string and unknown types return false, so a
// converting attribute that stores any of them fails the check.
bool is_numeric(sdk::ValueType type) {
  switch (type) {
    case sdk::value_type::boolean:
    case sdk::value_type::s32:
    case sdk::value_type::u32:
    case sdk::value_type::u64:
    case sdk::value_type::s64:
    case sdk::value_type::f32:
    case sdk::value_type::f64:
      return true;
    default:
      return false;
  }
}

// Each test starts the plug-in and resumes the host in SetUp, so the events the tests send are
// handled rather than dropped while paused.
class HostileAttributes : public PluginTest, public ::testing::WithParamInterface<EventAttributes> {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    start();
    host.resume();
  }

  // Sends the case's event with one extra attribute and compares the block images taken before and
  // after. It returns the changed offsets, so an empty vector means the attribute stored nothing.
  std::vector<std::size_t> stored_by(const Attribute& extra) {
    const EventAttributes& c = GetParam();
    const ExtraAttribute images = with_extra_attribute(host, c.event, c.id, extra);
    return changed_offsets(images.before, images.after);
  }
};

TEST_P(HostileAttributes, WrongTypesNullTextsAndBadIndexesStoreNothing) {
  // Types that no attribute has, a string without text, and type numbers the SDK does not know.
  const std::vector<sdk::Value> never_right = {
      raw_value(sdk::value_type::invalid), raw_value(sdk::value_type::dvector), raw_value(sdk::value_type::euler),
      raw_value(sdk::value_type::fplacement), raw_value(sdk::value_type::dplacement), string_value(nullptr),
      raw_value(sdk::value_type::last + 1), raw_value(0xFFFFFFFFU, 0xFF)};
  // Ranges from no index, through small and middle values, to one near the top of the signed
  // 32-bit range. Every never-right value is tried at each index, so a bounds check cannot hide
  // behind a type check.
  const std::uint32_t indexes[] = {sdk::no_index, 0, 13, 16, 0x7FFFFFFFU};

  // Runs 8 values × 5 indexes = 40 probes per attribute name. Each probe must leave the image
  // exactly as it was.
  for (const char* name : GetParam().names) {
    SCOPED_TRACE(name);
    for (const sdk::Value& value : never_right) {
      for (const std::uint32_t index : indexes) {
        // ASSERT stops at the first attribute that stores something. The streamed type and index
        // show which probe it was.
        ASSERT_EQ(stored_by(attr(name, value, index)), std::vector<std::size_t>{})
            << "type " << value.type << " index " << index;
      }
    }
    // Values that fit some attribute, at indexes far beyond every array: whatever a single value
    // stores, nothing may land outside the layout.
    for (const std::uint32_t index : {32U, 0x7FFFFFFFU, 0xFFFFFFFEU}) {
      // These types may legitimately be stored by some attribute. Only the position of each
      // changed byte is checked, so a stored value passes if it lies inside the block.
      for (const sdk::ValueType type : {sdk::value_type::boolean, sdk::value_type::u32, sdk::value_type::f32,
                                        sdk::value_type::u64, sdk::value_type::fvector}) {
        for (const std::size_t offset : stored_by(attr(name, raw_value(type), index))) {
          ASSERT_LT(offset, tel::layout_size);
        }
      }
      // A real text at the same huge indexes. A string attribute may store it, but not past the
      // end of the layout.
      for (const std::size_t offset : stored_by(text(name, "probe", index))) {
        ASSERT_LT(offset, tel::layout_size);
      }
    }
  }
}

// A non-converting attribute must store exactly one type. A converting one may store one text
// type, or only numbers, or nothing.
TEST_P(HostileAttributes, EachAttributeTakesOnlyItsOwnKindOfValue) {
  const EventAttributes& c = GetParam();
  for (const char* name : c.names) {
    SCOPED_TRACE(name);
    std::vector<sdk::ValueType> accepted;
    // Walks every type number from boolean to last, so the check relies on the types forming one
    // contiguous range.
    for (sdk::ValueType type = sdk::value_type::boolean; type <= sdk::value_type::last; ++type) {
      // A string probe is built with real text. A raw string value would be a string without text,
      // which the first test already shows stores nothing.
      const Attribute probe = type == sdk::value_type::string ? text(name, "probe", 0)
                                                              : attr(name, raw_value(type, 0x41), 0);
      // Any changed offset counts as acceptance, whatever the value written.
      if (!stored_by(probe).empty()) {
        accepted.push_back(type);
      }
    }
    const bool text_only = accepted == std::vector<sdk::ValueType>{sdk::value_type::string};
    // For example, accepted = {u32, f64} passes as numbers only, {string} passes as text only, and
    // {u32, string} fails.
    if (c.converting) {
      // A text, or any number.
      const bool numbers_only = std::all_of(accepted.begin(), accepted.end(), is_numeric);
      EXPECT_TRUE(text_only || numbers_only || accepted.empty()) << ::testing::PrintToString(accepted);
    } else {
      // For example, a "pay.amount" that stored both s32 and f32 would have a size of 2 and fail.
      EXPECT_EQ(accepted.size(), 1U) << ::testing::PrintToString(accepted);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Events, HostileAttributes, ::testing::ValuesIn(event_cases));

using HostileEvents = PluginTest;

TEST_F(HostileEvents, NullRecordsIdsAndListsAreHandled) {
  start();
  // A running job is needed so that the null-list "job" configuration below has something to end.
  host.start_job();
  const auto before = image();

  // No event record at all.
  host.send_event(sdk::event::frame_start, nullptr);
  host.send_event(sdk::event::configuration, nullptr);
  host.send_event(sdk::event::gameplay, nullptr);
  // Null records for all three events change no byte of the block.
  EXPECT_EQ(changed_offsets(before, image()), std::vector<std::size_t>{});

  // A null list is an empty one: here it ends the running job.
  const sdk::ConfigurationInfo no_list{"job", nullptr};
  // A "job" configuration with no attributes is read as "no job", so onJob drops back to 0.
  host.send_event(sdk::event::configuration, &no_list);
  EXPECT_EQ(block().special_b.onJob, 0);
  const sdk::GameplayEventInfo fined_no_list{"player.fined", nullptr};
  host.send_event(sdk::event::gameplay, &fined_no_list);
  // The fined flag is still set even though there is no offence or amount.
  EXPECT_EQ(block().special_b.fined, 1);

  // A null id is an unknown one.
  host.clear_log();
  // The value list ends at the default-constructed entry.
  const sdk::NamedValue list[] = {{"id", 0, 0, string_value("x")}, {}};
  const sdk::ConfigurationInfo no_id{nullptr, list};
  host.send_event(sdk::event::configuration, &no_id);
  const sdk::GameplayEventInfo gameplay_no_id{nullptr, list};
  host.send_event(sdk::event::gameplay, &gameplay_no_id);
  // Each null id produces exactly one log line, and the null id is printed as "(null)".
  ASSERT_EQ(host.log().size(), 2U);
  EXPECT_EQ(host.log()[0].text, "Something went wrong with this configuration (null)");
  EXPECT_EQ(host.log()[1].text, "[quobe] gameplay event not handled: (null)");
}

TEST_F(HostileEvents, NullIdsInASingleTrailerGame) {
  // With a game started through game("ats", 1, 0), a null id together with a null list still
  // yields one log line and nothing else.
  start(game("ats", 1, 0));
  const sdk::ConfigurationInfo no_id{nullptr, nullptr};
  host.send_event(sdk::event::configuration, &no_id);
  ASSERT_EQ(host.log().size(), 1U);
  EXPECT_EQ(host.log()[0].text, "Something went wrong with this configuration (null)");
}

TEST_F(HostileEvents, ChannelsWithoutValueOrContextAreHandled) {
  start();
  // Each registered channel is called twice: first with no value and no context, then with a value
  // of its own type but still no context.
  for (const ChannelRegistration& r : host.channels()) {
    r.callback(r.name.c_str(), r.index, nullptr, nullptr);
    const sdk::Value value = raw_value(r.type);
    r.callback(r.name.c_str(), r.index, &value, nullptr);
  }
  // sdkActive stays 1, so none of these calls tore down the active state.
  EXPECT_EQ(block().sdkActive, 1);
}

TEST_F(HostileEvents, CallbacksAfterShutdownWriteNothing) {
  start();
  // Keep the callbacks as the plug-in registered them: a game that calls them late must not
  // reach a block that is gone.
  const std::vector<EventRegistration> events = host.events();
  host.shutdown();
  const sdk::FrameStartInfo frame{0, 0, 100, 100, 100};
  const sdk::NamedValue list[] = {{"cargo", sdk::no_index, 0, string_value("Apples")}, {}};
  const sdk::ConfigurationInfo job{"job", list};
  const sdk::GameplayEventInfo delivered{"job.delivered", list};
  for (const EventRegistration& e : events) {
    // Each kind of callback gets a well-formed record of its own kind, so any missing write comes
    // from the shutdown and not from bad input. Any other kind receives null.
    const void* info = e.event == sdk::event::frame_start     ? static_cast<const void*>(&frame)
                       : e.event == sdk::event::configuration ? static_cast<const void*>(&job)
                       : e.event == sdk::event::gameplay      ? static_cast<const void*>(&delivered)
                                                              : nullptr;
    e.callback(e.event, info, e.context);
  }
  // Neither the frame start, nor the "job" configuration, nor the delivery reached the block: it
  // still reads inactive, with no job and no delivery.
  EXPECT_EQ(block().sdkActive, 0);
  EXPECT_EQ(block().special_b.onJob, 0);
  EXPECT_EQ(block().special_b.jobDelivered, 0);
}

}  // namespace
}  // namespace quobe::plugin::tests
