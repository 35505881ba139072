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

struct GoldenChannel {
  const char* name;
  Indexes indexes;
  sdk::ValueType type;
  std::size_t offset;  // into the block, or into the trailer record for trailer channels
};

constexpr sdk::ValueType kBool = sdk::value_type::boolean;
constexpr sdk::ValueType kS32 = sdk::value_type::s32;
constexpr sdk::ValueType kU32 = sdk::value_type::u32;
constexpr sdk::ValueType kF32 = sdk::value_type::f32;
constexpr sdk::ValueType kFvector = sdk::value_type::fvector;
constexpr sdk::ValueType kFplacement = sdk::value_type::fplacement;
constexpr sdk::ValueType kDplacement = sdk::value_type::dplacement;
constexpr Indexes kOne = Indexes::none;
constexpr Indexes kWheel = Indexes::wheels;

const GoldenChannel kEveryGame[] = {
    {"game.time", kOne, kU32, offsetof(TB, config_ui.gameTime)},
    {"truck.speed", kOne, kF32, offsetof(TB, truck_f.speed)},
    {"truck.local.acceleration.linear", kOne, kFvector, offsetof(TB, truck_fv.localAccelerationLinear)},
    {"truck.local.velocity.linear", kOne, kFvector, offsetof(TB, truck_fv.localVelocityLinear)},
    {"truck.local.acceleration.angular", kOne, kFvector, offsetof(TB, truck_fv.localAccelerationAngular)},
    {"truck.local.velocity.angular", kOne, kFvector, offsetof(TB, truck_fv.localVelocityAngular)},
    {"truck.world.placement", kOne, kDplacement, offsetof(TB, truck_dp)},
    {"truck.engine.gear", kOne, kS32, offsetof(TB, truck_i.engineGear)},
    {"truck.displayed.gear", kOne, kS32, offsetof(TB, truck_i.displayedGear)},
    {"truck.engine.rpm", kOne, kF32, offsetof(TB, truck_f.engineRpm)},
    {"truck.fuel.amount", kOne, kF32, offsetof(TB, truck_f.fuel)},
    {"truck.fuel.consumption.average", kOne, kF32, offsetof(TB, truck_f.fuelConsumptionAverage)},
    {"truck.input.steering", kOne, kF32, offsetof(TB, truck_f.inputSteering)},
    {"truck.input.throttle", kOne, kF32, offsetof(TB, truck_f.inputThrottle)},
    {"truck.input.brake", kOne, kF32, offsetof(TB, truck_f.inputBrake)},
    {"truck.input.clutch", kOne, kF32, offsetof(TB, truck_f.inputClutch)},
    {"truck.effective.steering", kOne, kF32, offsetof(TB, truck_f.effectiveSteering)},
    {"truck.effective.throttle", kOne, kF32, offsetof(TB, truck_f.effectiveThrottle)},
    {"truck.effective.brake", kOne, kF32, offsetof(TB, truck_f.effectiveBrake)},
    {"truck.effective.clutch", kOne, kF32, offsetof(TB, truck_f.effectiveClutch)},
    {"truck.brake.retarder", kOne, kU32, offsetof(TB, truck_ui.brakeRetarder)},
    {"truck.hshifter.slot", kOne, kU32, offsetof(TB, truck_ui.hshifterSlot)},
    {"truck.hshifter.select", Indexes::selectors, kBool, offsetof(TB, truck_b.hshifterSelect)},
    {"truck.wipers", kOne, kBool, offsetof(TB, truck_b.wipers)},
    {"truck.brake.parking", kOne, kBool, offsetof(TB, truck_b.brakeParking)},
    {"truck.brake.motor", kOne, kBool, offsetof(TB, truck_b.brakeMotor)},
    {"truck.electric.enabled", kOne, kBool, offsetof(TB, truck_b.electricEnabled)},
    {"truck.engine.enabled", kOne, kBool, offsetof(TB, truck_b.engineEnabled)},
    {"truck.lblinker", kOne, kBool, offsetof(TB, truck_b.lblinker)},
    {"truck.rblinker", kOne, kBool, offsetof(TB, truck_b.rblinker)},
    {"truck.light.lblinker", kOne, kBool, offsetof(TB, truck_b.lightLblinker)},
    {"truck.light.rblinker", kOne, kBool, offsetof(TB, truck_b.lightRblinker)},
    {"truck.light.parking", kOne, kBool, offsetof(TB, truck_b.lightParking)},
    {"truck.light.beam.low", kOne, kBool, offsetof(TB, truck_b.lightBeamLow)},
    {"truck.light.beam.high", kOne, kBool, offsetof(TB, truck_b.lightBeamHigh)},
    {"truck.light.aux.front", kOne, kU32, offsetof(TB, truck_ui.lightAuxFront)},
    {"truck.light.aux.roof", kOne, kU32, offsetof(TB, truck_ui.lightAuxRoof)},
    {"truck.light.beacon", kOne, kBool, offsetof(TB, truck_b.lightBeacon)},
    {"truck.light.brake", kOne, kBool, offsetof(TB, truck_b.lightBrake)},
    {"truck.light.reverse", kOne, kBool, offsetof(TB, truck_b.lightReverse)},
    {"truck.battery.voltage.warning", kOne, kBool, offsetof(TB, truck_b.batteryVoltageWarning)},
    {"truck.brake.air.pressure.warning", kOne, kBool, offsetof(TB, truck_b.brakeAirPressureWarning)},
    {"truck.brake.air.pressure.emergency", kOne, kBool, offsetof(TB, truck_b.brakeAirPressureEmergency)},
    {"truck.adblue.warning", kOne, kBool, offsetof(TB, truck_b.adblueWarning)},
    {"truck.oil.pressure.warning", kOne, kBool, offsetof(TB, truck_b.oilPressureWarning)},
    {"truck.water.temperature.warning", kOne, kBool, offsetof(TB, truck_b.waterTemperatureWarning)},
    {"truck.brake.air.pressure", kOne, kF32, offsetof(TB, truck_f.brakeAirPressure)},
    {"truck.brake.temperature", kOne, kF32, offsetof(TB, truck_f.brakeTemperature)},
    {"truck.fuel.warning", kOne, kBool, offsetof(TB, truck_b.fuelWarning)},
    {"truck.adblue", kOne, kF32, offsetof(TB, truck_f.adblue)},
    {"truck.oil.pressure", kOne, kF32, offsetof(TB, truck_f.oilPressure)},
    {"truck.oil.temperature", kOne, kF32, offsetof(TB, truck_f.oilTemperature)},
    {"truck.water.temperature", kOne, kF32, offsetof(TB, truck_f.waterTemperature)},
    {"truck.battery.voltage", kOne, kF32, offsetof(TB, truck_f.batteryVoltage)},
    {"truck.dashboard.backlight", kOne, kF32, offsetof(TB, truck_f.dashboardBacklight)},
    {"truck.wear.engine", kOne, kF32, offsetof(TB, truck_f.wearEngine)},
    {"truck.wear.transmission", kOne, kF32, offsetof(TB, truck_f.wearTransmission)},
    {"truck.wear.cabin", kOne, kF32, offsetof(TB, truck_f.wearCabin)},
    {"truck.wear.chassis", kOne, kF32, offsetof(TB, truck_f.wearChassis)},
    {"truck.wear.wheels", kOne, kF32, offsetof(TB, truck_f.wearWheels)},
    {"truck.odometer", kOne, kF32, offsetof(TB, truck_f.truckOdometer)},
    {"truck.cruise_control", kOne, kF32, offsetof(TB, truck_f.cruiseControl)},
    {"truck.navigation.speed.limit", kOne, kF32, offsetof(TB, truck_f.navigationSpeedLimit)},
    {"truck.navigation.distance", kOne, kF32, offsetof(TB, truck_f.navigationDistance)},
    {"truck.navigation.time", kOne, kF32, offsetof(TB, truck_f.navigationTime)},
    {"truck.fuel.range", kOne, kF32, offsetof(TB, truck_f.fuelRange)},
    {"truck.wheel.on_ground", kWheel, kBool, offsetof(TB, truck_b.truckWheelOnGround)},
    {"truck.wheel.substance", kWheel, kU32, offsetof(TB, truck_ui.truckWheelSubstance)},
    {"truck.wheel.angular_velocity", kWheel, kF32, offsetof(TB, truck_f.truckWheelAngularVelocity)},
    {"truck.wheel.steering", kWheel, kF32, offsetof(TB, truck_f.truckWheelSteering)},
    {"truck.wheel.rotation", kWheel, kF32, offsetof(TB, truck_f.truckWheelRotation)},
    {"truck.wheel.suspension.deflection", kWheel, kF32, offsetof(TB, truck_f.truckWheelSuspensionDeflection)},
    {"truck.wheel.lift", kWheel, kF32, offsetof(TB, truck_f.truckWheelLift)},
    {"truck.wheel.lift.offset", kWheel, kF32, offsetof(TB, truck_f.truckWheelLiftOffset)},
    {"truck.cabin.offset", kOne, kFplacement, offsetof(TB, truck_fp.cabinOffset)},
    {"truck.cabin.velocity.angular", kOne, kFvector, offsetof(TB, truck_fv.cabinVelocityAngular)},
    {"truck.cabin.acceleration.angular", kOne, kFvector, offsetof(TB, truck_fv.cabinAccelerationAngular)},
    {"rest.stop", kOne, kS32, offsetof(TB, truck_i.restStop)},
    {"local.scale", kOne, kF32, offsetof(TB, config_f.localScale)},
    {"truck.head.offset", kOne, kFplacement, offsetof(TB, truck_fp.headOffset)},
};

struct GoldenTrailerChannel {
  GoldenChannel channel;  // the name is the suffix
  bool single_trailer;    // also in the games with one trailer
};

const GoldenTrailerChannel kTrailer[] = {
    {{".connected", kOne, kBool, offsetof(TR, connected)}, true},
    {{".cargo.damage", kOne, kF32, offsetof(TR, cargoDamage)}, false},
    {{".world.placement", kOne, kDplacement, offsetof(TR, worldPlacement)}, true},
    {{".velocity.linear", kOne, kFvector, offsetof(TR, velocityLinear)}, true},
    {{".velocity.angular", kOne, kFvector, offsetof(TR, velocityAngular)}, true},
    {{".acceleration.linear", kOne, kFvector, offsetof(TR, accelerationLinear)}, true},
    {{".acceleration.angular", kOne, kFvector, offsetof(TR, accelerationAngular)}, true},
    {{".wear.chassis", kOne, kF32, offsetof(TR, wearChassis)}, true},
    {{".wear.wheels", kOne, kF32, offsetof(TR, wearWheels)}, false},
    {{".wheel.suspension.deflection", kWheel, kF32, offsetof(TR, wheelSuspensionDeflection)}, true},
    {{".wheel.on_ground", kWheel, kBool, offsetof(TR, wheelOnGround)}, true},
    {{".wheel.substance", kWheel, kU32, offsetof(TR, wheelSubstance)}, true},
    {{".wheel.angular_velocity", kWheel, kF32, offsetof(TR, wheelAngularVelocity)}, true},
    {{".wheel.steering", kWheel, kF32, offsetof(TR, wheelSteering)}, true},
    {{".wheel.rotation", kWheel, kF32, offsetof(TR, wheelRotation)}, true},
    {{".wheel.lift", kWheel, kF32, offsetof(TR, wheelLift)}, false},
    {{".wheel.lift.offset", kWheel, kF32, offsetof(TR, wheelLiftOffset)}, false},
};

const GoldenChannel kTruckFlags[] = {
    {"truck.hazard.warning", kOne, kBool, offsetof(TB, truck_b.hazardWarning)},
    {"truck.differential_lock", kOne, kBool, offsetof(TB, truck_b.differentialLock)},
    {"truck.lift_axle", kOne, kBool, offsetof(TB, truck_b.liftAxle)},
    {"truck.lift_axle.indicator", kOne, kBool, offsetof(TB, truck_b.liftAxleIndicator)},
    {"truck.trailer.lift_axle", kOne, kBool, offsetof(TB, truck_b.trailerLiftAxle)},
    {"truck.trailer.lift_axle.indicator", kOne, kBool, offsetof(TB, truck_b.trailerLiftAxleIndicator)},
};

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

std::size_t stride(sdk::ValueType type) { return type == kBool ? 1 : 4; }

void expect_channel(std::vector<Registered>& out, const std::string& name, const GoldenChannel& c, std::size_t base) {
  const std::uint32_t count = c.indexes == Indexes::selectors ? 2 : tel::kWrittenWheels;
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
  const std::size_t base = offsetof(TB, trailers) + record * sizeof(TR);
  for (const GoldenTrailerChannel& t : kTrailer) {
    if (t.channel.indexes == Indexes::none && (t.single_trailer || !single)) {
      expect_channel(out, prefix + t.channel.name, t.channel, base);
    }
  }
  for (std::uint32_t wheel = 0; wheel < tel::kWrittenWheels; ++wheel) {
    for (const GoldenTrailerChannel& t : kTrailer) {
      if (t.channel.indexes == Indexes::wheels && (t.single_trailer || !single)) {
        out.push_back({prefix + t.channel.name, wheel, t.channel.type,
                       static_cast<std::ptrdiff_t>(base + t.channel.offset + wheel * stride(t.channel.type))});
      }
    }
  }
}

struct ChannelSetCase {
  const char* game_id;
  std::uint32_t minor;
  bool single_trailer;
  bool numbered_trailers;
  bool truck_flags;
  bool wear_body;
};

void PrintTo(const ChannelSetCase& c, std::ostream* out) { *out << c.game_id << "_1_" << c.minor; }

std::vector<Registered> expected_channels(const ChannelSetCase& c) {
  std::vector<Registered> out;
  for (const GoldenChannel& g : kEveryGame) {
    expect_channel(out, g.name, g, 0);
  }
  if (c.single_trailer) {
    expect_trailer(out, "trailer", 0, true);
  }
  if (c.numbered_trailers) {
    expect_channel(out, "job.cargo.damage", {"", kOne, kF32, offsetof(TB, job_f.cargoDamage)}, 0);
    for (std::size_t n = 0; n < tel::kTrailerCount; ++n) {
      expect_trailer(out, "trailer." + std::to_string(n), n, false);
    }
  }
  if (c.truck_flags) {
    for (const GoldenChannel& g : kTruckFlags) {
      expect_channel(out, g.name, g, 0);
    }
  }
  if (c.wear_body) {
    expect_channel(out, "multiplayer.time.offset", {"", kOne, kS32, offsetof(TB, multiplayerTimeOffset)}, 0);
    for (std::size_t n = 0; n < tel::kTrailerCount; ++n) {
      expect_channel(out, "trailer." + std::to_string(n) + ".wear.body", {"", kOne, kF32, offsetof(TR, wearBody)},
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
    EXPECT_EQ(r.flags, sdk::channel_flags::no_value) << r.name;
    registered.push_back({r.name, r.index, r.type, static_cast<const unsigned char*>(r.context) - base});
  }
  const std::vector<Registered> expected = expected_channels(c);
  ASSERT_EQ(registered.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(registered[i], expected[i]) << "registration " << i;
  }
}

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
  number_flag,
};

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

constexpr sdk::Event kConfig = sdk::event::configuration;
constexpr sdk::Event kGameplay = sdk::event::gameplay;
constexpr std::uint32_t kSingle = sdk::no_index;

// Trailer 7's record, where the configuration "trailer.7" goes.
constexpr std::size_t trailer7(std::size_t offset) { return offsetof(TB, trailers) + 7 * sizeof(TR) + offset; }

const std::vector<GoldenAttribute> kAttributes = {
    // substances, controls, hshifter
    {kConfig, "substances", "id", 24, Kind::text, offsetof(TB, substances) + 24 * 64, 64},
    {kConfig, "controls", "shifter.type", kSingle, Kind::text, offsetof(TB, config_s.shifterType), 16},
    {kConfig, "hshifter", "selector.count", kSingle, Kind::u32, offsetof(TB, config_ui.selectorCount)},
    {kConfig, "hshifter", "slot.gear", 31, Kind::s32, offsetof(TB, truck_i.slotGear) + 31 * 4},
    {kConfig, "hshifter", "slot.handle.position", 31, Kind::u32, offsetof(TB, truck_ui.slotHandlePosition) + 31 * 4},
    {kConfig, "hshifter", "slot.selectors", 31, Kind::u32, offsetof(TB, truck_ui.slotSelectors) + 31 * 4},
    // truck
    {kConfig, "truck", "brand_id", kSingle, Kind::text, offsetof(TB, config_s.truckBrandId), 64},
    {kConfig, "truck", "brand", kSingle, Kind::text, offsetof(TB, config_s.truckBrand), 64},
    {kConfig, "truck", "id", kSingle, Kind::text, offsetof(TB, config_s.truckId), 64},
    {kConfig, "truck", "name", kSingle, Kind::text, offsetof(TB, config_s.truckName), 64},
    {kConfig, "truck", "fuel.capacity", kSingle, Kind::f32, offsetof(TB, config_f.fuelCapacity)},
    {kConfig, "truck", "fuel.warning.factor", kSingle, Kind::f32, offsetof(TB, config_f.fuelWarningFactor)},
    {kConfig, "truck", "adblue.capacity", kSingle, Kind::f32, offsetof(TB, config_f.adblueCapacity)},
    {kConfig, "truck", "adblue.warning.factor", kSingle, Kind::f32, offsetof(TB, config_f.adblueWarningFactor)},
    {kConfig, "truck", "brake.air.pressure.warning", kSingle, Kind::f32, offsetof(TB, config_f.brakeAirPressureWarning)},
    {kConfig, "truck", "brake.air.pressure.emergency", kSingle, Kind::f32,
     offsetof(TB, config_f.brakeAirPressureEmergency)},
    {kConfig, "truck", "oil.pressure.warning", kSingle, Kind::f32, offsetof(TB, config_f.oilPressureWarning)},
    {kConfig, "truck", "water.temperature.warning", kSingle, Kind::f32, offsetof(TB, config_f.waterTemperatureWarning)},
    {kConfig, "truck", "battery.voltage.warning", kSingle, Kind::f32, offsetof(TB, config_f.batteryVoltageWarning)},
    {kConfig, "truck", "rpm.limit", kSingle, Kind::f32, offsetof(TB, config_f.rpmLimit)},
    {kConfig, "truck", "gears.forward", kSingle, Kind::u32, offsetof(TB, config_ui.gearsForward)},
    {kConfig, "truck", "gears.reverse", kSingle, Kind::u32, offsetof(TB, config_ui.gearsReverse)},
    {kConfig, "truck", "retarder.steps", kSingle, Kind::u32, offsetof(TB, config_ui.retarderSteps)},
    {kConfig, "truck", "cabin.position", kSingle, Kind::fvector, offsetof(TB, truck_fv.cabinPosition)},
    {kConfig, "truck", "head.position", kSingle, Kind::fvector, offsetof(TB, truck_fv.headPosition)},
    {kConfig, "truck", "hook.position", kSingle, Kind::fvector, offsetof(TB, truck_fv.hookPosition)},
    {kConfig, "truck", "wheels.count", kSingle, Kind::u32, offsetof(TB, config_ui.truckWheelsCount)},
    {kConfig, "truck", "wheel.position", 13, Kind::split, offsetof(TB, truck_fv.truckWheelPositionX) + 13 * 4, 0,
     offsetof(TB, truck_fv.truckWheelPositionY) + 13 * 4, offsetof(TB, truck_fv.truckWheelPositionZ) + 13 * 4},
    {kConfig, "truck", "wheel.steerable", 13, Kind::flag, offsetof(TB, config_b.truckWheelSteerable) + 13},
    {kConfig, "truck", "wheel.simulated", 13, Kind::flag, offsetof(TB, config_b.truckWheelSimulated) + 13},
    {kConfig, "truck", "wheel.radius", 13, Kind::f32, offsetof(TB, config_f.truckWheelRadius) + 13 * 4},
    {kConfig, "truck", "wheel.powered", 13, Kind::flag, offsetof(TB, config_b.truckWheelPowered) + 13},
    {kConfig, "truck", "wheel.liftable", 13, Kind::flag, offsetof(TB, config_b.truckWheelLiftable) + 13},
    {kConfig, "truck", "differential.ratio", kSingle, Kind::f32, offsetof(TB, config_f.differentialRatio)},
    {kConfig, "truck", "forward.ratio", 23, Kind::f32, offsetof(TB, config_f.forwardRatio) + 23 * 4},
    {kConfig, "truck", "reverse.ratio", 7, Kind::f32, offsetof(TB, config_f.reverseRatio) + 7 * 4},
    {kConfig, "truck", "license.plate", kSingle, Kind::text, offsetof(TB, config_s.truckLicensePlate), 64},
    {kConfig, "truck", "license.plate.country", kSingle, Kind::text, offsetof(TB, config_s.truckLicensePlateCountry), 64},
    {kConfig, "truck", "license.plate.country.id", kSingle, Kind::text,
     offsetof(TB, config_s.truckLicensePlateCountryId), 64},
    // trailer
    {kConfig, "trailer.7", "id", kSingle, Kind::text, trailer7(offsetof(TR, id)), 64},
    {kConfig, "trailer.7", "cargo.accessory.id", kSingle, Kind::text, trailer7(offsetof(TR, cargoAccessoryId)), 64},
    {kConfig, "trailer.7", "hook.position", kSingle, Kind::fvector, trailer7(offsetof(TR, hookPosition))},
    {kConfig, "trailer.7", "wheels.count", kSingle, Kind::u32, trailer7(offsetof(TR, wheelsCount))},
    {kConfig, "trailer.7", "wheel.position", 13, Kind::split, trailer7(offsetof(TR, wheelPositionX) + 13 * 4), 0,
     trailer7(offsetof(TR, wheelPositionY) + 13 * 4), trailer7(offsetof(TR, wheelPositionZ) + 13 * 4)},
    {kConfig, "trailer.7", "wheel.steerable", 13, Kind::flag, trailer7(offsetof(TR, wheelSteerable) + 13)},
    {kConfig, "trailer.7", "wheel.simulated", 13, Kind::flag, trailer7(offsetof(TR, wheelSimulated) + 13)},
    {kConfig, "trailer.7", "wheel.radius", 13, Kind::f32, trailer7(offsetof(TR, wheelRadius) + 13 * 4)},
    {kConfig, "trailer.7", "wheel.powered", 13, Kind::flag, trailer7(offsetof(TR, wheelPowered) + 13)},
    {kConfig, "trailer.7", "wheel.liftable", 13, Kind::flag, trailer7(offsetof(TR, wheelLiftable) + 13)},
    {kConfig, "trailer.7", "body.type", kSingle, Kind::text, trailer7(offsetof(TR, bodyType)), 64},
    {kConfig, "trailer.7", "brand_id", kSingle, Kind::text, trailer7(offsetof(TR, brandId)), 64},
    {kConfig, "trailer.7", "brand", kSingle, Kind::text, trailer7(offsetof(TR, brand)), 64},
    {kConfig, "trailer.7", "name", kSingle, Kind::text, trailer7(offsetof(TR, name)), 64},
    {kConfig, "trailer.7", "chain.type", kSingle, Kind::text, trailer7(offsetof(TR, chainType)), 64},
    {kConfig, "trailer.7", "license.plate", kSingle, Kind::text, trailer7(offsetof(TR, licensePlate)), 64},
    {kConfig, "trailer.7", "license.plate.country", kSingle, Kind::text, trailer7(offsetof(TR, licensePlateCountry)), 64},
    {kConfig, "trailer.7", "license.plate.country.id", kSingle, Kind::text,
     trailer7(offsetof(TR, licensePlateCountryId)), 64},
    // job
    {kConfig, "job", "cargo.id", kSingle, Kind::text, offsetof(TB, config_s.cargoId), 64},
    {kConfig, "job", "cargo", kSingle, Kind::text, offsetof(TB, config_s.cargo), 64},
    {kConfig, "job", "cargo.mass", kSingle, Kind::f32, offsetof(TB, config_f.cargoMass)},
    {kConfig, "job", "destination.city.id", kSingle, Kind::text, offsetof(TB, config_s.cityDstId), 64},
    {kConfig, "job", "destination.city", kSingle, Kind::text, offsetof(TB, config_s.cityDst), 64},
    {kConfig, "job", "source.city.id", kSingle, Kind::text, offsetof(TB, config_s.citySrcId), 64},
    {kConfig, "job", "source.city", kSingle, Kind::text, offsetof(TB, config_s.citySrc), 64},
    {kConfig, "job", "destination.company.id", kSingle, Kind::text, offsetof(TB, config_s.compDstId), 64},
    {kConfig, "job", "destination.company", kSingle, Kind::text, offsetof(TB, config_s.compDst), 64},
    {kConfig, "job", "source.company.id", kSingle, Kind::text, offsetof(TB, config_s.compSrcId), 64},
    {kConfig, "job", "source.company", kSingle, Kind::text, offsetof(TB, config_s.compSrc), 64},
    {kConfig, "job", "income", kSingle, Kind::u64, offsetof(TB, config_ull.jobIncome)},
    {kConfig, "job", "delivery.time", kSingle, Kind::u32, offsetof(TB, config_ui.deliveryTime)},
    {kConfig, "job", "cargo.loaded", kSingle, Kind::flag, offsetof(TB, config_b.isCargoLoaded)},
    {kConfig, "job", "job.market", kSingle, Kind::text, offsetof(TB, config_s.jobMarket), 20},
    {kConfig, "job", "is.special.job", kSingle, Kind::flag, offsetof(TB, config_b.isSpecialJob)},
    {kConfig, "job", "cargo.unit.count", kSingle, Kind::u32, offsetof(TB, config_ui.cargoUnitCount)},
    {kConfig, "job", "cargo.unit.mass", kSingle, Kind::f32, offsetof(TB, config_f.cargoUnitMass)},
    {kConfig, "job", "planned_distance.km", kSingle, Kind::u32, offsetof(TB, config_ui.plannedDistanceKm)},
    // car and bus jobs
    {kConfig, "car_job", "cargo.id", kSingle, Kind::terminated, offsetof(TB, config_s.cargoId), 64},
    {kConfig, "car_job", "cargo", kSingle, Kind::terminated, offsetof(TB, config_s.cargo), 64},
    {kConfig, "car_job", "destination.city.id", kSingle, Kind::terminated, offsetof(TB, config_s.cityDstId), 64},
    {kConfig, "car_job", "destination.city", kSingle, Kind::terminated, offsetof(TB, config_s.cityDst), 64},
    {kConfig, "car_job", "source.city.id", kSingle, Kind::terminated, offsetof(TB, config_s.citySrcId), 64},
    {kConfig, "car_job", "source.city", kSingle, Kind::terminated, offsetof(TB, config_s.citySrc), 64},
    {kConfig, "car_job", "destination.company.id", kSingle, Kind::terminated, offsetof(TB, config_s.compDstId), 64},
    {kConfig, "car_job", "destination.company", kSingle, Kind::terminated, offsetof(TB, config_s.compDst), 64},
    {kConfig, "car_job", "source.company.id", kSingle, Kind::terminated, offsetof(TB, config_s.compSrcId), 64},
    {kConfig, "car_job", "source.company", kSingle, Kind::terminated, offsetof(TB, config_s.compSrc), 64},
    {kConfig, "car_job", "car_job.market", kSingle, Kind::terminated, offsetof(TB, config_s.jobMarket), 32},
    {kConfig, "bus_job", "bus_job.market", kSingle, Kind::terminated, offsetof(TB, config_s.jobMarket), 32},
    {kConfig, "car_job", "job.market", kSingle, Kind::terminated, offsetof(TB, config_s.jobMarket), 32},
    {kConfig, "car_job", "income", kSingle, Kind::number_u64, offsetof(TB, config_ull.jobIncome)},
    {kConfig, "car_job", "delivery.time", kSingle, Kind::number_u32, offsetof(TB, config_ui.deliveryTime)},
    {kConfig, "bus_job", "planned_distance.km", kSingle, Kind::number_u32, offsetof(TB, config_ui.plannedDistanceKm)},
    {kConfig, "car_job", "cargo.unit.count", kSingle, Kind::number_u32, offsetof(TB, config_ui.cargoUnitCount)},
    {kConfig, "car_job", "cargo.mass", kSingle, Kind::number_f32, offsetof(TB, config_f.cargoMass)},
    {kConfig, "bus_job", "bus.stages.count", kSingle, Kind::number_u32, offsetof(TB, quobe.busStageCount)},
    {kConfig, "bus_job", "bus.stages.current", kSingle, Kind::number_u32, offsetof(TB, quobe.busStageCurrent)},
    // results of a delivered or cancelled job
    {kGameplay, "job.delivered", "revenue", kSingle, Kind::number_s64, offsetof(TB, gameplay_ll.jobDeliveredRevenue)},
    {kGameplay, "job.delivered", "earned.xp", kSingle, Kind::number_s32, offsetof(TB, gameplay_i.jobDeliveredEarnedXp)},
    {kGameplay, "job.delivered", "cargo.damage", kSingle, Kind::number_f32,
     offsetof(TB, gameplay_f.jobDeliveredCargoDamage)},
    {kGameplay, "job.delivered", "distance.km", kSingle, Kind::number_f32,
     offsetof(TB, gameplay_f.jobDeliveredDistanceKm)},
    {kGameplay, "job.delivered", "delivery.time", kSingle, Kind::number_u32,
     offsetof(TB, gameplay_ui.jobDeliveredDeliveryTime)},
    {kGameplay, "job.delivered", "auto.park.used", kSingle, Kind::number_flag,
     offsetof(TB, gameplay_b.jobDeliveredAutoParkUsed)},
    {kGameplay, "job.delivered", "auto.load.used", kSingle, Kind::number_flag,
     offsetof(TB, gameplay_b.jobDeliveredAutoLoadUsed)},
    {kGameplay, "job.cancelled", "cancel.penalty", kSingle, Kind::number_s64,
     offsetof(TB, gameplay_ll.jobCancelledPenalty)},
    {kGameplay, "bus_job.completed", "passenger.satisfaction", kSingle, Kind::number_f32,
     offsetof(TB, quobe.deliveredPassengerSatisfaction)},
    {kGameplay, "bus_job.cancelled", "vehicle.damage", kSingle, Kind::number_f32,
     offsetof(TB, quobe.deliveredVehicleDamage)},
    // fines, tolls, ferries and trains
    {kGameplay, "player.fined", "fine.offence", kSingle, Kind::text, offsetof(TB, gameplay_s.fineOffence), 32},
    {kGameplay, "player.fined", "fine.amount", kSingle, Kind::s64, offsetof(TB, gameplay_ll.fineAmount)},
    {kGameplay, "player.tollgate.paid", "pay.amount", kSingle, Kind::s64, offsetof(TB, gameplay_ll.tollgatePayAmount)},
    {kGameplay, "player.use.ferry", "pay.amount", kSingle, Kind::s64, offsetof(TB, gameplay_ll.ferryPayAmount)},
    {kGameplay, "player.use.ferry", "source.name", kSingle, Kind::text, offsetof(TB, gameplay_s.ferrySourceName), 64},
    {kGameplay, "player.use.ferry", "target.name", kSingle, Kind::text, offsetof(TB, gameplay_s.ferryTargetName), 64},
    {kGameplay, "player.use.ferry", "source.id", kSingle, Kind::text, offsetof(TB, gameplay_s.ferrySourceId), 64},
    {kGameplay, "player.use.ferry", "target.id", kSingle, Kind::text, offsetof(TB, gameplay_s.ferryTargetId), 64},
    {kGameplay, "player.use.train", "pay.amount", kSingle, Kind::s64, offsetof(TB, gameplay_ll.trainPayAmount)},
    {kGameplay, "player.use.train", "source.name", kSingle, Kind::text, offsetof(TB, gameplay_s.trainSourceName), 64},
    {kGameplay, "player.use.train", "target.name", kSingle, Kind::text, offsetof(TB, gameplay_s.trainTargetName), 64},
    {kGameplay, "player.use.train", "source.id", kSingle, Kind::text, offsetof(TB, gameplay_s.trainSourceId), 64},
    {kGameplay, "player.use.train", "target.id", kSingle, Kind::text, offsetof(TB, gameplay_s.trainTargetId), 64},
};

// Probe values: every byte of a number is not zero, so that all of its bytes show.
constexpr std::uint32_t kU32Probe = 0x41424344U;
constexpr std::int32_t kS32Probe = -0x41424344;
constexpr std::uint64_t kU64Probe = 0x4142434445464748ULL;
constexpr std::int64_t kS64Probe = -0x0102030405060708LL;
constexpr float kF32Probe = std::bit_cast<float>(0x41424344U);
const std::string kTextProbe(100, 'q');
constexpr double kNumberProbe = 12.75;  // small enough for a bus stage count

Attribute probe_of(const GoldenAttribute& a) {
  switch (a.kind) {
    case Kind::text:
    case Kind::terminated:
      return text(a.name, kTextProbe, a.index);
    case Kind::flag:
      return attr(a.name, bool_value(true), a.index);
    case Kind::u32:
      return attr(a.name, u32_value(kU32Probe), a.index);
    case Kind::s32:
      return attr(a.name, s32_value(kS32Probe), a.index);
    case Kind::u64:
      return attr(a.name, u64_value(kU64Probe), a.index);
    case Kind::s64:
      return attr(a.name, s64_value(kS64Probe), a.index);
    case Kind::f32:
      return attr(a.name, f32_value(kF32Probe), a.index);
    case Kind::fvector:
    case Kind::split:
      return attr(a.name, fvector_value(1.5F, -2.5F, 3.25F), a.index);
    default:
      return attr(a.name, f64_value(kNumberProbe), a.index);
  }
}

// The block before the attribute, with what the attribute should store written into it.
std::vector<unsigned char> with_stored(std::vector<unsigned char> image, const GoldenAttribute& a) {
  switch (a.kind) {
    case Kind::text:
      std::memset(image.data() + a.offset, 'q', a.width);
      break;
    case Kind::terminated:
      std::memset(image.data() + a.offset, 'q', a.width - 1);
      image[a.offset + a.width - 1] = 0;
      break;
    case Kind::flag:
    case Kind::number_flag:
      image[a.offset] = 1;
      break;
    case Kind::u32:
      write_at(image, a.offset, kU32Probe);
      break;
    case Kind::s32:
      write_at(image, a.offset, kS32Probe);
      break;
    case Kind::u64:
      write_at(image, a.offset, kU64Probe);
      break;
    case Kind::s64:
      write_at(image, a.offset, kS64Probe);
      break;
    case Kind::f32:
      write_at(image, a.offset, kF32Probe);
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
      write_at(image, a.offset, static_cast<float>(kNumberProbe));
      break;
  }
  return image;
}

class GoldenAttributes : public PluginTest {};

TEST_F(GoldenAttributes, EveryRowStoresItsValueIntoItsFieldAndNothingElse) {
  start();
  host.resume();
  for (const GoldenAttribute& a : kAttributes) {
    SCOPED_TRACE(::testing::Message() << a.id << " " << a.name << "[" << a.index << "]");
    const ExtraAttribute images = with_extra_attribute(host, a.event, a.id, probe_of(a));
    ASSERT_NE(changed_offsets(images.before, images.after), std::vector<std::size_t>{}) << "nothing stored";
    EXPECT_EQ(changed_offsets(with_stored(images.before, a), images.after), std::vector<std::size_t>{});
  }
  EXPECT_TRUE(host.log().empty()) << host.log().front().text;
}

}  // namespace
}  // namespace quobe::plugin::tests
