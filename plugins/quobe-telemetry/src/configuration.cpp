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

using B = Block;
using T = Trailer;
// The same wheel count is passed to every per-wheel row, the truck's and the trailers', so both
// sides use one wheel limit.
constexpr std::uint32_t wheel_count = tel::written_wheels;

// Rows of the "substances" configuration. The group number of each table is its position in
// config_groups.
constexpr AttributeRow<B> substance_rows[] = {
    indexed("id", field<&B::substances>),
};

constexpr AttributeRow<B> controls_rows[] = {
    exact("shifter.type", field<&B::config_s, &tel::ConfigS::shifterType>),
};

// The shifter rows write into both the configuration sections and the truck sections of the block.
// Three of them are indexed, one entry per slot.
constexpr AttributeRow<B> hshifter_rows[] = {
    exact("selector.count", field<&B::config_ui, &tel::ConfigUi::selectorCount>),
    indexed("slot.gear", field<&B::truck_i, &tel::TruckI::slotGear>),
    indexed("slot.handle.position", field<&B::truck_ui, &tel::TruckUi::slotHandlePosition>),
    indexed("slot.selectors", field<&B::truck_ui, &tel::TruckUi::slotSelectors>),
};

// Rows of the "truck" configuration. The wheel rows take wheel_count entries, and the gear ratio
// rows are indexed without a given count.
constexpr AttributeRow<B> truck_rows[] = {
    exact("brand_id", field<&B::config_s, &tel::ConfigS::truckBrandId>),
    exact("brand", field<&B::config_s, &tel::ConfigS::truckBrand>),
    exact("id", field<&B::config_s, &tel::ConfigS::truckId>),
    exact("name", field<&B::config_s, &tel::ConfigS::truckName>),
    exact("fuel.capacity", field<&B::config_f, &tel::ConfigF::fuelCapacity>),
    exact("fuel.warning.factor", field<&B::config_f, &tel::ConfigF::fuelWarningFactor>),
    exact("adblue.capacity", field<&B::config_f, &tel::ConfigF::adblueCapacity>),
    exact("adblue.warning.factor", field<&B::config_f, &tel::ConfigF::adblueWarningFactor>),
    exact("brake.air.pressure.warning", field<&B::config_f, &tel::ConfigF::brakeAirPressureWarning>),
    exact("brake.air.pressure.emergency", field<&B::config_f, &tel::ConfigF::brakeAirPressureEmergency>),
    exact("oil.pressure.warning", field<&B::config_f, &tel::ConfigF::oilPressureWarning>),
    exact("water.temperature.warning", field<&B::config_f, &tel::ConfigF::waterTemperatureWarning>),
    exact("battery.voltage.warning", field<&B::config_f, &tel::ConfigF::batteryVoltageWarning>),
    exact("rpm.limit", field<&B::config_f, &tel::ConfigF::rpmLimit>),
    exact("gears.forward", field<&B::config_ui, &tel::ConfigUi::gearsForward>),
    exact("gears.reverse", field<&B::config_ui, &tel::ConfigUi::gearsReverse>),
    exact("retarder.steps", field<&B::config_ui, &tel::ConfigUi::retarderSteps>),
    exact("cabin.position", field<&B::truck_fv, &tel::TruckFv::cabinPosition>),
    exact("head.position", field<&B::truck_fv, &tel::TruckFv::headPosition>),
    exact("hook.position", field<&B::truck_fv, &tel::TruckFv::hookPosition>),
    exact("wheels.count", field<&B::config_ui, &tel::ConfigUi::truckWheelsCount>),
    split("wheel.position", field<&B::truck_fv, &tel::TruckFv::truckWheelPositionX>,
          field<&B::truck_fv, &tel::TruckFv::truckWheelPositionY>, field<&B::truck_fv, &tel::TruckFv::truckWheelPositionZ>,
          wheel_count),
    indexed("wheel.steerable", field<&B::config_b, &tel::ConfigB::truckWheelSteerable>, wheel_count),
    indexed("wheel.simulated", field<&B::config_b, &tel::ConfigB::truckWheelSimulated>, wheel_count),
    indexed("wheel.radius", field<&B::config_f, &tel::ConfigF::truckWheelRadius>, wheel_count),
    indexed("wheel.powered", field<&B::config_b, &tel::ConfigB::truckWheelPowered>, wheel_count),
    indexed("wheel.liftable", field<&B::config_b, &tel::ConfigB::truckWheelLiftable>, wheel_count),
    exact("differential.ratio", field<&B::config_f, &tel::ConfigF::differentialRatio>),
    indexed("forward.ratio", field<&B::config_f, &tel::ConfigF::forwardRatio>),
    indexed("reverse.ratio", field<&B::config_f, &tel::ConfigF::reverseRatio>),
    exact("license.plate", field<&B::config_s, &tel::ConfigS::truckLicensePlate>),
    exact("license.plate.country", field<&B::config_s, &tel::ConfigS::truckLicensePlateCountry>),
    exact("license.plate.country.id", field<&B::config_s, &tel::ConfigS::truckLicensePlateCountryId>),
};

// Into the trailer record named by the configuration.
constexpr AttributeRow<T> trailer_rows[] = {
    exact("id", field<&T::id>),
    exact("cargo.accessory.id", field<&T::cargoAccessoryId>),
    exact("hook.position", field<&T::hookPosition>),
    exact("wheels.count", field<&T::wheelsCount>),
    split("wheel.position", field<&T::wheelPositionX>, field<&T::wheelPositionY>, field<&T::wheelPositionZ>, wheel_count),
    indexed("wheel.steerable", field<&T::wheelSteerable>, wheel_count),
    indexed("wheel.simulated", field<&T::wheelSimulated>, wheel_count),
    indexed("wheel.radius", field<&T::wheelRadius>, wheel_count),
    indexed("wheel.powered", field<&T::wheelPowered>, wheel_count),
    indexed("wheel.liftable", field<&T::wheelLiftable>, wheel_count),
    exact("body.type", field<&T::bodyType>),
    exact("brand_id", field<&T::brandId>),
    exact("brand", field<&T::brand>),
    exact("name", field<&T::name>),
    exact("chain.type", field<&T::chainType>),
    exact("license.plate", field<&T::licensePlate>),
    exact("license.plate.country", field<&T::licensePlateCountry>),
    exact("license.plate.country.id", field<&T::licensePlateCountryId>),
};

// Rows of the cargo-job "job" configuration. on_configuration reads them through
// config_groups[group_job], while the car and bus jobs use new_job_rows instead.
constexpr AttributeRow<B> job_rows[] = {
    exact("cargo.id", field<&B::config_s, &tel::ConfigS::cargoId>),
    exact("cargo", field<&B::config_s, &tel::ConfigS::cargo>),
    exact("cargo.mass", field<&B::config_f, &tel::ConfigF::cargoMass>),
    exact("destination.city.id", field<&B::config_s, &tel::ConfigS::cityDstId>),
    exact("destination.city", field<&B::config_s, &tel::ConfigS::cityDst>),
    exact("source.city.id", field<&B::config_s, &tel::ConfigS::citySrcId>),
    exact("source.city", field<&B::config_s, &tel::ConfigS::citySrc>),
    exact("destination.company.id", field<&B::config_s, &tel::ConfigS::compDstId>),
    exact("destination.company", field<&B::config_s, &tel::ConfigS::compDst>),
    exact("source.company.id", field<&B::config_s, &tel::ConfigS::compSrcId>),
    exact("source.company", field<&B::config_s, &tel::ConfigS::compSrc>),
    exact("income", field<&B::config_ull, &tel::ConfigUll::jobIncome>),
    exact("delivery.time", field<&B::config_ui, &tel::ConfigUi::deliveryTime>),
    exact("cargo.loaded", field<&B::config_b, &tel::ConfigB::isCargoLoaded>),
    // Only 20 bytes of the market name are copied; the rest of the field keeps its bytes.
    exact_text("job.market", field<&B::config_s, &tel::ConfigS::jobMarket>, 20),
    exact("is.special.job", field<&B::config_b, &tel::ConfigB::isSpecialJob>),
    exact("cargo.unit.count", field<&B::config_ui, &tel::ConfigUi::cargoUnitCount>),
    exact("cargo.unit.mass", field<&B::config_f, &tel::ConfigF::cargoUnitMass>),
    exact("planned_distance.km", field<&B::config_ui, &tel::ConfigUi::plannedDistanceKm>),
};

// config_attributes by group number; the trailers' rows (group 4) address a trailer record.
constexpr std::span<const AttributeRow<B>> config_groups[] = {
    substance_rows, controls_rows, hshifter_rows, truck_rows, {}, job_rows,
};
// Guards the row tables against silent edits: 1 + 1 + 4 + 33 + 18 + 19 = 76. Adding or removing
// any row, the trailer rows included, fails the build until this total is changed.
static_assert(std::size(substance_rows) + std::size(controls_rows) + std::size(hshifter_rows) +
                  std::size(truck_rows) + std::size(trailer_rows) + std::size(job_rows) ==
              76);

// The numbers must match the positions in config_groups, because on_configuration indexes that
// array with Target::group.
constexpr int group_substances = 0;
constexpr int group_controls = 1;
constexpr int group_hshifter = 2;
constexpr int group_truck = 3;
// Has an empty span in config_groups. on_configuration never indexes it, since trailer attributes
// go to trailer_rows and a trailer record.
constexpr int group_trailer = 4;
constexpr int group_job = 5;

// The car and bus job path: texts always terminated, numbers of any type converted.
constexpr AttributeRow<B> new_job_rows[] = {
    converted("cargo.id", field<&B::config_s, &tel::ConfigS::cargoId>),
    converted("cargo", field<&B::config_s, &tel::ConfigS::cargo>),
    converted("destination.city.id", field<&B::config_s, &tel::ConfigS::cityDstId>),
    converted("destination.city", field<&B::config_s, &tel::ConfigS::cityDst>),
    converted("source.city.id", field<&B::config_s, &tel::ConfigS::citySrcId>),
    converted("source.city", field<&B::config_s, &tel::ConfigS::citySrc>),
    converted("destination.company.id", field<&B::config_s, &tel::ConfigS::compDstId>),
    converted("destination.company", field<&B::config_s, &tel::ConfigS::compDst>),
    converted("source.company.id", field<&B::config_s, &tel::ConfigS::compSrcId>),
    converted("source.company", field<&B::config_s, &tel::ConfigS::compSrc>),
    converted("car_job.market", field<&B::config_s, &tel::ConfigS::jobMarket>),
    converted("bus_job.market", field<&B::config_s, &tel::ConfigS::jobMarket>),
    converted("job.market", field<&B::config_s, &tel::ConfigS::jobMarket>),
    converted("income", field<&B::config_ull, &tel::ConfigUll::jobIncome>),
    converted("delivery.time", field<&B::config_ui, &tel::ConfigUi::deliveryTime>),
    converted("planned_distance.km", field<&B::config_ui, &tel::ConfigUi::plannedDistanceKm>),
    converted("cargo.unit.count", field<&B::config_ui, &tel::ConfigUi::cargoUnitCount>),
    converted("cargo.mass", field<&B::config_f, &tel::ConfigF::cargoMass>),
};

// These are tried first for every bus job attribute. busStageCount may later be replaced in
// finish_job_attributes when it is zero or too large.
constexpr AttributeRow<B> bus_stage_rows[] = {
    converted("bus.stages.count", field<&B::quobe, &tel::QuobeZone::busStageCount>),
    converted("bus.stages.current", field<&B::quobe, &tel::QuobeZone::busStageCurrent>),
};

// Maps a configuration id to a job kind: "job" to cargo, "car_job" to car, "bus_job" to
// passengers. A null id or any other id gives none.
std::uint32_t job_kind_of(const char* id) {
  if (id == nullptr) {
    return tel::job_kind_none;
  }
  const std::string_view name(id);
  if (name == "job") {
    return tel::job_kind_cargo;
  }
  if (name == "car_job") {
    return tel::job_kind_car;
  }
  if (name == "bus_job") {
    return tel::job_kind_passengers;
  }
  return tel::job_kind_none;
}

// ---- the car and bus job path ----------------------------------------------------------------

bool store_bus_attribute(const sdk::NamedValue& attribute) {
  // Returns true for every attribute it recognises, stored or not. The caller logs only the ones
  // that come back false.
  if (store_named(bus_stage_rows, attribute, *state().block)) {
    return true;
  }
  const std::string_view name(attribute.name);
  if (!name.starts_with("source_stop.") && !name.starts_with("destination_stop.")) {
    return false;
  }
  PluginState& s = state();
  tel::QuobeZone& zone = s.block->quobe;
  // An attribute without an index counts as stop 0.
  const std::uint32_t stop = attribute.index == sdk::no_index ? 0 : attribute.index;
  const sdk::Value& value = attribute.value;
  const bool source_name = name == "source_stop.name";
  const bool destination_name = name == "destination_stop.name";
  // Only source_stop.name, destination_stop.name and any stop's entering_passengers.planned are
  // kept. Planned counts are checked only once neither name matched.
  const bool planned = !source_name && !destination_name && name.ends_with("entering_passengers.planned");
  if (!source_name && !destination_name && !planned) {
    // Other stop details are known but not kept.
    return name.ends_with(".type") || name.ends_with(".id") || name.find("_time.") != std::string_view::npos ||
           name.find("leaving_passengers.") != std::string_view::npos ||
           name.find("entering_passengers.") != std::string_view::npos;
  }
  // A stop beyond the zone's capacity is accepted but dropped, and it does not raise stop_count.
  if (stop >= tel::bus_stop_count) {
    return true;
  }
  // The stop counts even when its value has the wrong type; only that value is not kept.
  if (planned) {
    if (const std::optional<double> number = value_as_number(value)) {
      s.planned_entering[stop] = clamped_u32(*number);
    }
  } else {
    copy_text(source_name ? zone.busSourceStop[stop] : zone.busDestinationStop[stop], sizeof(zone.busSourceStop[stop]),
              value);
  }
  // stop_count becomes the highest stop index seen plus one. Stops 0 and 3 give 4, even if stops 1
  // and 2 never arrived.
  s.stop_count = std::max(s.stop_count, stop + 1);
  return true;
}

// Logs an unknown bus job attribute once per name (its first 47 characters), for at most 48
// names over the plug-in's life, so a game that sends many new ones cannot flood its log.
void log_unknown_bus_attribute(const sdk::NamedValue& attribute) {
  PluginState& s = state();
  for (std::size_t i = 0; i < s.logged_bus_attribute_count; ++i) {
    // Only the first logged_name_length characters are compared, so two names that share that
    // prefix are logged once.
    if (std::strncmp(s.logged_bus_attributes[i], attribute.name, logged_name_length) == 0) {
      return;
    }
  }
  if (s.logged_bus_attribute_count >= logged_name_capacity) {
    return;
  }
  char* slot = s.logged_bus_attributes[s.logged_bus_attribute_count++];
  std::strncpy(slot, attribute.name, logged_name_length);
  // strncpy leaves the slot unterminated when the name is at least logged_name_length long, so the
  // terminator is written explicitly.
  slot[logged_name_length] = '\0';
  sdk_log(sdk::log_type::message, "[quobe] bus job attribute not stored: %s (index %u, type %u)", attribute.name,
          attribute.index, attribute.value.type);
}

void store_new_job_attribute(const sdk::NamedValue& attribute, std::uint32_t kind) {
  // The short-circuit order matters. An attribute that matches new_job_rows ends the work at once.
  // A car job drops an unmatched attribute without logging it. A bus job tries the stop storage,
  // and only logs what that rejects.
  if (store_named(new_job_rows, attribute, *state().block) || kind != tel::job_kind_passengers ||
      store_bus_attribute(attribute)) {
    return;
  }
  log_unknown_bus_attribute(attribute);
}

// Runs after all of a car or bus job's attributes are stored. For bus jobs it settles the stage
// count, the planned passengers and the fallback cities.
void finish_job_attributes(std::uint32_t kind) {
  PluginState& s = state();
  tel::TelemetryBlock& block = *s.block;
  // new_job_rows has no cargo.loaded row, so car and bus jobs are always marked loaded here.
  block.config_b.isCargoLoaded = 1;
  if (kind != tel::job_kind_passengers) {
    return;
  }
  std::uint32_t stages = block.quobe.busStageCount;
  // The game's stage count is used only when it lies in 1..bus_stop_count. Otherwise the stops
  // seen decide it. For example, a count of 0 with stops up to index 2 gives stop_count 3, and so
  // 3 stages.
  if (stages == 0 || stages > tel::bus_stop_count) {
    stages = std::min<std::uint32_t>(s.stop_count, tel::bus_stop_count);
  }
  block.quobe.busStageCount = stages;
  // The sum is taken in 64 bits and then clamped, so many large planned counts saturate at
  // UINT32_MAX instead of wrapping.
  std::uint64_t passengers = 0;
  for (std::uint32_t i = 0; i < stages; ++i) {
    passengers += s.planned_entering[i];
  }
  block.quobe.busPassengersPlanned = static_cast<std::uint32_t>(std::min<std::uint64_t>(passengers, UINT32_MAX));
  if (stages > 0) {
    static_assert(sizeof(block.config_s.citySrc) == sizeof(block.quobe.busSourceStop[0]) &&
                  sizeof(block.config_s.cityDst) == sizeof(block.quobe.busDestinationStop[0]));
    // Empty city texts are filled from the first stop's source and the last stage's destination.
    // Whole buffers are copied, which the static_assert makes exact. A last stop that was never
    // sent copies an empty text, since clear_job zeroed the zone first.
    if (block.config_s.citySrc[0] == '\0') {
      std::memcpy(block.config_s.citySrc, block.quobe.busSourceStop[0], sizeof(block.config_s.citySrc));
    }
    if (block.config_s.cityDst[0] == '\0') {
      std::memcpy(block.config_s.cityDst, block.quobe.busDestinationStop[stages - 1], sizeof(block.config_s.cityDst));
    }
  }
}

// ---- job state -------------------------------------------------------------------------------

void clear_job_fields() {
  // Resets the job's numbers to zero and zero-fills the ten job texts and the market text across
  // their full size.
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
  for (auto* text : {&texts.compDstId, &texts.compSrcId, &texts.cityDstId, &texts.citySrcId, &texts.citySrc,
                     &texts.cityDst, &texts.compSrc, &texts.compDst, &texts.cargoId, &texts.cargo}) {
    std::memset(*text, 0, sizeof(*text));
  }
  std::memset(texts.jobMarket, 0, sizeof(texts.jobMarket));
}

// Clears both the shared bus zone and the plug-in's private per-stop counters. Resetting
// stop_count lets the next job's maximum start from zero.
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
  // A job begins when none is running or when the kind changes. A running cargo job followed by a
  // car_job therefore restarts the start time.
  const bool begins = block.special_b.onJob == 0 || block.quobe.jobKind != kind;
  if (begins) {
    block.gameplay_ui.jobStartGameTime = block.config_ui.gameTime;
    // The cargo path passes true. The car and bus path passes false, because configure_new_job has
    // already cleared the zone before storing. Clearing again here would wipe the stops just
    // written.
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
  // Only a running job of the same kind ends. An empty car_job configuration leaves a running
  // cargo job alone.
  if (block.special_b.onJob != 1 || block.quobe.jobKind != kind) {
    return;
  }
  publish_byte(block.special_b.onJob, 0);
  block.quobe.jobKind = tel::job_kind_none;
  flip(block.special_b.jobFinished);
}

void configure_new_job(tel::TelemetryBlock& block, std::uint32_t kind, const sdk::NamedValue* attributes) {
  // A missing or empty attribute list is how the game ends a car or bus job.
  if (attributes == nullptr || attributes->name == nullptr) {
    end_job_if_running(block, kind);
    return;
  }
  // Clearing first keeps fields of the previous job, or texts a new job does not send, from
  // surviving into this one.
  clear_job();
  for (const sdk::NamedValue* a = attributes; a->name != nullptr; ++a) {
    store_new_job_attribute(*a, kind);
  }
  finish_job_attributes(kind);
  begin_or_keep_job(block, kind, false);
}

// A store of false drops the configuration's attributes unread. trailer is meaningful only when
// group is group_trailer.
struct Target {
  bool store = true;
  int group = group_substances;
  std::size_t trailer = 0;
};

void log_unexpected_configuration(const char* id) {
  sdk_log(sdk::log_type::warning, "Something went wrong with this configuration %s", printable(id));
}

// Where the attributes of a configuration that is not a job go.
Target target_of(tel::TelemetryBlock& block, const char* id) {
  // A null id becomes an empty name. It then falls through to the trailer checks and ends up
  // logged and routed to the substances rows.
  const std::string_view name = id != nullptr ? std::string_view(id) : std::string_view();
  if (id != nullptr) {
    if (name == "substances") return {true, group_substances, 0};
    if (name == "controls") return {true, group_controls, 0};
    if (name == "hshifter") return {true, group_hshifter, 0};
    if (name == "truck") return {true, group_truck, 0};
    if (name == "job") return {true, group_job, 0};
  }
  // True for ETS2 minor versions up to 13 and for ATS minor 0. It is false for an unknown game,
  // which then takes the numbered-trailer path.
  if (game_version_at_most(13, 0)) {
    // Games with one trailer describe it afresh in every trailer configuration.
    block.trailers[0] = tel::TrailerRecord{};
    if (name == "trailer") {
      return {true, group_trailer, 0};
    }
    log_unexpected_configuration(id);
    // Unexpected ids are still stored against the substance rows. Attributes that do not match are
    // logged one by one as unhandled.
    return {true, group_substances, 0};
  }
  if (name.find("trailer") == std::string_view::npos) {
    log_unexpected_configuration(id);
    return {true, group_substances, 0};
  }
  if (name == "trailer") {
    // Games with numbered trailers describe each one in its own configuration.
    return {false, 0, 0};
  }
  // Only the last character picks the trailer. "trailer.3" gives record 3 and resets it, and
  // "trailer.12" gives record 2.
  const char last = name.back();
  if (last < '0' || last > '9') {
    sdk_log(sdk::log_type::warning, "Something went wrong while parsing trailer id");
    return {false, 0, 0};
  }
  const auto trailer = static_cast<std::size_t>(last - '0');
  block.trailers[trailer] = tel::TrailerRecord{};
  return {true, group_trailer, trailer};
}

}  // namespace

// Clears the job's fields, then the bus zone, through the same helpers that configure_new_job
// relies on.
void clear_job() {
  clear_job_fields();
  clear_bus_zone();
}

void on_configuration(sdk::Event /*event*/, const void* info, void* /*context*/) {
  PluginState& s = state();
  // Configuration events that arrive before the block is mapped, or without info, are ignored.
  if (info == nullptr || s.block == nullptr) {
    return;
  }
  tel::TelemetryBlock& block = *s.block;
  const auto& configuration = *static_cast<const sdk::ConfigurationInfo*>(info);
  const sdk::NamedValue* attributes = configuration.attributes;

  const std::uint32_t kind = job_kind_of(configuration.id);
  // Car and bus jobs take their own path and never reach target_of. Only the cargo "job" id goes
  // through the row groups below.
  if (kind == tel::job_kind_car || kind == tel::job_kind_passengers) {
    configure_new_job(block, kind, attributes);
    return;
  }

  const Target target = target_of(block, configuration.id);
  if (!target.store) {
    return;
  }
  // A null attribute list is tolerated here. For the job group it ends a running cargo job below.
  for (const sdk::NamedValue* a = attributes; a != nullptr && a->name != nullptr; ++a) {
    // Trailer attributes go into the chosen trailer record through trailer_rows. Every other group
    // writes into the block through its config_groups span.
    const bool handled = target.group == group_trailer
                             ? store_named(trailer_rows, *a, block.trailers[target.trailer])
                             : store_named(config_groups[target.group], *a, block);
    if (!handled) {
      sdk_log(sdk::log_type::error, "attribute not handled id: %i attribute: %s", target.group, a->name);
    }
  }

  // The cargo job begins or carries on only after its fields are stored. It clears the bus zone on
  // begin, because this path never writes stops.
  if (target.group == group_job) {
    if (attributes != nullptr && attributes->name != nullptr) {
      begin_or_keep_job(block, tel::job_kind_cargo, true);
    } else {
      end_job_if_running(block, tel::job_kind_cargo);
    }
  }
}

}  // namespace quobe::plugin
