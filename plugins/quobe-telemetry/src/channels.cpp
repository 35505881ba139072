// Channel registration: every mirrored channel gets a store callback whose context is the address
// of its field in the block, so the game writes each value straight into place.
#include <cstdio>
#include <cstring>

#include "fields.hpp"
#include "plugin.hpp"

namespace quobe::plugin {

namespace {

// ---- store callbacks (the hot path: called for every channel every frame) --------------------

void store_bool(const char* /*name*/, std::uint32_t /*index*/, const sdk::Value* value, void* context) {
  // A null context has no field to write into.
  if (context == nullptr) {
    return;
  }
  // A channel without a value reads as false.
  *static_cast<std::uint8_t*>(context) = (value != nullptr && value->boolean != 0) ? 1 : 0;
}

// This serves every registered type that store_for does not list. Those are u32, s32 and f32,
// which share the union's first four bytes, so one 4-byte copy fits all three and the field's own
// type decides how the bytes are read. A missing value returns early, so the field keeps its last
// value; store_bool writes false in that case instead.
void store_scalar(const char* /*name*/, std::uint32_t /*index*/, const sdk::Value* value, void* context) {
  if (value == nullptr || context == nullptr) {
    return;
  }
  // memcpy makes no alignment demand on context and copies only the four bytes the field holds.
  std::memcpy(context, &value->u32, 4);  // u32, s32 or f32, as registered
}

// The value is rebuilt as a tel::FVector so the block's own struct decides the byte layout that is
// copied.
void store_fvector(const char* /*name*/, std::uint32_t /*index*/, const sdk::Value* value, void* context) {
  if (value == nullptr || context == nullptr) {
    return;
  }
  // The components are copied one by one into the block's struct, in the order x, y, z.
  const tel::FVector stored{value->fvector.x, value->fvector.y, value->fvector.z};
  std::memcpy(context, &stored, sizeof(stored));
}

// Position first, then heading, pitch and roll, into the block's FPlacement.
void store_fplacement(const char* /*name*/, std::uint32_t /*index*/, const sdk::Value* value, void* context) {
  if (value == nullptr || context == nullptr) {
    return;
  }
  const sdk::FPlacement& p = value->fplacement;
  const tel::FPlacement stored{p.position.x,          p.position.y,        p.position.z,
                               p.orientation.heading, p.orientation.pitch, p.orientation.roll};
  std::memcpy(context, &stored, sizeof(stored));
}

// The SDK's float orientation is widened to double for the block's DPlacement. The SDK struct's
// trailing padding is not carried over.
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

// The SDK value type chooses the callback. Within this file channel_type yields only boolean, u32,
// s32, f32, fvector, fplacement and dplacement, so the default branch receives only the three
// 4-byte scalar types.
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

// ---- the tables ------------------------------------------------------------------------------

// A channel and the field it is stored into; the value type it is registered with is the field's.
template <typename Base>
struct ChannelRow {
  // The full channel name, or for trailer rows only the suffix after the trailer prefix.
  const char* name;
  std::uint32_t indexes;  // 0 for a single value; else registered for indexes 0 to indexes - 1
  // Filled in by channel_type from the field's type, so the registered type and the bytes the
  // callback writes agree.
  sdk::ValueType type;
  // Gives the byte address of element i inside a Base.
  Field<Base> field;
};

// Text, u64 and s64 fields reach row_does_not_fit_its_field, the same check every row builder here
// calls for a row that does not fit its field.
consteval sdk::ValueType channel_type(FieldType type) {
  switch (type) {
    case FieldType::flag:
      return sdk::value_type::boolean;
    case FieldType::u32:
      return sdk::value_type::u32;
    case FieldType::s32:
      return sdk::value_type::s32;
    case FieldType::f32:
      return sdk::value_type::f32;
    case FieldType::fvector:
      return sdk::value_type::fvector;
    case FieldType::fplacement:
      return sdk::value_type::fplacement;
    case FieldType::dplacement:
      return sdk::value_type::dplacement;
    default:
      row_does_not_fit_its_field();  // no channel delivers 64-bit numbers or texts
      return sdk::value_type::invalid;
  }
}

// A single value.
template <typename Base>
consteval ChannelRow<Base> channel(const char* name, Field<Base> target) {
  // A single-value channel needs a non-array field, because row_into then writes through
  // field.first.
  if (target.count != 0) {
    row_does_not_fit_its_field();
  }
  return {name, 0, channel_type(target.type), target};
}

// Wheels 0 to 13 into a field of one value per wheel slot.
template <typename Base>
consteval ChannelRow<Base> wheel_channel(const char* name, Field<Base> target) {
  // The field must have exactly wheel_slots elements, while registration covers written_wheels
  // indexes.
  if (target.count != tel::wheel_slots) {
    row_does_not_fit_its_field();
  }
  return {name, tel::written_wheels, channel_type(target.type), target};
}

// The H-shifter's two selectors.
template <typename Base>
consteval ChannelRow<Base> selector_channel(const char* name, Field<Base> target) {
  // One element for each selector, registered as indexes 0 and 1.
  if (target.count != 2) {
    row_does_not_fit_its_field();
  }
  return {name, 2, channel_type(target.type), target};
}

using B = Block;
using T = Trailer;

// Every game, in the order of registration.
constexpr ChannelRow<B> common_channels[] = {
    channel("game.time", field<&B::config_ui, &tel::ConfigUi::gameTime>),
    channel("truck.speed", field<&B::truck_f, &tel::TruckF::speed>),
    channel("truck.local.acceleration.linear", field<&B::truck_fv, &tel::TruckFv::localAccelerationLinear>),
    channel("truck.local.velocity.linear", field<&B::truck_fv, &tel::TruckFv::localVelocityLinear>),
    channel("truck.local.acceleration.angular", field<&B::truck_fv, &tel::TruckFv::localAccelerationAngular>),
    channel("truck.local.velocity.angular", field<&B::truck_fv, &tel::TruckFv::localVelocityAngular>),
    channel("truck.world.placement", field<&B::truck_dp>),
    channel("truck.engine.gear", field<&B::truck_i, &tel::TruckI::engineGear>),
    channel("truck.displayed.gear", field<&B::truck_i, &tel::TruckI::displayedGear>),
    channel("truck.engine.rpm", field<&B::truck_f, &tel::TruckF::engineRpm>),
    channel("truck.fuel.amount", field<&B::truck_f, &tel::TruckF::fuel>),
    channel("truck.fuel.consumption.average", field<&B::truck_f, &tel::TruckF::fuelConsumptionAverage>),
    channel("truck.input.steering", field<&B::truck_f, &tel::TruckF::inputSteering>),
    channel("truck.input.throttle", field<&B::truck_f, &tel::TruckF::inputThrottle>),
    channel("truck.input.brake", field<&B::truck_f, &tel::TruckF::inputBrake>),
    channel("truck.input.clutch", field<&B::truck_f, &tel::TruckF::inputClutch>),
    channel("truck.effective.steering", field<&B::truck_f, &tel::TruckF::effectiveSteering>),
    channel("truck.effective.throttle", field<&B::truck_f, &tel::TruckF::effectiveThrottle>),
    channel("truck.effective.brake", field<&B::truck_f, &tel::TruckF::effectiveBrake>),
    channel("truck.effective.clutch", field<&B::truck_f, &tel::TruckF::effectiveClutch>),
    channel("truck.brake.retarder", field<&B::truck_ui, &tel::TruckUi::brakeRetarder>),
    channel("truck.hshifter.slot", field<&B::truck_ui, &tel::TruckUi::hshifterSlot>),
    selector_channel("truck.hshifter.select", field<&B::truck_b, &tel::TruckB::hshifterSelect>),
    channel("truck.wipers", field<&B::truck_b, &tel::TruckB::wipers>),
    channel("truck.brake.parking", field<&B::truck_b, &tel::TruckB::brakeParking>),
    channel("truck.brake.motor", field<&B::truck_b, &tel::TruckB::brakeMotor>),
    channel("truck.electric.enabled", field<&B::truck_b, &tel::TruckB::electricEnabled>),
    channel("truck.engine.enabled", field<&B::truck_b, &tel::TruckB::engineEnabled>),
    channel("truck.lblinker", field<&B::truck_b, &tel::TruckB::lblinker>),
    channel("truck.rblinker", field<&B::truck_b, &tel::TruckB::rblinker>),
    channel("truck.light.lblinker", field<&B::truck_b, &tel::TruckB::lightLblinker>),
    channel("truck.light.rblinker", field<&B::truck_b, &tel::TruckB::lightRblinker>),
    channel("truck.light.parking", field<&B::truck_b, &tel::TruckB::lightParking>),
    channel("truck.light.beam.low", field<&B::truck_b, &tel::TruckB::lightBeamLow>),
    channel("truck.light.beam.high", field<&B::truck_b, &tel::TruckB::lightBeamHigh>),
    channel("truck.light.aux.front", field<&B::truck_ui, &tel::TruckUi::lightAuxFront>),
    channel("truck.light.aux.roof", field<&B::truck_ui, &tel::TruckUi::lightAuxRoof>),
    channel("truck.light.beacon", field<&B::truck_b, &tel::TruckB::lightBeacon>),
    channel("truck.light.brake", field<&B::truck_b, &tel::TruckB::lightBrake>),
    channel("truck.light.reverse", field<&B::truck_b, &tel::TruckB::lightReverse>),
    channel("truck.battery.voltage.warning", field<&B::truck_b, &tel::TruckB::batteryVoltageWarning>),
    channel("truck.brake.air.pressure.warning", field<&B::truck_b, &tel::TruckB::brakeAirPressureWarning>),
    channel("truck.brake.air.pressure.emergency", field<&B::truck_b, &tel::TruckB::brakeAirPressureEmergency>),
    channel("truck.adblue.warning", field<&B::truck_b, &tel::TruckB::adblueWarning>),
    channel("truck.oil.pressure.warning", field<&B::truck_b, &tel::TruckB::oilPressureWarning>),
    channel("truck.water.temperature.warning", field<&B::truck_b, &tel::TruckB::waterTemperatureWarning>),
    channel("truck.brake.air.pressure", field<&B::truck_f, &tel::TruckF::brakeAirPressure>),
    channel("truck.brake.temperature", field<&B::truck_f, &tel::TruckF::brakeTemperature>),
    channel("truck.fuel.warning", field<&B::truck_b, &tel::TruckB::fuelWarning>),
    channel("truck.adblue", field<&B::truck_f, &tel::TruckF::adblue>),
    channel("truck.oil.pressure", field<&B::truck_f, &tel::TruckF::oilPressure>),
    channel("truck.oil.temperature", field<&B::truck_f, &tel::TruckF::oilTemperature>),
    channel("truck.water.temperature", field<&B::truck_f, &tel::TruckF::waterTemperature>),
    channel("truck.battery.voltage", field<&B::truck_f, &tel::TruckF::batteryVoltage>),
    channel("truck.dashboard.backlight", field<&B::truck_f, &tel::TruckF::dashboardBacklight>),
    channel("truck.wear.engine", field<&B::truck_f, &tel::TruckF::wearEngine>),
    channel("truck.wear.transmission", field<&B::truck_f, &tel::TruckF::wearTransmission>),
    channel("truck.wear.cabin", field<&B::truck_f, &tel::TruckF::wearCabin>),
    channel("truck.wear.chassis", field<&B::truck_f, &tel::TruckF::wearChassis>),
    channel("truck.wear.wheels", field<&B::truck_f, &tel::TruckF::wearWheels>),
    channel("truck.odometer", field<&B::truck_f, &tel::TruckF::truckOdometer>),
    channel("truck.cruise_control", field<&B::truck_f, &tel::TruckF::cruiseControl>),
    channel("truck.navigation.speed.limit", field<&B::truck_f, &tel::TruckF::navigationSpeedLimit>),
    channel("truck.navigation.distance", field<&B::truck_f, &tel::TruckF::navigationDistance>),
    channel("truck.navigation.time", field<&B::truck_f, &tel::TruckF::navigationTime>),
    channel("truck.fuel.range", field<&B::truck_f, &tel::TruckF::fuelRange>),
    wheel_channel("truck.wheel.on_ground", field<&B::truck_b, &tel::TruckB::truckWheelOnGround>),
    wheel_channel("truck.wheel.substance", field<&B::truck_ui, &tel::TruckUi::truckWheelSubstance>),
    wheel_channel("truck.wheel.angular_velocity", field<&B::truck_f, &tel::TruckF::truckWheelAngularVelocity>),
    wheel_channel("truck.wheel.steering", field<&B::truck_f, &tel::TruckF::truckWheelSteering>),
    wheel_channel("truck.wheel.rotation", field<&B::truck_f, &tel::TruckF::truckWheelRotation>),
    wheel_channel("truck.wheel.suspension.deflection", field<&B::truck_f, &tel::TruckF::truckWheelSuspensionDeflection>),
    wheel_channel("truck.wheel.lift", field<&B::truck_f, &tel::TruckF::truckWheelLift>),
    wheel_channel("truck.wheel.lift.offset", field<&B::truck_f, &tel::TruckF::truckWheelLiftOffset>),
    channel("truck.cabin.offset", field<&B::truck_fp, &tel::TruckFp::cabinOffset>),
    channel("truck.cabin.velocity.angular", field<&B::truck_fv, &tel::TruckFv::cabinVelocityAngular>),
    channel("truck.cabin.acceleration.angular", field<&B::truck_fv, &tel::TruckFv::cabinAccelerationAngular>),
    channel("rest.stop", field<&B::truck_i, &tel::TruckI::restStop>),
    channel("local.scale", field<&B::config_f, &tel::ConfigF::localScale>),
    channel("truck.head.offset", field<&B::truck_fp, &tel::TruckFp::headOffset>),
};

// Games with numbered trailers (ETS2 from 1.14, ATS from 1.1).
constexpr ChannelRow<B> job_cargo_damage = channel("job.cargo.damage", field<&B::job_f, &tel::JobF::cargoDamage>);

// Games from ETS2 1.17 and ATS 1.4 on.
constexpr ChannelRow<B> truck_flag_channels[] = {
    channel("truck.hazard.warning", field<&B::truck_b, &tel::TruckB::hazardWarning>),
    channel("truck.differential_lock", field<&B::truck_b, &tel::TruckB::differentialLock>),
    channel("truck.lift_axle", field<&B::truck_b, &tel::TruckB::liftAxle>),
    channel("truck.lift_axle.indicator", field<&B::truck_b, &tel::TruckB::liftAxleIndicator>),
    channel("truck.trailer.lift_axle", field<&B::truck_b, &tel::TruckB::trailerLiftAxle>),
    channel("truck.trailer.lift_axle.indicator", field<&B::truck_b, &tel::TruckB::trailerLiftAxleIndicator>),
};

// Games from ETS2 1.18 and ATS 1.5 on; the wear of the body goes to every numbered trailer.
constexpr ChannelRow<B> multiplayer_time_offset = channel("multiplayer.time.offset", field<&B::multiplayerTimeOffset>);
// Only a suffix: trailer_row puts the prefix in front, so "trailer.0" and ".wear.body" give
// "trailer.0.wear.body".
constexpr ChannelRow<T> trailer_wear_body = channel(".wear.body", field<&T::wearBody>);

// Trailer channels by suffix; the single-trailer games of old have fewer of them.
struct TrailerChannelRow {
  // Through the ChannelRow's field, the trailer record is the base the value goes into.
  ChannelRow<T> channel;  // name holds the suffix
  // True: registered in the old single-trailer games as well. False: registered only for numbered
  // trailers.
  bool single_trailer;
};

// The table order is the registration order. trailer() first goes through the single values, then
// repeats the wheel rows once per wheel.
constexpr TrailerChannelRow trailer_channels[] = {
    // single values first...
    {channel(".connected", field<&T::connected>), true},
    {channel(".cargo.damage", field<&T::cargoDamage>), false},
    {channel(".world.placement", field<&T::worldPlacement>), true},
    {channel(".velocity.linear", field<&T::velocityLinear>), true},
    {channel(".velocity.angular", field<&T::velocityAngular>), true},
    {channel(".acceleration.linear", field<&T::accelerationLinear>), true},
    {channel(".acceleration.angular", field<&T::accelerationAngular>), true},
    {channel(".wear.chassis", field<&T::wearChassis>), true},
    {channel(".wear.wheels", field<&T::wearWheels>), false},
    // ...then, wheel by wheel, these
    {wheel_channel(".wheel.suspension.deflection", field<&T::wheelSuspensionDeflection>), true},
    {wheel_channel(".wheel.on_ground", field<&T::wheelOnGround>), true},
    {wheel_channel(".wheel.substance", field<&T::wheelSubstance>), true},
    {wheel_channel(".wheel.angular_velocity", field<&T::wheelAngularVelocity>), true},
    {wheel_channel(".wheel.steering", field<&T::wheelSteering>), true},
    {wheel_channel(".wheel.rotation", field<&T::wheelRotation>), true},
    {wheel_channel(".wheel.lift", field<&T::wheelLift>), false},
    {wheel_channel(".wheel.lift.offset", field<&T::wheelLiftOffset>), false},
};

// Binds the game's register function to the block. Every registration passes the address of its
// target field as the callback context, so the game writes each value straight into place.
class Registrar {
 public:
  // Keeps a reference to the block. The game holds on to the field addresses, so the block must
  // stay at the same address while the channels are registered.
  Registrar(sdk::RegisterForChannelFn register_for_channel, Block& block)
      : register_(register_for_channel), block_(block) {}

  // A row of the block's own channels: once, or once per index into element index of its field.
  void row(const ChannelRow<B>& row) { row_into(row, row.name, block_); }

  // A trailer channel, named prefix and suffix, into the given record.
  void trailer_row(const ChannelRow<T>& row, const char* prefix, std::size_t record) {
    // The longest name here, "trailer.9" plus ".wheel.suspension.deflection", is 37 characters.
    // snprintf cuts off anything past 95 rather than writing beyond the buffer.
    char name[96];
    std::snprintf(name, sizeof(name), "%s%s", prefix, row.name);
    // record selects trailers[record]. The callers pass 0, or n below trailer_count.
    row_into(row, name, block_.trailers[record]);
  }

  // In single-trailer mode only rows flagged true are registered; numbered trailers get every row.
  void trailer(const char* prefix, std::size_t record, bool single_trailer) {
    for (const TrailerChannelRow& r : trailer_channels) {
      // The first pass covers single-value rows only; the wheel rows follow below.
      if (r.channel.indexes == 0 && (r.single_trailer || !single_trailer)) {
        trailer_row(r.channel, prefix, record);
      }
    }
    char name[96];
    // The loop runs wheel first, then rows, so the game sees wheel 0 of every wheel row, then
    // wheel 1, and so on.
    for (std::uint32_t wheel = 0; wheel < tel::written_wheels; ++wheel) {
      for (const TrailerChannelRow& r : trailer_channels) {
        if (r.channel.indexes != 0 && (r.single_trailer || !single_trailer)) {
          // The name is rebuilt for each row on each wheel because rows alternate within a wheel.
          std::snprintf(name, sizeof(name), "%s%s", prefix, r.channel.name);
          // This calls one() directly instead of row_into, which would register all indexes of a
          // row in a row. Each call targets element wheel of the trailer's array.
          one(name, wheel, r.channel.type, r.channel.field.at(block_.trailers[record], wheel));
        }
      }
    }
  }

 private:
  // A single value is registered once with no_index into the field's first byte. An array row is
  // registered once per index from 0 to indexes - 1, each into its own element.
  template <typename Base>
  void row_into(const ChannelRow<Base>& row, const char* name, Base& base) {
    if (row.indexes == 0) {
      one(name, sdk::no_index, row.type, row.field.first(base));
      return;
    }
    for (std::uint32_t i = 0; i < row.indexes; ++i) {
      one(name, i, row.type, row.field.at(base, i));
    }
  }

  // The no_value flag makes the game call back even when a channel has no value. store_bool then
  // writes false, while the other stores keep the old bytes.
  void one(const char* name, std::uint32_t index, sdk::ValueType type, unsigned char* target) {
    // Results are not looked at: a channel the game refuses keeps its field at zero.
    register_(name, index, type, sdk::channel_flags::no_value, store_for(type), target);
  }

  // The game's registration function, called once for each channel and index.
  sdk::RegisterForChannelFn register_;
  // The block whose field addresses become the callback contexts.
  Block& block_;
};

}  // namespace

// Registers everything into the block state() holds, in the order shown. First come the common
// channels, then the old single trailer, then cargo damage with the numbered trailers, then the
// truck flags, and last the multiplayer offset with body wear. The version bounds match the
// comments on each table above.
void register_channels(sdk::RegisterForChannelFn register_for_channel) {
  Registrar registrar(register_for_channel, *state().block);

  for (const ChannelRow<B>& row : common_channels) {
    registrar.row(row);
  }
  // Old games have one trailer, named plainly "trailer". It goes into record 0 with only the rows
  // flagged for single-trailer games.
  if (game_version_at_most(13, 0)) {
    registrar.trailer("trailer", 0, true);
  }
  if (game_version_at_least(14, 1)) {
    registrar.row(job_cargo_damage);
    // 16 bytes hold "trailer." (8 characters) plus the digits of n and the terminator.
    char prefix[16];
    for (std::size_t n = 0; n < tel::trailer_count; ++n) {
      // This yields "trailer.0", "trailer.1" and so on, with each prefix filling record n.
      std::snprintf(prefix, sizeof(prefix), "trailer.%zu", n);
      registrar.trailer(prefix, n, false);
    }
  }
  // These six flags are single truck values and have no trailer part.
  if (game_version_at_least(17, 4)) {
    for (const ChannelRow<B>& row : truck_flag_channels) {
      registrar.row(row);
    }
  }
  // Body wear is added per numbered trailer by itself, after the rest of each trailer's channels
  // are already registered.
  if (game_version_at_least(18, 5)) {
    registrar.row(multiplayer_time_offset);
    char prefix[16];
    for (std::size_t n = 0; n < tel::trailer_count; ++n) {
      std::snprintf(prefix, sizeof(prefix), "trailer.%zu", n);
      // This uses the same prefix and record as the numbered-trailer loop above, so body wear
      // lands in the record that trailer's other channels fill.
      registrar.trailer_row(trailer_wear_body, prefix, n);
    }
  }
}

}  // namespace quobe::plugin
