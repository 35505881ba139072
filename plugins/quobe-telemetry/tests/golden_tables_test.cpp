// Every channel and every attribute row, name by name, against the tables of the block's format:
// the index, the value type and the field each one writes. The fields are named here as the
// format names them, so a row that writes a neighbouring field, a swapped pair of rows, or a row
// of the wrong width fails.
#include <bit>

#include "plugin_test.hpp"

namespace quobe::plugin::tests {
namespace {

using TB = tel::TelemetryBlock;
using TR = tel::TrailerRecord;

// ---- channels ------------------------------------------------------------------------------------

enum class Indexes { none, selectors, wheels };

// One expected channel registration as the format defines it. The row order of each table is the
// order the plug-in must register in.
struct GoldenChannel {
  const char* name;
  Indexes indexes;
  sdk::ValueType type;
  std::size_t offset;  // into the block, or into the trailer record for trailer channels
};

constexpr sdk::ValueType bool_type = sdk::value_type::boolean;
constexpr sdk::ValueType s32_type = sdk::value_type::s32;
constexpr sdk::ValueType u32_type = sdk::value_type::u32;
constexpr sdk::ValueType f32_type = sdk::value_type::f32;
constexpr sdk::ValueType fvector_type = sdk::value_type::fvector;
constexpr sdk::ValueType fplacement_type = sdk::value_type::fplacement;
constexpr sdk::ValueType dplacement_type = sdk::value_type::dplacement;
// A channel with one value registers with sdk::no_index; indexed channels register once for each
// element.
constexpr Indexes one_index = Indexes::none;
constexpr Indexes wheel_index = Indexes::wheels;

// These channels come first in every game, and they are compared one by one, so a reordered or
// shifted row fails at its own position.
const GoldenChannel every_game[] = {
    {"game.time", one_index, u32_type, offsetof(TB, config_ui.gameTime)},
    {"truck.speed", one_index, f32_type, offsetof(TB, truck_f.speed)},
    {"truck.local.acceleration.linear", one_index, fvector_type, offsetof(TB, truck_fv.localAccelerationLinear)},
    {"truck.local.velocity.linear", one_index, fvector_type, offsetof(TB, truck_fv.localVelocityLinear)},
    {"truck.local.acceleration.angular", one_index, fvector_type, offsetof(TB, truck_fv.localAccelerationAngular)},
    {"truck.local.velocity.angular", one_index, fvector_type, offsetof(TB, truck_fv.localVelocityAngular)},
    {"truck.world.placement", one_index, dplacement_type, offsetof(TB, truck_dp)},
    {"truck.engine.gear", one_index, s32_type, offsetof(TB, truck_i.engineGear)},
    {"truck.displayed.gear", one_index, s32_type, offsetof(TB, truck_i.displayedGear)},
    {"truck.engine.rpm", one_index, f32_type, offsetof(TB, truck_f.engineRpm)},
    {"truck.fuel.amount", one_index, f32_type, offsetof(TB, truck_f.fuel)},
    {"truck.fuel.consumption.average", one_index, f32_type, offsetof(TB, truck_f.fuelConsumptionAverage)},
    {"truck.input.steering", one_index, f32_type, offsetof(TB, truck_f.inputSteering)},
    {"truck.input.throttle", one_index, f32_type, offsetof(TB, truck_f.inputThrottle)},
    {"truck.input.brake", one_index, f32_type, offsetof(TB, truck_f.inputBrake)},
    {"truck.input.clutch", one_index, f32_type, offsetof(TB, truck_f.inputClutch)},
    {"truck.effective.steering", one_index, f32_type, offsetof(TB, truck_f.effectiveSteering)},
    {"truck.effective.throttle", one_index, f32_type, offsetof(TB, truck_f.effectiveThrottle)},
    {"truck.effective.brake", one_index, f32_type, offsetof(TB, truck_f.effectiveBrake)},
    {"truck.effective.clutch", one_index, f32_type, offsetof(TB, truck_f.effectiveClutch)},
    {"truck.brake.retarder", one_index, u32_type, offsetof(TB, truck_ui.brakeRetarder)},
    {"truck.hshifter.slot", one_index, u32_type, offsetof(TB, truck_ui.hshifterSlot)},
    {"truck.hshifter.select", Indexes::selectors, bool_type, offsetof(TB, truck_b.hshifterSelect)},
    {"truck.wipers", one_index, bool_type, offsetof(TB, truck_b.wipers)},
    {"truck.brake.parking", one_index, bool_type, offsetof(TB, truck_b.brakeParking)},
    {"truck.brake.motor", one_index, bool_type, offsetof(TB, truck_b.brakeMotor)},
    {"truck.electric.enabled", one_index, bool_type, offsetof(TB, truck_b.electricEnabled)},
    {"truck.engine.enabled", one_index, bool_type, offsetof(TB, truck_b.engineEnabled)},
    {"truck.lblinker", one_index, bool_type, offsetof(TB, truck_b.lblinker)},
    {"truck.rblinker", one_index, bool_type, offsetof(TB, truck_b.rblinker)},
    {"truck.light.lblinker", one_index, bool_type, offsetof(TB, truck_b.lightLblinker)},
    {"truck.light.rblinker", one_index, bool_type, offsetof(TB, truck_b.lightRblinker)},
    {"truck.light.parking", one_index, bool_type, offsetof(TB, truck_b.lightParking)},
    {"truck.light.beam.low", one_index, bool_type, offsetof(TB, truck_b.lightBeamLow)},
    {"truck.light.beam.high", one_index, bool_type, offsetof(TB, truck_b.lightBeamHigh)},
    {"truck.light.aux.front", one_index, u32_type, offsetof(TB, truck_ui.lightAuxFront)},
    {"truck.light.aux.roof", one_index, u32_type, offsetof(TB, truck_ui.lightAuxRoof)},
    {"truck.light.beacon", one_index, bool_type, offsetof(TB, truck_b.lightBeacon)},
    {"truck.light.brake", one_index, bool_type, offsetof(TB, truck_b.lightBrake)},
    {"truck.light.reverse", one_index, bool_type, offsetof(TB, truck_b.lightReverse)},
    {"truck.battery.voltage.warning", one_index, bool_type, offsetof(TB, truck_b.batteryVoltageWarning)},
    {"truck.brake.air.pressure.warning", one_index, bool_type, offsetof(TB, truck_b.brakeAirPressureWarning)},
    {"truck.brake.air.pressure.emergency", one_index, bool_type, offsetof(TB, truck_b.brakeAirPressureEmergency)},
    {"truck.adblue.warning", one_index, bool_type, offsetof(TB, truck_b.adblueWarning)},
    {"truck.oil.pressure.warning", one_index, bool_type, offsetof(TB, truck_b.oilPressureWarning)},
    {"truck.water.temperature.warning", one_index, bool_type, offsetof(TB, truck_b.waterTemperatureWarning)},
    {"truck.brake.air.pressure", one_index, f32_type, offsetof(TB, truck_f.brakeAirPressure)},
    {"truck.brake.temperature", one_index, f32_type, offsetof(TB, truck_f.brakeTemperature)},
    {"truck.fuel.warning", one_index, bool_type, offsetof(TB, truck_b.fuelWarning)},
    {"truck.adblue", one_index, f32_type, offsetof(TB, truck_f.adblue)},
    {"truck.oil.pressure", one_index, f32_type, offsetof(TB, truck_f.oilPressure)},
    {"truck.oil.temperature", one_index, f32_type, offsetof(TB, truck_f.oilTemperature)},
    {"truck.water.temperature", one_index, f32_type, offsetof(TB, truck_f.waterTemperature)},
    {"truck.battery.voltage", one_index, f32_type, offsetof(TB, truck_f.batteryVoltage)},
    {"truck.dashboard.backlight", one_index, f32_type, offsetof(TB, truck_f.dashboardBacklight)},
    {"truck.wear.engine", one_index, f32_type, offsetof(TB, truck_f.wearEngine)},
    {"truck.wear.transmission", one_index, f32_type, offsetof(TB, truck_f.wearTransmission)},
    {"truck.wear.cabin", one_index, f32_type, offsetof(TB, truck_f.wearCabin)},
    {"truck.wear.chassis", one_index, f32_type, offsetof(TB, truck_f.wearChassis)},
    {"truck.wear.wheels", one_index, f32_type, offsetof(TB, truck_f.wearWheels)},
    {"truck.odometer", one_index, f32_type, offsetof(TB, truck_f.truckOdometer)},
    {"truck.cruise_control", one_index, f32_type, offsetof(TB, truck_f.cruiseControl)},
    {"truck.navigation.speed.limit", one_index, f32_type, offsetof(TB, truck_f.navigationSpeedLimit)},
    {"truck.navigation.distance", one_index, f32_type, offsetof(TB, truck_f.navigationDistance)},
    {"truck.navigation.time", one_index, f32_type, offsetof(TB, truck_f.navigationTime)},
    {"truck.fuel.range", one_index, f32_type, offsetof(TB, truck_f.fuelRange)},
    {"truck.wheel.on_ground", wheel_index, bool_type, offsetof(TB, truck_b.truckWheelOnGround)},
    {"truck.wheel.substance", wheel_index, u32_type, offsetof(TB, truck_ui.truckWheelSubstance)},
    {"truck.wheel.angular_velocity", wheel_index, f32_type, offsetof(TB, truck_f.truckWheelAngularVelocity)},
    {"truck.wheel.steering", wheel_index, f32_type, offsetof(TB, truck_f.truckWheelSteering)},
    {"truck.wheel.rotation", wheel_index, f32_type, offsetof(TB, truck_f.truckWheelRotation)},
    {"truck.wheel.suspension.deflection", wheel_index, f32_type, offsetof(TB, truck_f.truckWheelSuspensionDeflection)},
    {"truck.wheel.lift", wheel_index, f32_type, offsetof(TB, truck_f.truckWheelLift)},
    {"truck.wheel.lift.offset", wheel_index, f32_type, offsetof(TB, truck_f.truckWheelLiftOffset)},
    {"truck.cabin.offset", one_index, fplacement_type, offsetof(TB, truck_fp.cabinOffset)},
    {"truck.cabin.velocity.angular", one_index, fvector_type, offsetof(TB, truck_fv.cabinVelocityAngular)},
    {"truck.cabin.acceleration.angular", one_index, fvector_type, offsetof(TB, truck_fv.cabinAccelerationAngular)},
    {"rest.stop", one_index, s32_type, offsetof(TB, truck_i.restStop)},
    {"local.scale", one_index, f32_type, offsetof(TB, config_f.localScale)},
    {"truck.head.offset", one_index, fplacement_type, offsetof(TB, truck_fp.headOffset)},
};

// The suffix is joined to "trailer" for the single-trailer games or to "trailer.N" for the
// numbered ones, and the offset is taken within one TrailerRecord.
struct GoldenTrailerChannel {
  GoldenChannel channel;  // the name is the suffix
  bool single_trailer;    // also in the games with one trailer
};

const GoldenTrailerChannel golden_trailer[] = {
    {{".connected", one_index, bool_type, offsetof(TR, connected)}, true},
    {{".cargo.damage", one_index, f32_type, offsetof(TR, cargoDamage)}, false},
    {{".world.placement", one_index, dplacement_type, offsetof(TR, worldPlacement)}, true},
    {{".velocity.linear", one_index, fvector_type, offsetof(TR, velocityLinear)}, true},
    {{".velocity.angular", one_index, fvector_type, offsetof(TR, velocityAngular)}, true},
    {{".acceleration.linear", one_index, fvector_type, offsetof(TR, accelerationLinear)}, true},
    {{".acceleration.angular", one_index, fvector_type, offsetof(TR, accelerationAngular)}, true},
    {{".wear.chassis", one_index, f32_type, offsetof(TR, wearChassis)}, true},
    {{".wear.wheels", one_index, f32_type, offsetof(TR, wearWheels)}, false},
    {{".wheel.suspension.deflection", wheel_index, f32_type, offsetof(TR, wheelSuspensionDeflection)}, true},
    {{".wheel.on_ground", wheel_index, bool_type, offsetof(TR, wheelOnGround)}, true},
    {{".wheel.substance", wheel_index, u32_type, offsetof(TR, wheelSubstance)}, true},
    {{".wheel.angular_velocity", wheel_index, f32_type, offsetof(TR, wheelAngularVelocity)}, true},
    {{".wheel.steering", wheel_index, f32_type, offsetof(TR, wheelSteering)}, true},
    {{".wheel.rotation", wheel_index, f32_type, offsetof(TR, wheelRotation)}, true},
    {{".wheel.lift", wheel_index, f32_type, offsetof(TR, wheelLift)}, false},
    {{".wheel.lift.offset", wheel_index, f32_type, offsetof(TR, wheelLiftOffset)}, false},
};

// Registered only in games whose case sets truck_flags, after all the trailer channels.
const GoldenChannel golden_truck_flags[] = {
    {"truck.hazard.warning", one_index, bool_type, offsetof(TB, truck_b.hazardWarning)},
    {"truck.differential_lock", one_index, bool_type, offsetof(TB, truck_b.differentialLock)},
    {"truck.lift_axle", one_index, bool_type, offsetof(TB, truck_b.liftAxle)},
    {"truck.lift_axle.indicator", one_index, bool_type, offsetof(TB, truck_b.liftAxleIndicator)},
    {"truck.trailer.lift_axle", one_index, bool_type, offsetof(TB, truck_b.trailerLiftAxle)},
    {"truck.trailer.lift_axle.indicator", one_index, bool_type, offsetof(TB, truck_b.trailerLiftAxleIndicator)},
};

// One registration as the host saw it. The offset is signed and measured from the block's start,
// and the defaulted == compares all four fields.
struct Registered {
  std::string name;
  std::uint32_t index;
  sdk::ValueType type;
  std::ptrdiff_t offset;

  bool operator==(const Registered&) const = default;
};

void PrintTo(const Registered& r, std::ostream* out) {
  *out << r.name << "[" << r.index << "] type " << r.type << " at " << r.offset;
}

// The element step of an indexed field: bool arrays use one byte per element, and every other
// indexed type here (u32, s32, f32) uses four.
std::size_t stride(sdk::ValueType type) { return type == bool_type ? 1 : 4; }

// A channel with no index gives a single row at base + offset. Selectors give 2 rows and wheels
// give tel::written_wheels rows, element i at base + offset + i·stride, so wheel 3 of an f32
// channel sits 12 bytes in.
void expect_channel(std::vector<Registered>& out, const std::string& name, const GoldenChannel& c, std::size_t base) {
  const std::uint32_t count = c.indexes == Indexes::selectors ? 2 : tel::written_wheels;
  if (c.indexes == Indexes::none) {
    out.push_back({name, sdk::no_index, c.type, static_cast<std::ptrdiff_t>(base + c.offset)});
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    out.push_back({name, i, c.type, static_cast<std::ptrdiff_t>(base + c.offset + i * stride(c.type))});
  }
}

// A trailer's channels: the single values, then wheel by wheel the per-wheel ones.
void expect_trailer(std::vector<Registered>& out, const std::string& prefix, std::size_t record, bool single) {
  // The record's first byte in the block: trailer n starts n·sizeof(TrailerRecord) bytes after the
  // trailers array.
  const std::size_t base = offsetof(TB, trailers) + record * sizeof(TR);
  for (const GoldenTrailerChannel& t : golden_trailer) {
    // A single-trailer game skips every row marked false; the numbered trailers register them all.
    if (t.channel.indexes == Indexes::none && (t.single_trailer || !single)) {
      expect_channel(out, prefix + t.channel.name, t.channel, base);
    }
  }
  // The per-wheel channels go wheel by wheel, with all channels for wheel 0 before any for wheel
  // 1. This is unlike expect_channel, which gives all wheels of one channel before the next.
  for (std::uint32_t wheel = 0; wheel < tel::written_wheels; ++wheel) {
    for (const GoldenTrailerChannel& t : golden_trailer) {
      if (t.channel.indexes == Indexes::wheels && (t.single_trailer || !single)) {
        out.push_back({prefix + t.channel.name, wheel, t.channel.type,
                       static_cast<std::ptrdiff_t>(base + t.channel.offset + wheel * stride(t.channel.type))});
      }
    }
  }
}

// The game id and minor version go to game(); the four flags name the channel groups that game
// registers.
struct ChannelSetCase {
  const char* game_id;
  std::uint32_t minor;
  bool single_trailer;
  bool numbered_trailers;
  bool truck_flags;
  bool wear_body;
};

// Names an instance after its game and version, such as eut2_1_18.
void PrintTo(const ChannelSetCase& c, std::ostream* out) { *out << c.game_id << "_1_" << c.minor; }

// Builds the expected list in registration order: the every-game channels, then the single trailer
// or job.cargo.damage with the numbered trailers, then the truck flags, then the multiplayer
// offset and each trailer's wear.body.
std::vector<Registered> expected_channels(const ChannelSetCase& c) {
  std::vector<Registered> out;
  for (const GoldenChannel& g : every_game) {
    expect_channel(out, g.name, g, 0);
  }
  if (c.single_trailer) {
    expect_trailer(out, "trailer", 0, true);
  }
  if (c.numbered_trailers) {
    // job.cargo.damage lives in the block's job fields rather than in a trailer record, so its
    // base is 0.
    expect_channel(out, "job.cargo.damage", {"", one_index, f32_type, offsetof(TB, job_f.cargoDamage)}, 0);
    for (std::size_t n = 0; n < tel::trailer_count; ++n) {
      expect_trailer(out, "trailer." + std::to_string(n), n, false);
    }
  }
  if (c.truck_flags) {
    for (const GoldenChannel& g : golden_truck_flags) {
      expect_channel(out, g.name, g, 0);
    }
  }
  if (c.wear_body) {
    expect_channel(out, "multiplayer.time.offset", {"", one_index, s32_type, offsetof(TB, multiplayerTimeOffset)}, 0);
    for (std::size_t n = 0; n < tel::trailer_count; ++n) {
      // Each wear.body is measured from trailer n's record, and all of them follow
      // multiplayer.time.offset rather than sitting with that trailer's other channels.
      expect_channel(out, "trailer." + std::to_string(n) + ".wear.body", {"", one_index, f32_type, offsetof(TR, wearBody)},
                     offsetof(TB, trailers) + n * sizeof(TR));
    }
  }
  return out;
}

class GoldenChannels : public PluginTest, public ::testing::WithParamInterface<ChannelSetCase> {};

TEST_P(GoldenChannels, EveryChannelInOrderWithItsIndexTypeAndField) {
  const ChannelSetCase& c = GetParam();
  start(game(c.game_id, 1, c.minor));

  // The plug-in maps the block at an address of its own: "game.time" is the first channel and
  // sits at offset 64, so a wrong first row shows as every row being off.
  const auto* base = static_cast<const unsigned char*>(host.channels().at(0).context) - 64;
  std::vector<Registered> registered;
  for (const ChannelRegistration& r : host.channels()) {
    // Every registration must ask for no_value, checked for each channel by name.
    EXPECT_EQ(r.flags, sdk::channel_flags::no_value) << r.name;
    // Each context is turned back into an offset from the block's start; the signed difference
    // makes a context before the block show as negative instead of wrapping.
    registered.push_back({r.name, r.index, r.type, static_cast<const unsigned char*>(r.context) - base});
  }
  const std::vector<Registered> expected = expected_channels(c);
  // Stops before the index loop when the counts differ, so expected[i] and registered[i] are never
  // read past either end.
  ASSERT_EQ(registered.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(registered[i], expected[i]) << "registration " << i;
  }
}

// The eut2 1.18 case covers numbered trailers, truck flags and wear.body; the ats 1.0 case covers
// the single trailer and none of the later groups.
INSTANTIATE_TEST_SUITE_P(Games, GoldenChannels,
                         ::testing::Values(ChannelSetCase{"eut2", 18, false, true, true, true},
                                           ChannelSetCase{"ats", 0, true, false, false, false}));

// ---- attributes --------------------------------------------------------------------------------

// How a row stores its value, and so what the test sends and expects.
enum class Kind {
  text,        // a string, copied into at most the row's width
  terminated,  // a string, cleared and copied terminated into its width
  flag,        // a bool
  u32,
  s32,
  u64,
  s64,
  f32,
  fvector,
  split,       // an fvector into three arrays
  number_u32,  // any number, converted to the field's type
  number_u64,
  number_s32,
  number_s64,
  number_f32,
  // A number_ row takes a value of any numeric type and converts it to its field; number_flag
  // stores 1 for any non-zero number, as with 0.5 in the result tests.
  number_flag,
};

// One attribute row. id is the configuration or gameplay id it arrives under, and index is the
// element it goes to, or single_index. width is used only by the text kinds.
struct GoldenAttribute {
  sdk::Event event;
  const char* id;
  const char* name;
  std::uint32_t index;
  Kind kind;
  std::size_t offset;  // of the element written; of x for a split row
  std::size_t width = 0;  // of a text
  std::size_t y = 0;      // split rows: the elements of y and z
  std::size_t z = 0;
};

constexpr sdk::Event config_event = sdk::event::configuration;
constexpr sdk::Event gameplay_event = sdk::event::gameplay;
constexpr std::uint32_t single_index = sdk::no_index;

// Trailer 7's record, where the configuration "trailer.7" goes.
constexpr std::size_t trailer7(std::size_t offset) { return offsetof(TB, trailers) + 7 * sizeof(TR) + offset; }

// Rows are sent one at a time in this order. An indexed row's offset is the field plus
// index·element size, e.g. substance 24 at 24·64, so only the indexed element may change. The car
// and bus rows expect a terminated copy, so 64 bytes hold 63 'q's and a 0, and their market field
// is 32 bytes where the cargo job's is 20.
const std::vector<GoldenAttribute> golden_attributes = {
    // substances, controls, hshifter
    {config_event, "substances", "id", 24, Kind::text, offsetof(TB, substances) + 24 * 64, 64},
    {config_event, "controls", "shifter.type", single_index, Kind::text, offsetof(TB, config_s.shifterType), 16},
    {config_event, "hshifter", "selector.count", single_index, Kind::u32, offsetof(TB, config_ui.selectorCount)},
    {config_event, "hshifter", "slot.gear", 31, Kind::s32, offsetof(TB, truck_i.slotGear) + 31 * 4},
    {config_event, "hshifter", "slot.handle.position", 31, Kind::u32, offsetof(TB, truck_ui.slotHandlePosition) + 31 * 4},
    {config_event, "hshifter", "slot.selectors", 31, Kind::u32, offsetof(TB, truck_ui.slotSelectors) + 31 * 4},
    // truck
    {config_event, "truck", "brand_id", single_index, Kind::text, offsetof(TB, config_s.truckBrandId), 64},
    {config_event, "truck", "brand", single_index, Kind::text, offsetof(TB, config_s.truckBrand), 64},
    {config_event, "truck", "id", single_index, Kind::text, offsetof(TB, config_s.truckId), 64},
    {config_event, "truck", "name", single_index, Kind::text, offsetof(TB, config_s.truckName), 64},
    {config_event, "truck", "fuel.capacity", single_index, Kind::f32, offsetof(TB, config_f.fuelCapacity)},
    {config_event, "truck", "fuel.warning.factor", single_index, Kind::f32, offsetof(TB, config_f.fuelWarningFactor)},
    {config_event, "truck", "adblue.capacity", single_index, Kind::f32, offsetof(TB, config_f.adblueCapacity)},
    {config_event, "truck", "adblue.warning.factor", single_index, Kind::f32, offsetof(TB, config_f.adblueWarningFactor)},
    {config_event, "truck", "brake.air.pressure.warning", single_index, Kind::f32, offsetof(TB, config_f.brakeAirPressureWarning)},
    {config_event, "truck", "brake.air.pressure.emergency", single_index, Kind::f32,
     offsetof(TB, config_f.brakeAirPressureEmergency)},
    {config_event, "truck", "oil.pressure.warning", single_index, Kind::f32, offsetof(TB, config_f.oilPressureWarning)},
    {config_event, "truck", "water.temperature.warning", single_index, Kind::f32, offsetof(TB, config_f.waterTemperatureWarning)},
    {config_event, "truck", "battery.voltage.warning", single_index, Kind::f32, offsetof(TB, config_f.batteryVoltageWarning)},
    {config_event, "truck", "rpm.limit", single_index, Kind::f32, offsetof(TB, config_f.rpmLimit)},
    {config_event, "truck", "gears.forward", single_index, Kind::u32, offsetof(TB, config_ui.gearsForward)},
    {config_event, "truck", "gears.reverse", single_index, Kind::u32, offsetof(TB, config_ui.gearsReverse)},
    {config_event, "truck", "retarder.steps", single_index, Kind::u32, offsetof(TB, config_ui.retarderSteps)},
    {config_event, "truck", "cabin.position", single_index, Kind::fvector, offsetof(TB, truck_fv.cabinPosition)},
    {config_event, "truck", "head.position", single_index, Kind::fvector, offsetof(TB, truck_fv.headPosition)},
    {config_event, "truck", "hook.position", single_index, Kind::fvector, offsetof(TB, truck_fv.hookPosition)},
    {config_event, "truck", "wheels.count", single_index, Kind::u32, offsetof(TB, config_ui.truckWheelsCount)},
    {config_event, "truck", "wheel.position", 13, Kind::split, offsetof(TB, truck_fv.truckWheelPositionX) + 13 * 4, 0,
     offsetof(TB, truck_fv.truckWheelPositionY) + 13 * 4, offsetof(TB, truck_fv.truckWheelPositionZ) + 13 * 4},
    {config_event, "truck", "wheel.steerable", 13, Kind::flag, offsetof(TB, config_b.truckWheelSteerable) + 13},
    {config_event, "truck", "wheel.simulated", 13, Kind::flag, offsetof(TB, config_b.truckWheelSimulated) + 13},
    {config_event, "truck", "wheel.radius", 13, Kind::f32, offsetof(TB, config_f.truckWheelRadius) + 13 * 4},
    {config_event, "truck", "wheel.powered", 13, Kind::flag, offsetof(TB, config_b.truckWheelPowered) + 13},
    {config_event, "truck", "wheel.liftable", 13, Kind::flag, offsetof(TB, config_b.truckWheelLiftable) + 13},
    {config_event, "truck", "differential.ratio", single_index, Kind::f32, offsetof(TB, config_f.differentialRatio)},
    {config_event, "truck", "forward.ratio", 23, Kind::f32, offsetof(TB, config_f.forwardRatio) + 23 * 4},
    {config_event, "truck", "reverse.ratio", 7, Kind::f32, offsetof(TB, config_f.reverseRatio) + 7 * 4},
    {config_event, "truck", "license.plate", single_index, Kind::text, offsetof(TB, config_s.truckLicensePlate), 64},
    {config_event, "truck", "license.plate.country", single_index, Kind::text, offsetof(TB, config_s.truckLicensePlateCountry), 64},
    {config_event, "truck", "license.plate.country.id", single_index, Kind::text,
     offsetof(TB, config_s.truckLicensePlateCountryId), 64},
    // trailer
    {config_event, "trailer.7", "id", single_index, Kind::text, trailer7(offsetof(TR, id)), 64},
    {config_event, "trailer.7", "cargo.accessory.id", single_index, Kind::text, trailer7(offsetof(TR, cargoAccessoryId)), 64},
    {config_event, "trailer.7", "hook.position", single_index, Kind::fvector, trailer7(offsetof(TR, hookPosition))},
    {config_event, "trailer.7", "wheels.count", single_index, Kind::u32, trailer7(offsetof(TR, wheelsCount))},
    {config_event, "trailer.7", "wheel.position", 13, Kind::split, trailer7(offsetof(TR, wheelPositionX) + 13 * 4), 0,
     trailer7(offsetof(TR, wheelPositionY) + 13 * 4), trailer7(offsetof(TR, wheelPositionZ) + 13 * 4)},
    {config_event, "trailer.7", "wheel.steerable", 13, Kind::flag, trailer7(offsetof(TR, wheelSteerable) + 13)},
    {config_event, "trailer.7", "wheel.simulated", 13, Kind::flag, trailer7(offsetof(TR, wheelSimulated) + 13)},
    {config_event, "trailer.7", "wheel.radius", 13, Kind::f32, trailer7(offsetof(TR, wheelRadius) + 13 * 4)},
    {config_event, "trailer.7", "wheel.powered", 13, Kind::flag, trailer7(offsetof(TR, wheelPowered) + 13)},
    {config_event, "trailer.7", "wheel.liftable", 13, Kind::flag, trailer7(offsetof(TR, wheelLiftable) + 13)},
    {config_event, "trailer.7", "body.type", single_index, Kind::text, trailer7(offsetof(TR, bodyType)), 64},
    {config_event, "trailer.7", "brand_id", single_index, Kind::text, trailer7(offsetof(TR, brandId)), 64},
    {config_event, "trailer.7", "brand", single_index, Kind::text, trailer7(offsetof(TR, brand)), 64},
    {config_event, "trailer.7", "name", single_index, Kind::text, trailer7(offsetof(TR, name)), 64},
    {config_event, "trailer.7", "chain.type", single_index, Kind::text, trailer7(offsetof(TR, chainType)), 64},
    {config_event, "trailer.7", "license.plate", single_index, Kind::text, trailer7(offsetof(TR, licensePlate)), 64},
    {config_event, "trailer.7", "license.plate.country", single_index, Kind::text, trailer7(offsetof(TR, licensePlateCountry)), 64},
    {config_event, "trailer.7", "license.plate.country.id", single_index, Kind::text,
     trailer7(offsetof(TR, licensePlateCountryId)), 64},
    // job
    {config_event, "job", "cargo.id", single_index, Kind::text, offsetof(TB, config_s.cargoId), 64},
    {config_event, "job", "cargo", single_index, Kind::text, offsetof(TB, config_s.cargo), 64},
    {config_event, "job", "cargo.mass", single_index, Kind::f32, offsetof(TB, config_f.cargoMass)},
    {config_event, "job", "destination.city.id", single_index, Kind::text, offsetof(TB, config_s.cityDstId), 64},
    {config_event, "job", "destination.city", single_index, Kind::text, offsetof(TB, config_s.cityDst), 64},
    {config_event, "job", "source.city.id", single_index, Kind::text, offsetof(TB, config_s.citySrcId), 64},
    {config_event, "job", "source.city", single_index, Kind::text, offsetof(TB, config_s.citySrc), 64},
    {config_event, "job", "destination.company.id", single_index, Kind::text, offsetof(TB, config_s.compDstId), 64},
    {config_event, "job", "destination.company", single_index, Kind::text, offsetof(TB, config_s.compDst), 64},
    {config_event, "job", "source.company.id", single_index, Kind::text, offsetof(TB, config_s.compSrcId), 64},
    {config_event, "job", "source.company", single_index, Kind::text, offsetof(TB, config_s.compSrc), 64},
    {config_event, "job", "income", single_index, Kind::u64, offsetof(TB, config_ull.jobIncome)},
    {config_event, "job", "delivery.time", single_index, Kind::u32, offsetof(TB, config_ui.deliveryTime)},
    {config_event, "job", "cargo.loaded", single_index, Kind::flag, offsetof(TB, config_b.isCargoLoaded)},
    {config_event, "job", "job.market", single_index, Kind::text, offsetof(TB, config_s.jobMarket), 20},
    {config_event, "job", "is.special.job", single_index, Kind::flag, offsetof(TB, config_b.isSpecialJob)},
    {config_event, "job", "cargo.unit.count", single_index, Kind::u32, offsetof(TB, config_ui.cargoUnitCount)},
    {config_event, "job", "cargo.unit.mass", single_index, Kind::f32, offsetof(TB, config_f.cargoUnitMass)},
    {config_event, "job", "planned_distance.km", single_index, Kind::u32, offsetof(TB, config_ui.plannedDistanceKm)},
    // car and bus jobs
    {config_event, "car_job", "cargo.id", single_index, Kind::terminated, offsetof(TB, config_s.cargoId), 64},
    {config_event, "car_job", "cargo", single_index, Kind::terminated, offsetof(TB, config_s.cargo), 64},
    {config_event, "car_job", "destination.city.id", single_index, Kind::terminated, offsetof(TB, config_s.cityDstId), 64},
    {config_event, "car_job", "destination.city", single_index, Kind::terminated, offsetof(TB, config_s.cityDst), 64},
    {config_event, "car_job", "source.city.id", single_index, Kind::terminated, offsetof(TB, config_s.citySrcId), 64},
    {config_event, "car_job", "source.city", single_index, Kind::terminated, offsetof(TB, config_s.citySrc), 64},
    {config_event, "car_job", "destination.company.id", single_index, Kind::terminated, offsetof(TB, config_s.compDstId), 64},
    {config_event, "car_job", "destination.company", single_index, Kind::terminated, offsetof(TB, config_s.compDst), 64},
    {config_event, "car_job", "source.company.id", single_index, Kind::terminated, offsetof(TB, config_s.compSrcId), 64},
    {config_event, "car_job", "source.company", single_index, Kind::terminated, offsetof(TB, config_s.compSrc), 64},
    {config_event, "car_job", "car_job.market", single_index, Kind::terminated, offsetof(TB, config_s.jobMarket), 32},
    {config_event, "bus_job", "bus_job.market", single_index, Kind::terminated, offsetof(TB, config_s.jobMarket), 32},
    {config_event, "car_job", "job.market", single_index, Kind::terminated, offsetof(TB, config_s.jobMarket), 32},
    {config_event, "car_job", "income", single_index, Kind::number_u64, offsetof(TB, config_ull.jobIncome)},
    {config_event, "car_job", "delivery.time", single_index, Kind::number_u32, offsetof(TB, config_ui.deliveryTime)},
    {config_event, "bus_job", "planned_distance.km", single_index, Kind::number_u32, offsetof(TB, config_ui.plannedDistanceKm)},
    {config_event, "car_job", "cargo.unit.count", single_index, Kind::number_u32, offsetof(TB, config_ui.cargoUnitCount)},
    {config_event, "car_job", "cargo.mass", single_index, Kind::number_f32, offsetof(TB, config_f.cargoMass)},
    {config_event, "bus_job", "bus.stages.count", single_index, Kind::number_u32, offsetof(TB, quobe.busStageCount)},
    {config_event, "bus_job", "bus.stages.current", single_index, Kind::number_u32, offsetof(TB, quobe.busStageCurrent)},
    // results of a delivered or cancelled job
    {gameplay_event, "job.delivered", "revenue", single_index, Kind::number_s64, offsetof(TB, gameplay_ll.jobDeliveredRevenue)},
    {gameplay_event, "job.delivered", "earned.xp", single_index, Kind::number_s32, offsetof(TB, gameplay_i.jobDeliveredEarnedXp)},
    {gameplay_event, "job.delivered", "cargo.damage", single_index, Kind::number_f32,
     offsetof(TB, gameplay_f.jobDeliveredCargoDamage)},
    {gameplay_event, "job.delivered", "distance.km", single_index, Kind::number_f32,
     offsetof(TB, gameplay_f.jobDeliveredDistanceKm)},
    {gameplay_event, "job.delivered", "delivery.time", single_index, Kind::number_u32,
     offsetof(TB, gameplay_ui.jobDeliveredDeliveryTime)},
    {gameplay_event, "job.delivered", "auto.park.used", single_index, Kind::number_flag,
     offsetof(TB, gameplay_b.jobDeliveredAutoParkUsed)},
    {gameplay_event, "job.delivered", "auto.load.used", single_index, Kind::number_flag,
     offsetof(TB, gameplay_b.jobDeliveredAutoLoadUsed)},
    {gameplay_event, "job.cancelled", "cancel.penalty", single_index, Kind::number_s64,
     offsetof(TB, gameplay_ll.jobCancelledPenalty)},
    {gameplay_event, "bus_job.completed", "passenger.satisfaction", single_index, Kind::number_f32,
     offsetof(TB, quobe.deliveredPassengerSatisfaction)},
    {gameplay_event, "bus_job.cancelled", "vehicle.damage", single_index, Kind::number_f32,
     offsetof(TB, quobe.deliveredVehicleDamage)},
    // fines, tolls, ferries and trains
    {gameplay_event, "player.fined", "fine.offence", single_index, Kind::text, offsetof(TB, gameplay_s.fineOffence), 32},
    {gameplay_event, "player.fined", "fine.amount", single_index, Kind::s64, offsetof(TB, gameplay_ll.fineAmount)},
    {gameplay_event, "player.tollgate.paid", "pay.amount", single_index, Kind::s64, offsetof(TB, gameplay_ll.tollgatePayAmount)},
    {gameplay_event, "player.use.ferry", "pay.amount", single_index, Kind::s64, offsetof(TB, gameplay_ll.ferryPayAmount)},
    {gameplay_event, "player.use.ferry", "source.name", single_index, Kind::text, offsetof(TB, gameplay_s.ferrySourceName), 64},
    {gameplay_event, "player.use.ferry", "target.name", single_index, Kind::text, offsetof(TB, gameplay_s.ferryTargetName), 64},
    {gameplay_event, "player.use.ferry", "source.id", single_index, Kind::text, offsetof(TB, gameplay_s.ferrySourceId), 64},
    {gameplay_event, "player.use.ferry", "target.id", single_index, Kind::text, offsetof(TB, gameplay_s.ferryTargetId), 64},
    {gameplay_event, "player.use.train", "pay.amount", single_index, Kind::s64, offsetof(TB, gameplay_ll.trainPayAmount)},
    {gameplay_event, "player.use.train", "source.name", single_index, Kind::text, offsetof(TB, gameplay_s.trainSourceName), 64},
    {gameplay_event, "player.use.train", "target.name", single_index, Kind::text, offsetof(TB, gameplay_s.trainTargetName), 64},
    {gameplay_event, "player.use.train", "source.id", single_index, Kind::text, offsetof(TB, gameplay_s.trainSourceId), 64},
    {gameplay_event, "player.use.train", "target.id", single_index, Kind::text, offsetof(TB, gameplay_s.trainTargetId), 64},
};

// Probe values: every byte of a number is not zero, so that all of its bytes show.
constexpr std::uint32_t u32_probe = 0x41424344U;
// Negative, so the stored bytes also show that the sign was kept.
constexpr std::int32_t s32_probe = -0x41424344;
constexpr std::uint64_t u64_probe = 0x4142434445464748ULL;
constexpr std::int64_t s64_probe = -0x0102030405060708LL;
// Reinterprets the u32 probe's bits as a float, so the f32 probe has the same non-zero bytes.
constexpr float f32_probe = std::bit_cast<float>(0x41424344U);
// 100 characters is longer than any width in the table (64 at most), so a row that copies past its
// field shows as extra changed bytes.
const std::string text_probe(100, 'q');
constexpr double number_probe = 12.75;  // small enough for a bus stage count

// Builds the attribute a row is sent with. Every number_ kind gets the f64 probe, so the row must
// convert instead of storing the value's own type.
Attribute probe_of(const GoldenAttribute& a) {
  switch (a.kind) {
    case Kind::text:
    case Kind::terminated:
      return text(a.name, text_probe, a.index);
    case Kind::flag:
      return attr(a.name, bool_value(true), a.index);
    case Kind::u32:
      return attr(a.name, u32_value(u32_probe), a.index);
    case Kind::s32:
      return attr(a.name, s32_value(s32_probe), a.index);
    case Kind::u64:
      return attr(a.name, u64_value(u64_probe), a.index);
    case Kind::s64:
      return attr(a.name, s64_value(s64_probe), a.index);
    case Kind::f32:
      return attr(a.name, f32_value(f32_probe), a.index);
    case Kind::fvector:
    case Kind::split:
      return attr(a.name, fvector_value(1.5F, -2.5F, 3.25F), a.index);
    default:
      return attr(a.name, f64_value(number_probe), a.index);
  }
}

// The block before the attribute, with what the attribute should store written into it.
std::vector<unsigned char> with_stored(std::vector<unsigned char> image, const GoldenAttribute& a) {
  // Writes only the bytes the row should change; any other byte that differs from the after-image
  // is a stray or wrongly sized write.
  switch (a.kind) {
    case Kind::text:
      // The probe is longer than the field, so a text row fills its whole width with 'q' and
      // leaves no terminator.
      std::memset(image.data() + a.offset, 'q', a.width);
      break;
    case Kind::terminated:
      // A terminated row clears its field, so it keeps width − 1 'q's and puts a 0 in the last
      // byte.
      std::memset(image.data() + a.offset, 'q', a.width - 1);
      image[a.offset + a.width - 1] = 0;
      break;
    case Kind::flag:
    case Kind::number_flag:
      // Both flag kinds store a single byte of 1: a true bool, or the non-zero 12.75 for
      // number_flag.
      image[a.offset] = 1;
      break;
    case Kind::u32:
      write_at(image, a.offset, u32_probe);
      break;
    case Kind::s32:
      write_at(image, a.offset, s32_probe);
      break;
    case Kind::u64:
      write_at(image, a.offset, u64_probe);
      break;
    case Kind::s64:
      write_at(image, a.offset, s64_probe);
      break;
    case Kind::f32:
      write_at(image, a.offset, f32_probe);
      break;
    case Kind::fvector:
      write_at(image, a.offset, 1.5F);
      write_at(image, a.offset + 4, -2.5F);
      write_at(image, a.offset + 8, 3.25F);
      break;
    case Kind::split:
      write_at(image, a.offset, 1.5F);
      write_at(image, a.y, -2.5F);
      write_at(image, a.z, 3.25F);
      break;
    case Kind::number_u32:
      // 12.75 converted to an integer field is truncated to 12, whatever the field's width or
      // sign.
      write_at<std::uint32_t>(image, a.offset, 12);
      break;
    case Kind::number_u64:
      write_at<std::uint64_t>(image, a.offset, 12);
      break;
    case Kind::number_s32:
      write_at<std::int32_t>(image, a.offset, 12);
      break;
    case Kind::number_s64:
      write_at<std::int64_t>(image, a.offset, 12);
      break;
    case Kind::number_f32:
      // A float field keeps the probe's 12.75 exactly.
      write_at(image, a.offset, static_cast<float>(number_probe));
      break;
  }
  return image;
}

class GoldenAttributes : public PluginTest {};

// The plug-in is started and resumed once, and all rows then go through the same session, so each
// row's before-image includes the writes of the rows sent before it.
TEST_F(GoldenAttributes, EveryRowStoresItsValueIntoItsFieldAndNothingElse) {
  start();
  host.resume();
  for (const GoldenAttribute& a : golden_attributes) {
    SCOPED_TRACE(::testing::Message() << a.id << " " << a.name << "[" << a.index << "]");
    const ExtraAttribute images = with_extra_attribute(host, a.event, a.id, probe_of(a));
    // Stops at the first row that writes nothing and reports it plainly, instead of listing every
    // byte that with_stored expected.
    ASSERT_NE(changed_offsets(images.before, images.after), std::vector<std::size_t>{}) << "nothing stored";
    // An empty difference means the row wrote exactly its expected bytes: the right field, value
    // and width, and nothing else.
    EXPECT_EQ(changed_offsets(with_stored(images.before, a), images.after), std::vector<std::size_t>{});
  }
  // The streamed message is built only when the log is not empty, so front() is never called on an
  // empty log.
  EXPECT_TRUE(host.log().empty()) << host.log().front().text;
}

}  // namespace
}  // namespace quobe::plugin::tests
