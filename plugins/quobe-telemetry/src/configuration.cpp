// Configuration events: the static values of substances, controls, shifter, truck, trailers and
// the job, and the job's beginning and end as the block shows them.
#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "attributes.hpp"
#include "plugin.hpp"

namespace quobe::plugin {

namespace {

#define AT QUOBE_BLOCK_OFFSET
#define TRAILER QUOBE_TRAILER_OFFSET
constexpr std::uint16_t kWheels = tel::kWrittenWheels;
constexpr std::uint16_t kSlots = tel::kShifterSlots;

constexpr AttributeRow kSubstanceRows[] = {
    {"id", Setter::plain_text, AT(substances), 64, tel::kSubstanceCount},
};

constexpr AttributeRow kControlsRows[] = {
    {"shifter.type", Setter::plain_text, AT(config_s.shifterType), 16, 0},
};

constexpr AttributeRow kHshifterRows[] = {
    {"selector.count", Setter::u32, AT(config_ui.selectorCount), 0, 0},
    {"slot.gear", Setter::s32, AT(truck_i.slotGear), 0, kSlots},
    {"slot.handle.position", Setter::u32, AT(truck_ui.slotHandlePosition), 0, kSlots},
    {"slot.selectors", Setter::u32, AT(truck_ui.slotSelectors), 0, kSlots},
};

constexpr AttributeRow kTruckRows[] = {
    {"brand_id", Setter::plain_text, AT(config_s.truckBrandId), 64, 0},
    {"brand", Setter::plain_text, AT(config_s.truckBrand), 64, 0},
    {"id", Setter::plain_text, AT(config_s.truckId), 64, 0},
    {"name", Setter::plain_text, AT(config_s.truckName), 64, 0},
    {"fuel.capacity", Setter::f32, AT(config_f.fuelCapacity), 0, 0},
    {"fuel.warning.factor", Setter::f32, AT(config_f.fuelWarningFactor), 0, 0},
    {"adblue.capacity", Setter::f32, AT(config_f.adblueCapacity), 0, 0},
    {"adblue.warning.factor", Setter::f32, AT(config_f.adblueWarningFactor), 0, 0},
    {"brake.air.pressure.warning", Setter::f32, AT(config_f.brakeAirPressureWarning), 0, 0},
    {"brake.air.pressure.emergency", Setter::f32, AT(config_f.brakeAirPressureEmergency), 0, 0},
    {"oil.pressure.warning", Setter::f32, AT(config_f.oilPressureWarning), 0, 0},
    {"water.temperature.warning", Setter::f32, AT(config_f.waterTemperatureWarning), 0, 0},
    {"battery.voltage.warning", Setter::f32, AT(config_f.batteryVoltageWarning), 0, 0},
    {"rpm.limit", Setter::f32, AT(config_f.rpmLimit), 0, 0},
    {"gears.forward", Setter::u32, AT(config_ui.gearsForward), 0, 0},
    {"gears.reverse", Setter::u32, AT(config_ui.gearsReverse), 0, 0},
    {"retarder.steps", Setter::u32, AT(config_ui.retarderSteps), 0, 0},
    {"cabin.position", Setter::fvector, AT(truck_fv.cabinPosition), 0, 0},
    {"head.position", Setter::fvector, AT(truck_fv.headPosition), 0, 0},
    {"hook.position", Setter::fvector, AT(truck_fv.hookPosition), 0, 0},
    {"wheels.count", Setter::u32, AT(config_ui.truckWheelsCount), 0, 0},
    {"wheel.position", Setter::fvector_split, AT(truck_fv.truckWheelPositionX), 0, kWheels},
    {"wheel.steerable", Setter::boolean, AT(config_b.truckWheelSteerable), 0, kWheels},
    {"wheel.simulated", Setter::boolean, AT(config_b.truckWheelSimulated), 0, kWheels},
    {"wheel.radius", Setter::f32, AT(config_f.truckWheelRadius), 0, kWheels},
    {"wheel.powered", Setter::boolean, AT(config_b.truckWheelPowered), 0, kWheels},
    {"wheel.liftable", Setter::boolean, AT(config_b.truckWheelLiftable), 0, kWheels},
    {"differential.ratio", Setter::f32, AT(config_f.differentialRatio), 0, 0},
    {"forward.ratio", Setter::f32, AT(config_f.forwardRatio), 0, tel::kForwardGears},
    {"reverse.ratio", Setter::f32, AT(config_f.reverseRatio), 0, tel::kReverseGears},
    {"license.plate", Setter::plain_text, AT(config_s.truckLicensePlate), 64, 0},
    {"license.plate.country", Setter::plain_text, AT(config_s.truckLicensePlateCountry), 64, 0},
    {"license.plate.country.id", Setter::plain_text, AT(config_s.truckLicensePlateCountryId), 64, 0},
};

// Offsets into the trailer record named by the configuration.
constexpr AttributeRow kTrailerRows[] = {
    {"id", Setter::plain_text, TRAILER(id), 64, 0},
    {"cargo.accessory.id", Setter::plain_text, TRAILER(cargoAccessoryId), 64, 0},
    {"hook.position", Setter::fvector, TRAILER(hookPosition), 0, 0},
    {"wheels.count", Setter::u32, TRAILER(wheelsCount), 0, 0},
    {"wheel.position", Setter::fvector_split, TRAILER(wheelPositionX), 0, kWheels},
    {"wheel.steerable", Setter::boolean, TRAILER(wheelSteerable), 0, kWheels},
    {"wheel.simulated", Setter::boolean, TRAILER(wheelSimulated), 0, kWheels},
    {"wheel.radius", Setter::f32, TRAILER(wheelRadius), 0, kWheels},
    {"wheel.powered", Setter::boolean, TRAILER(wheelPowered), 0, kWheels},
    {"wheel.liftable", Setter::boolean, TRAILER(wheelLiftable), 0, kWheels},
    {"body.type", Setter::plain_text, TRAILER(bodyType), 64, 0},
    {"brand_id", Setter::plain_text, TRAILER(brandId), 64, 0},
    {"brand", Setter::plain_text, TRAILER(brand), 64, 0},
    {"name", Setter::plain_text, TRAILER(name), 64, 0},
    {"chain.type", Setter::plain_text, TRAILER(chainType), 64, 0},
    {"license.plate", Setter::plain_text, TRAILER(licensePlate), 64, 0},
    {"license.plate.country", Setter::plain_text, TRAILER(licensePlateCountry), 64, 0},
    {"license.plate.country.id", Setter::plain_text, TRAILER(licensePlateCountryId), 64, 0},
};

constexpr AttributeRow kJobRows[] = {
    {"cargo.id", Setter::plain_text, AT(config_s.cargoId), 64, 0},
    {"cargo", Setter::plain_text, AT(config_s.cargo), 64, 0},
    {"cargo.mass", Setter::f32, AT(config_f.cargoMass), 0, 0},
    {"destination.city.id", Setter::plain_text, AT(config_s.cityDstId), 64, 0},
    {"destination.city", Setter::plain_text, AT(config_s.cityDst), 64, 0},
    {"source.city.id", Setter::plain_text, AT(config_s.citySrcId), 64, 0},
    {"source.city", Setter::plain_text, AT(config_s.citySrc), 64, 0},
    {"destination.company.id", Setter::plain_text, AT(config_s.compDstId), 64, 0},
    {"destination.company", Setter::plain_text, AT(config_s.compDst), 64, 0},
    {"source.company.id", Setter::plain_text, AT(config_s.compSrcId), 64, 0},
    {"source.company", Setter::plain_text, AT(config_s.compSrc), 64, 0},
    {"income", Setter::u64, AT(config_ull.jobIncome), 0, 0},
    {"delivery.time", Setter::u32, AT(config_ui.deliveryTime), 0, 0},
    {"cargo.loaded", Setter::boolean, AT(config_b.isCargoLoaded), 0, 0},
    // Only 20 bytes of the market name are copied; the rest of the field keeps its bytes.
    {"job.market", Setter::plain_text, AT(config_s.jobMarket), 20, 0},
    {"is.special.job", Setter::boolean, AT(config_b.isSpecialJob), 0, 0},
    {"cargo.unit.count", Setter::u32, AT(config_ui.cargoUnitCount), 0, 0},
    {"cargo.unit.mass", Setter::f32, AT(config_f.cargoUnitMass), 0, 0},
    {"planned_distance.km", Setter::u32, AT(config_ui.plannedDistanceKm), 0, 0},
};

// config_attributes, by group number.
constexpr std::span<const AttributeRow> kConfigGroups[] = {
    kSubstanceRows, kControlsRows, kHshifterRows, kTruckRows, kTrailerRows, kJobRows,
};
static_assert(std::size(kSubstanceRows) + std::size(kControlsRows) + std::size(kHshifterRows) +
                  std::size(kTruckRows) + std::size(kTrailerRows) + std::size(kJobRows) ==
              76);

constexpr int kGroupSubstances = 0;
constexpr int kGroupControls = 1;
constexpr int kGroupHshifter = 2;
constexpr int kGroupTruck = 3;
constexpr int kGroupTrailer = 4;
constexpr int kGroupJob = 5;

// The car and bus job path: texts always terminated, numbers of any type converted.
constexpr AttributeRow kNewJobRows[] = {
    {"cargo.id", Setter::terminated_text, AT(config_s.cargoId), 64, 0},
    {"cargo", Setter::terminated_text, AT(config_s.cargo), 64, 0},
    {"destination.city.id", Setter::terminated_text, AT(config_s.cityDstId), 64, 0},
    {"destination.city", Setter::terminated_text, AT(config_s.cityDst), 64, 0},
    {"source.city.id", Setter::terminated_text, AT(config_s.citySrcId), 64, 0},
    {"source.city", Setter::terminated_text, AT(config_s.citySrc), 64, 0},
    {"destination.company.id", Setter::terminated_text, AT(config_s.compDstId), 64, 0},
    {"destination.company", Setter::terminated_text, AT(config_s.compDst), 64, 0},
    {"source.company.id", Setter::terminated_text, AT(config_s.compSrcId), 64, 0},
    {"source.company", Setter::terminated_text, AT(config_s.compSrc), 64, 0},
    {"car_job.market", Setter::terminated_text, AT(config_s.jobMarket), 32, 0},
    {"bus_job.market", Setter::terminated_text, AT(config_s.jobMarket), 32, 0},
    {"job.market", Setter::terminated_text, AT(config_s.jobMarket), 32, 0},
    {"income", Setter::number_u64, AT(config_ull.jobIncome), 0, 0},
    {"delivery.time", Setter::number_u32, AT(config_ui.deliveryTime), 0, 0},
    {"planned_distance.km", Setter::number_u32, AT(config_ui.plannedDistanceKm), 0, 0},
    {"cargo.unit.count", Setter::number_u32, AT(config_ui.cargoUnitCount), 0, 0},
    {"cargo.mass", Setter::number_f32, AT(config_f.cargoMass), 0, 0},
};

constexpr AttributeRow kBusStageRows[] = {
    {"bus.stages.count", Setter::number_u32, AT(quobe.busStageCount), 0, 0},
    {"bus.stages.current", Setter::number_u32, AT(quobe.busStageCurrent), 0, 0},
};
#undef AT
#undef TRAILER

std::uint32_t job_kind_of(const char* id) {
  if (id == nullptr) {
    return tel::kJobKindNone;
  }
  const std::string_view name(id);
  if (name == "job") {
    return tel::kJobKindCargo;
  }
  if (name == "car_job") {
    return tel::kJobKindCar;
  }
  if (name == "bus_job") {
    return tel::kJobKindPassengers;
  }
  return tel::kJobKindNone;
}

// ---- the car and bus job path ----------------------------------------------------------------

bool store_bus_attribute(const sdk::NamedValue& attribute) {
  if (store_named(kBusStageRows, attribute, block_bytes())) {
    return true;
  }
  const std::string_view name(attribute.name);
  if (!name.starts_with("source_stop.") && !name.starts_with("destination_stop.")) {
    return false;
  }
  PluginState& s = state();
  tel::QuobeZone& zone = s.block->quobe;
  const std::uint32_t stop = attribute.index == sdk::no_index ? 0 : attribute.index;
  const sdk::Value& value = attribute.value;
  const bool source_name = name == "source_stop.name";
  const bool destination_name = name == "destination_stop.name";
  const bool planned = !source_name && !destination_name && name.ends_with("entering_passengers.planned");
  if (!source_name && !destination_name && !planned) {
    // Other stop details are known but not kept.
    return name.ends_with(".type") || name.ends_with(".id") || name.find("_time.") != std::string_view::npos ||
           name.find("leaving_passengers.") != std::string_view::npos ||
           name.find("entering_passengers.") != std::string_view::npos;
  }
  if (stop >= tel::kBusStopCount) {
    return true;
  }
  // A value that cannot be stored does not count as a stop either.
  if (planned) {
    const std::optional<double> number = value_as_number(value);
    if (!number) {
      return true;
    }
    s.planned_entering[stop] = clamped_u32(*number);
  } else {
    if (!is_text(value)) {
      return true;
    }
    copy_text(source_name ? zone.busSourceStop[stop] : zone.busDestinationStop[stop], 64, value);
  }
  s.stop_count = std::max(s.stop_count, stop + 1);
  return true;
}

// Logs an unknown bus job attribute once per name (its first 47 characters), for at most 48
// names over the plug-in's life, so a game that sends many new ones cannot flood its log.
void log_unknown_bus_attribute(const sdk::NamedValue& attribute) {
  PluginState& s = state();
  for (std::size_t i = 0; i < s.logged_bus_attribute_count; ++i) {
    if (std::strncmp(s.logged_bus_attributes[i], attribute.name, kLoggedNameLength) == 0) {
      return;
    }
  }
  if (s.logged_bus_attribute_count >= kLoggedNameCapacity) {
    return;
  }
  char* slot = s.logged_bus_attributes[s.logged_bus_attribute_count++];
  std::strncpy(slot, attribute.name, kLoggedNameLength);
  slot[kLoggedNameLength] = '\0';
  sdk_log(sdk::log_type::message, "[quobe] bus job attribute not stored: %s (index %u, type %u)", attribute.name,
          attribute.index, attribute.value.type);
}

void store_new_job_attribute(const sdk::NamedValue& attribute, std::uint32_t kind) {
  if (store_named(kNewJobRows, attribute, block_bytes()) || kind != tel::kJobKindPassengers ||
      store_bus_attribute(attribute)) {
    return;
  }
  log_unknown_bus_attribute(attribute);
}

void finish_job_attributes(std::uint32_t kind) {
  PluginState& s = state();
  tel::TelemetryBlock& block = *s.block;
  block.config_b.isCargoLoaded = 1;
  if (kind != tel::kJobKindPassengers) {
    return;
  }
  std::uint32_t stages = block.quobe.busStageCount;
  if (stages == 0 || stages > tel::kBusStopCount) {
    stages = std::min<std::uint32_t>(s.stop_count, tel::kBusStopCount);
  }
  block.quobe.busStageCount = stages;
  std::uint64_t passengers = 0;
  for (std::uint32_t i = 0; i < stages; ++i) {
    passengers += s.planned_entering[i];
  }
  block.quobe.busPassengersPlanned = static_cast<std::uint32_t>(std::min<std::uint64_t>(passengers, UINT32_MAX));
  if (stages > 0) {
    if (block.config_s.citySrc[0] == '\0') {
      std::memcpy(block.config_s.citySrc, block.quobe.busSourceStop[0], 64);
    }
    if (block.config_s.cityDst[0] == '\0') {
      std::memcpy(block.config_s.cityDst, block.quobe.busDestinationStop[stages - 1], 64);
    }
  }
}

// ---- job state -------------------------------------------------------------------------------

void clear_job_fields() {
  tel::TelemetryBlock& block = *state().block;
  block.config_ull.jobIncome = 0;
  block.config_ui.deliveryTime = 0;
  block.config_f.cargoMass = 0.0F;
  block.config_ui.cargoUnitCount = 0;
  block.config_f.cargoUnitMass = 0.0F;
  block.job_f.cargoDamage = 0.0F;
  block.config_b.isCargoLoaded = 0;
  block.config_ui.plannedDistanceKm = 0;
  tel::ConfigS& texts = block.config_s;
  for (char* field : {texts.compDstId, texts.compSrcId, texts.cityDstId, texts.citySrcId, texts.citySrc,
                      texts.cityDst, texts.compSrc, texts.compDst, texts.cargoId, texts.cargo}) {
    std::memset(field, 0, 64);
  }
  std::memset(texts.jobMarket, 0, sizeof(texts.jobMarket));
}

void clear_bus_zone() {
  PluginState& s = state();
  tel::QuobeZone& zone = s.block->quobe;
  zone.busStageCount = 0;
  zone.busStageCurrent = 0;
  zone.busPassengersPlanned = 0;
  std::memset(zone.busSourceStop, 0, sizeof(zone.busSourceStop));
  std::memset(zone.busDestinationStop, 0, sizeof(zone.busDestinationStop));
  std::fill(std::begin(s.planned_entering), std::end(s.planned_entering), 0U);
  s.stop_count = 0;
}

// The job's fields are written before onJob rises, so a reader that sees the job sees them too.
void begin_or_keep_job(tel::TelemetryBlock& block, std::uint32_t kind, bool clear_bus_zone_on_begin) {
  const bool begins = block.special_b.onJob == 0 || block.quobe.jobKind != kind;
  if (begins) {
    block.gameplay_ui.jobStartGameTime = block.config_ui.gameTime;
    if (clear_bus_zone_on_begin) {
      clear_bus_zone();
    }
  }
  block.quobe.jobKind = kind;
  if (begins) {
    publish_byte(block.special_b.onJob, 1);
  }
}

// An empty configuration of the running job's kind ends it.
void end_job_if_running(tel::TelemetryBlock& block, std::uint32_t kind) {
  if (block.special_b.onJob != 1 || block.quobe.jobKind != kind) {
    return;
  }
  publish_byte(block.special_b.onJob, 0);
  block.quobe.jobKind = tel::kJobKindNone;
  flip(block.special_b.jobFinished);
}

void configure_new_job(tel::TelemetryBlock& block, std::uint32_t kind, const sdk::NamedValue* attributes) {
  if (attributes == nullptr || attributes->name == nullptr) {
    end_job_if_running(block, kind);
    return;
  }
  clear_job();
  for (const sdk::NamedValue* a = attributes; a->name != nullptr; ++a) {
    store_new_job_attribute(*a, kind);
  }
  finish_job_attributes(kind);
  begin_or_keep_job(block, kind, false);
}

struct Target {
  bool store = true;
  int group = kGroupSubstances;
  std::size_t trailer = 0;
};

void log_unexpected_configuration(const char* id) {
  sdk_log(sdk::log_type::warning, "Something went wrong with this configuration %s", printable(id));
}

// Where the attributes of a configuration that is not a job go.
Target target_of(tel::TelemetryBlock& block, const char* id) {
  const std::string_view name = id != nullptr ? std::string_view(id) : std::string_view();
  if (id != nullptr) {
    if (name == "substances") return {true, kGroupSubstances, 0};
    if (name == "controls") return {true, kGroupControls, 0};
    if (name == "hshifter") return {true, kGroupHshifter, 0};
    if (name == "truck") return {true, kGroupTruck, 0};
    if (name == "job") return {true, kGroupJob, 0};
  }
  if (game_version_at_most(13, 0)) {
    // Games with one trailer describe it afresh in every trailer configuration.
    block.trailers[0] = tel::TrailerRecord{};
    if (name == "trailer") {
      return {true, kGroupTrailer, 0};
    }
    log_unexpected_configuration(id);
    return {true, kGroupSubstances, 0};
  }
  if (name.find("trailer") == std::string_view::npos) {
    log_unexpected_configuration(id);
    return {true, kGroupSubstances, 0};
  }
  if (name == "trailer") {
    // Games with numbered trailers describe each one in its own configuration.
    return {false, 0, 0};
  }
  const char last = name.back();
  if (last < '0' || last > '9') {
    sdk_log(sdk::log_type::warning, "Something went wrong while parsing trailer id");
    return {false, 0, 0};
  }
  const auto trailer = static_cast<std::size_t>(last - '0');
  block.trailers[trailer] = tel::TrailerRecord{};
  return {true, kGroupTrailer, trailer};
}

}  // namespace

void clear_job() {
  clear_job_fields();
  clear_bus_zone();
}

void on_configuration(sdk::Event /*event*/, const void* info, void* /*context*/) {
  PluginState& s = state();
  if (info == nullptr || s.block == nullptr) {
    return;
  }
  tel::TelemetryBlock& block = *s.block;
  const auto& configuration = *static_cast<const sdk::ConfigurationInfo*>(info);
  const sdk::NamedValue* attributes = configuration.attributes;

  const std::uint32_t kind = job_kind_of(configuration.id);
  if (kind == tel::kJobKindCar || kind == tel::kJobKindPassengers) {
    configure_new_job(block, kind, attributes);
    return;
  }

  const Target target = target_of(block, configuration.id);
  if (!target.store) {
    return;
  }
  unsigned char* base = target.group == kGroupTrailer
                            ? reinterpret_cast<unsigned char*>(&block.trailers[target.trailer])
                            : block_bytes();
  for (const sdk::NamedValue* a = attributes; a != nullptr && a->name != nullptr; ++a) {
    if (!store_named(kConfigGroups[target.group], *a, base)) {
      sdk_log(sdk::log_type::error, "attribute not handled id: %i attribute: %s", target.group, a->name);
    }
  }

  if (target.group == kGroupJob) {
    if (attributes != nullptr && attributes->name != nullptr) {
      begin_or_keep_job(block, tel::kJobKindCargo, true);
    } else {
      end_job_if_running(block, tel::kJobKindCargo);
    }
  }
}

}  // namespace quobe::plugin
