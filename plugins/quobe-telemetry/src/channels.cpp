// Channel registration: every mirrored channel gets a store callback whose context is the address
// of its field in the block, so the game writes each value straight into place.
#include <cstdio>
#include <cstring>

#include "attributes.hpp"
#include "plugin.hpp"

namespace quobe::plugin {

namespace {

// ---- store callbacks (the hot path: called for every channel every frame) --------------------

void store_bool(const char* /*name*/, std::uint32_t /*index*/, const sdk::Value* value, void* context) {
  if (context == nullptr) {
    return;
  }
  // A channel without a value reads as false.
  *static_cast<std::uint8_t*>(context) = (value != nullptr && value->boolean != 0) ? 1 : 0;
}

void store_scalar(const char* /*name*/, std::uint32_t /*index*/, const sdk::Value* value, void* context) {
  if (value == nullptr || context == nullptr) {
    return;
  }
  std::memcpy(context, &value->u32, 4);  // u32, s32 or f32, as registered
}

void store_fvector(const char* /*name*/, std::uint32_t /*index*/, const sdk::Value* value, void* context) {
  if (value == nullptr || context == nullptr) {
    return;
  }
  const tel::FVector stored{value->fvector.x, value->fvector.y, value->fvector.z};
  std::memcpy(context, &stored, sizeof(stored));
}

void store_fplacement(const char* /*name*/, std::uint32_t /*index*/, const sdk::Value* value, void* context) {
  if (value == nullptr || context == nullptr) {
    return;
  }
  const sdk::FPlacement& p = value->fplacement;
  const tel::FPlacement stored{p.position.x,          p.position.y,        p.position.z,
                               p.orientation.heading, p.orientation.pitch, p.orientation.roll};
  std::memcpy(context, &stored, sizeof(stored));
}

void store_dplacement(const char* /*name*/, std::uint32_t /*index*/, const sdk::Value* value, void* context) {
  if (value == nullptr || context == nullptr) {
    return;
  }
  const sdk::DPlacement& p = value->dplacement;
  const tel::DPlacement stored{p.position.x,
                               p.position.y,
                               p.position.z,
                               static_cast<double>(p.orientation.heading),
                               static_cast<double>(p.orientation.pitch),
                               static_cast<double>(p.orientation.roll)};
  std::memcpy(context, &stored, sizeof(stored));
}

sdk::ChannelCallback store_for(sdk::ValueType type) {
  switch (type) {
    case sdk::value_type::boolean:
      return store_bool;
    case sdk::value_type::fvector:
      return store_fvector;
    case sdk::value_type::fplacement:
      return store_fplacement;
    case sdk::value_type::dplacement:
      return store_dplacement;
    default:
      return store_scalar;
  }
}

std::size_t stride_of(sdk::ValueType type) { return type == sdk::value_type::boolean ? 1 : 4; }

// ---- the tables ------------------------------------------------------------------------------

// How many indexes a channel is registered with: none (a single value), the two H-shifter
// selectors, or the wheels 0 to 13.
enum class Indexes : std::uint8_t { none, selectors, wheels };

struct ChannelRow {
  const char* name;
  Indexes indexes;
  sdk::ValueType type;
  std::uint32_t offset;  // into the block, or into the trailer record for trailer rows
};

#define AT QUOBE_BLOCK_OFFSET
constexpr sdk::ValueType kBool = sdk::value_type::boolean;
constexpr sdk::ValueType kS32 = sdk::value_type::s32;
constexpr sdk::ValueType kU32 = sdk::value_type::u32;
constexpr sdk::ValueType kF32 = sdk::value_type::f32;
constexpr sdk::ValueType kFvector = sdk::value_type::fvector;
constexpr sdk::ValueType kFplacement = sdk::value_type::fplacement;
constexpr sdk::ValueType kDplacement = sdk::value_type::dplacement;
constexpr Indexes kOne = Indexes::none;
constexpr Indexes kWheels = Indexes::wheels;

// Every game, in the order of registration.
constexpr ChannelRow kCommonChannels[] = {
    {"game.time", kOne, kU32, AT(config_ui.gameTime)},
    {"truck.speed", kOne, kF32, AT(truck_f.speed)},
    {"truck.local.acceleration.linear", kOne, kFvector, AT(truck_fv.localAccelerationLinear)},
    {"truck.local.velocity.linear", kOne, kFvector, AT(truck_fv.localVelocityLinear)},
    {"truck.local.acceleration.angular", kOne, kFvector, AT(truck_fv.localAccelerationAngular)},
    {"truck.local.velocity.angular", kOne, kFvector, AT(truck_fv.localVelocityAngular)},
    {"truck.world.placement", kOne, kDplacement, AT(truck_dp)},
    {"truck.engine.gear", kOne, kS32, AT(truck_i.engineGear)},
    {"truck.displayed.gear", kOne, kS32, AT(truck_i.displayedGear)},
    {"truck.engine.rpm", kOne, kF32, AT(truck_f.engineRpm)},
    {"truck.fuel.amount", kOne, kF32, AT(truck_f.fuel)},
    {"truck.fuel.consumption.average", kOne, kF32, AT(truck_f.fuelConsumptionAverage)},
    {"truck.input.steering", kOne, kF32, AT(truck_f.inputSteering)},
    {"truck.input.throttle", kOne, kF32, AT(truck_f.inputThrottle)},
    {"truck.input.brake", kOne, kF32, AT(truck_f.inputBrake)},
    {"truck.input.clutch", kOne, kF32, AT(truck_f.inputClutch)},
    {"truck.effective.steering", kOne, kF32, AT(truck_f.effectiveSteering)},
    {"truck.effective.throttle", kOne, kF32, AT(truck_f.effectiveThrottle)},
    {"truck.effective.brake", kOne, kF32, AT(truck_f.effectiveBrake)},
    {"truck.effective.clutch", kOne, kF32, AT(truck_f.effectiveClutch)},
    {"truck.brake.retarder", kOne, kU32, AT(truck_ui.brakeRetarder)},
    {"truck.hshifter.slot", kOne, kU32, AT(truck_ui.hshifterSlot)},
    {"truck.hshifter.select", Indexes::selectors, kBool, AT(truck_b.hshifterSelect)},
    {"truck.wipers", kOne, kBool, AT(truck_b.wipers)},
    {"truck.brake.parking", kOne, kBool, AT(truck_b.brakeParking)},
    {"truck.brake.motor", kOne, kBool, AT(truck_b.brakeMotor)},
    {"truck.electric.enabled", kOne, kBool, AT(truck_b.electricEnabled)},
    {"truck.engine.enabled", kOne, kBool, AT(truck_b.engineEnabled)},
    {"truck.lblinker", kOne, kBool, AT(truck_b.lblinker)},
    {"truck.rblinker", kOne, kBool, AT(truck_b.rblinker)},
    {"truck.light.lblinker", kOne, kBool, AT(truck_b.lightLblinker)},
    {"truck.light.rblinker", kOne, kBool, AT(truck_b.lightRblinker)},
    {"truck.light.parking", kOne, kBool, AT(truck_b.lightParking)},
    {"truck.light.beam.low", kOne, kBool, AT(truck_b.lightBeamLow)},
    {"truck.light.beam.high", kOne, kBool, AT(truck_b.lightBeamHigh)},
    {"truck.light.aux.front", kOne, kU32, AT(truck_ui.lightAuxFront)},
    {"truck.light.aux.roof", kOne, kU32, AT(truck_ui.lightAuxRoof)},
    {"truck.light.beacon", kOne, kBool, AT(truck_b.lightBeacon)},
    {"truck.light.brake", kOne, kBool, AT(truck_b.lightBrake)},
    {"truck.light.reverse", kOne, kBool, AT(truck_b.lightReverse)},
    {"truck.battery.voltage.warning", kOne, kBool, AT(truck_b.batteryVoltageWarning)},
    {"truck.brake.air.pressure.warning", kOne, kBool, AT(truck_b.brakeAirPressureWarning)},
    {"truck.brake.air.pressure.emergency", kOne, kBool, AT(truck_b.brakeAirPressureEmergency)},
    {"truck.adblue.warning", kOne, kBool, AT(truck_b.adblueWarning)},
    {"truck.oil.pressure.warning", kOne, kBool, AT(truck_b.oilPressureWarning)},
    {"truck.water.temperature.warning", kOne, kBool, AT(truck_b.waterTemperatureWarning)},
    {"truck.brake.air.pressure", kOne, kF32, AT(truck_f.brakeAirPressure)},
    {"truck.brake.temperature", kOne, kF32, AT(truck_f.brakeTemperature)},
    {"truck.fuel.warning", kOne, kBool, AT(truck_b.fuelWarning)},
    {"truck.adblue", kOne, kF32, AT(truck_f.adblue)},
    {"truck.oil.pressure", kOne, kF32, AT(truck_f.oilPressure)},
    {"truck.oil.temperature", kOne, kF32, AT(truck_f.oilTemperature)},
    {"truck.water.temperature", kOne, kF32, AT(truck_f.waterTemperature)},
    {"truck.battery.voltage", kOne, kF32, AT(truck_f.batteryVoltage)},
    {"truck.dashboard.backlight", kOne, kF32, AT(truck_f.dashboardBacklight)},
    {"truck.wear.engine", kOne, kF32, AT(truck_f.wearEngine)},
    {"truck.wear.transmission", kOne, kF32, AT(truck_f.wearTransmission)},
    {"truck.wear.cabin", kOne, kF32, AT(truck_f.wearCabin)},
    {"truck.wear.chassis", kOne, kF32, AT(truck_f.wearChassis)},
    {"truck.wear.wheels", kOne, kF32, AT(truck_f.wearWheels)},
    {"truck.odometer", kOne, kF32, AT(truck_f.truckOdometer)},
    {"truck.cruise_control", kOne, kF32, AT(truck_f.cruiseControl)},
    {"truck.navigation.speed.limit", kOne, kF32, AT(truck_f.navigationSpeedLimit)},
    {"truck.navigation.distance", kOne, kF32, AT(truck_f.navigationDistance)},
    {"truck.navigation.time", kOne, kF32, AT(truck_f.navigationTime)},
    {"truck.fuel.range", kOne, kF32, AT(truck_f.fuelRange)},
    {"truck.wheel.on_ground", kWheels, kBool, AT(truck_b.truckWheelOnGround)},
    {"truck.wheel.substance", kWheels, kU32, AT(truck_ui.truckWheelSubstance)},
    {"truck.wheel.angular_velocity", kWheels, kF32, AT(truck_f.truckWheelAngularVelocity)},
    {"truck.wheel.steering", kWheels, kF32, AT(truck_f.truckWheelSteering)},
    {"truck.wheel.rotation", kWheels, kF32, AT(truck_f.truckWheelRotation)},
    {"truck.wheel.suspension.deflection", kWheels, kF32, AT(truck_f.truckWheelSuspensionDeflection)},
    {"truck.wheel.lift", kWheels, kF32, AT(truck_f.truckWheelLift)},
    {"truck.wheel.lift.offset", kWheels, kF32, AT(truck_f.truckWheelLiftOffset)},
    {"truck.cabin.offset", kOne, kFplacement, AT(truck_fp.cabinOffset)},
    {"truck.cabin.velocity.angular", kOne, kFvector, AT(truck_fv.cabinVelocityAngular)},
    {"truck.cabin.acceleration.angular", kOne, kFvector, AT(truck_fv.cabinAccelerationAngular)},
    {"rest.stop", kOne, kS32, AT(truck_i.restStop)},
    {"local.scale", kOne, kF32, AT(config_f.localScale)},
    {"truck.head.offset", kOne, kFplacement, AT(truck_fp.headOffset)},
};

// Games from ETS2 1.17 and ATS 1.4 on.
constexpr ChannelRow kTruckFlagChannels[] = {
    {"truck.hazard.warning", kOne, kBool, AT(truck_b.hazardWarning)},
    {"truck.differential_lock", kOne, kBool, AT(truck_b.differentialLock)},
    {"truck.lift_axle", kOne, kBool, AT(truck_b.liftAxle)},
    {"truck.lift_axle.indicator", kOne, kBool, AT(truck_b.liftAxleIndicator)},
    {"truck.trailer.lift_axle", kOne, kBool, AT(truck_b.trailerLiftAxle)},
    {"truck.trailer.lift_axle.indicator", kOne, kBool, AT(truck_b.trailerLiftAxleIndicator)},
};
#undef AT

// Trailer channels by suffix; the single-trailer games of old have fewer of them.
struct TrailerChannelRow {
  ChannelRow channel;  // name holds the suffix
  bool single_trailer;
};

#define AT QUOBE_TRAILER_OFFSET
constexpr TrailerChannelRow kTrailerChannels[] = {
    // single values first...
    {{".connected", kOne, kBool, AT(connected)}, true},
    {{".cargo.damage", kOne, kF32, AT(cargoDamage)}, false},
    {{".world.placement", kOne, kDplacement, AT(worldPlacement)}, true},
    {{".velocity.linear", kOne, kFvector, AT(velocityLinear)}, true},
    {{".velocity.angular", kOne, kFvector, AT(velocityAngular)}, true},
    {{".acceleration.linear", kOne, kFvector, AT(accelerationLinear)}, true},
    {{".acceleration.angular", kOne, kFvector, AT(accelerationAngular)}, true},
    {{".wear.chassis", kOne, kF32, AT(wearChassis)}, true},
    {{".wear.wheels", kOne, kF32, AT(wearWheels)}, false},
    // ...then, wheel by wheel, these
    {{".wheel.suspension.deflection", kWheels, kF32, AT(wheelSuspensionDeflection)}, true},
    {{".wheel.on_ground", kWheels, kBool, AT(wheelOnGround)}, true},
    {{".wheel.substance", kWheels, kU32, AT(wheelSubstance)}, true},
    {{".wheel.angular_velocity", kWheels, kF32, AT(wheelAngularVelocity)}, true},
    {{".wheel.steering", kWheels, kF32, AT(wheelSteering)}, true},
    {{".wheel.rotation", kWheels, kF32, AT(wheelRotation)}, true},
    {{".wheel.lift", kWheels, kF32, AT(wheelLift)}, false},
    {{".wheel.lift.offset", kWheels, kF32, AT(wheelLiftOffset)}, false},
};
#undef AT

class Registrar {
 public:
  Registrar(sdk::RegisterForChannelFn register_for_channel, unsigned char* block)
      : register_(register_for_channel), block_(block) {}

  void one(const char* name, std::uint32_t index, sdk::ValueType type, std::size_t offset) {
    // Results are not looked at: a channel the game refuses keeps its field at zero.
    register_(name, index, type, sdk::channel_flags::no_value, store_for(type), block_ + offset);
  }

  // A row of the block's own channels: once, or once per index into element index of its array.
  void row(const ChannelRow& row) {
    switch (row.indexes) {
      case Indexes::none:
        one(row.name, sdk::no_index, row.type, row.offset);
        return;
      case Indexes::selectors:
        indexed(row.name, 2, row);
        return;
      case Indexes::wheels:
        indexed(row.name, tel::kWrittenWheels, row);
        return;
    }
  }

  void trailer(const char* prefix, std::size_t record, bool single_trailer) {
    const std::size_t base = offsetof(tel::TelemetryBlock, trailers) + record * sizeof(tel::TrailerRecord);
    char name[96];
    for (const TrailerChannelRow& r : kTrailerChannels) {
      if (r.channel.indexes == Indexes::none && (r.single_trailer || !single_trailer)) {
        std::snprintf(name, sizeof(name), "%s%s", prefix, r.channel.name);
        one(name, sdk::no_index, r.channel.type, base + r.channel.offset);
      }
    }
    for (std::uint32_t wheel = 0; wheel < tel::kWrittenWheels; ++wheel) {
      for (const TrailerChannelRow& r : kTrailerChannels) {
        if (r.channel.indexes == Indexes::wheels && (r.single_trailer || !single_trailer)) {
          std::snprintf(name, sizeof(name), "%s%s", prefix, r.channel.name);
          one(name, wheel, r.channel.type, base + r.channel.offset + wheel * stride_of(r.channel.type));
        }
      }
    }
  }

 private:
  void indexed(const char* name, std::size_t count, const ChannelRow& row) {
    for (std::uint32_t i = 0; i < count; ++i) {
      one(name, i, row.type, row.offset + i * stride_of(row.type));
    }
  }

  sdk::RegisterForChannelFn register_;
  unsigned char* block_;
};

}  // namespace

void register_channels(sdk::RegisterForChannelFn register_for_channel) {
  PluginState& s = state();
  Registrar registrar(register_for_channel, reinterpret_cast<unsigned char*>(s.block));

  for (const ChannelRow& row : kCommonChannels) {
    registrar.row(row);
  }
  if (game_version_at_most(13, 0)) {
    registrar.trailer("trailer", 0, true);
  }
  if (game_version_at_least(14, 1)) {
    registrar.one("job.cargo.damage", sdk::no_index, kF32, offsetof(tel::TelemetryBlock, job_f.cargoDamage));
    char prefix[16];
    for (std::size_t n = 0; n < tel::kTrailerCount; ++n) {
      std::snprintf(prefix, sizeof(prefix), "trailer.%zu", n);
      registrar.trailer(prefix, n, false);
    }
  }
  if (game_version_at_least(17, 4)) {
    for (const ChannelRow& row : kTruckFlagChannels) {
      registrar.row(row);
    }
  }
  if (game_version_at_least(18, 5)) {
    registrar.one("multiplayer.time.offset", sdk::no_index, kS32, offsetof(tel::TelemetryBlock, multiplayerTimeOffset));
    char name[48];
    for (std::size_t n = 0; n < tel::kTrailerCount; ++n) {
      std::snprintf(name, sizeof(name), "trailer.%zu.wear.body", n);
      registrar.one(name, sdk::no_index, kF32,
                    offsetof(tel::TelemetryBlock, trailers) + n * sizeof(tel::TrailerRecord) +
                        offsetof(tel::TrailerRecord, wearBody));
    }
  }
}

}  // namespace quobe::plugin
