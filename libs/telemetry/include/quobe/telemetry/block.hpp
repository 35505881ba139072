// The shared telemetry block: the one thing that passes between the game plug-in (writer) and the
// tracker (reader). Offsets and sizes are a shared-memory format, so every field, gap and padding
// byte below is fixed and checked at compile time; change nothing here without changing both
// revision numbers.
//
// Flags are stored as std::uint8_t, never as bool: the reader copies bytes that another process
// wrote, and loading a bool that holds anything but 0 or 1 is undefined behaviour.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace quobe::telemetry {

// The revision of the layout that the plug-in writes into scs_values.telemetry_plugin_revision.
inline constexpr std::uint32_t PLUGIN_REVID = 12;
// The revision of the product's own zone, written into quobe.revision.
inline constexpr std::uint32_t QUOBE_ZONE_REVISION = 1;

// The POSIX shared-memory object is this long; only the first layout_size bytes are ever written.
inline constexpr std::size_t mapping_size = 32768;
// Equals sizeof(TelemetryBlock), asserted below, and ends where the quobe zone ends: 21632 + 2 ×
// 16 × 64 = 23680. That leaves 32768 − 23680 = 9088 bytes of the mapping that no field covers.
inline constexpr std::size_t layout_size = 23680;

// The name of the shared-memory object. Both sides take it from the environment variable
// mapping_name_variable when that holds a usable name (see mapping_name_from), so that tests can give
// every plug-in and reader pair its own block and run in parallel; players never set it.
inline constexpr const char* default_mapping_name = "/QuobeTelemetry";
// This is the name of the variable, not a shared-memory name. Its value only takes effect after it
// passes is_valid_mapping_name inside mapping_name_from.
inline constexpr const char* mapping_name_variable = "QUOBE_TELEMETRY_SHM";

// A usable POSIX shared-memory name: a slash, then 1 to 254 characters none of which is a slash.
constexpr bool is_valid_mapping_name(const char* name) noexcept {
  // An unset variable arrives as null. That case, and any value not starting with a slash, is
  // rejected before the loop reads anything past name[0].
  if (name == nullptr || name[0] != '/') {
    return false;
  }
  // length counts characters including the leading slash. c always points at name + length, so
  // length is also the index of the character being looked at.
  std::size_t length = 1;
  for (const char* c = name + 1; *c != '\0'; ++c, ++length) {
    // A second slash anywhere fails. The length test fires only when a character exists at index
    // 255, that is, when the name is 256 or more characters long. For example, "/" plus 254
    // letters leaves the loop at the terminator with length 255 and passes, while "/" plus 255
    // letters fails here.
    if (*c == '/' || length >= 255) {
      return false;
    }
  }
  // A lone "/" leaves length at 1 and is rejected; "/a" gives 2 and passes.
  return length >= 2;
}

// The name to use given the value of mapping_name_variable (null when it is not set): that value
// when it is a usable name, otherwise the default.
constexpr const char* mapping_name_from(const char* variable_value) noexcept {
  // The caller's pointer comes back as it is, so the result lives only as long as the string
  // passed in. The default is a string literal with static storage. Being constexpr, the choice
  // can also be checked at compile time.
  return is_valid_mapping_name(variable_value) ? variable_value : default_mapping_name;
}

// scs_values.game
inline constexpr std::uint32_t game_unknown = 0;
inline constexpr std::uint32_t game_ets2 = 1;  // SDK game id "eut2"
inline constexpr std::uint32_t game_ats = 2;   // SDK game id "ats"

// quobe.jobKind
inline constexpr std::uint32_t job_kind_none = 0;
inline constexpr std::uint32_t job_kind_cargo = 1;       // the "job" configuration
inline constexpr std::uint32_t job_kind_car = 2;         // the "car_job" configuration
inline constexpr std::uint32_t job_kind_passengers = 3;  // the "bus_job" configuration

// quobe.deliveredPassengerSatisfaction and quobe.deliveredVehicleDamage when the last finished
// job gave no such value.
inline constexpr float no_result = -1.0F;

inline constexpr std::size_t wheel_slots = 16;    // wheels 0 to 13 are written, 14 and 15 stay 0
inline constexpr std::size_t written_wheels = 14;
// Ten records of 1560 bytes each fill 15600 bytes, from offset 6000 up to 21600, where the quobe
// zone begins.
inline constexpr std::size_t trailer_count = 10;
// 25 names of 64 characters each fill 1600 bytes, from 4400 up to the trailers at 6000.
inline constexpr std::size_t substance_count = 25;
// Each of the two stop arrays in the quobe zone is 16 × 64 = 1024 bytes.
inline constexpr std::size_t bus_stop_count = 16;
// slotHandlePosition, slotSelectors and slotGear each take 32 × 4 = 128 bytes; for example, 184 +
// 128 = 312.
inline constexpr std::size_t shifter_slots = 32;
// forwardRatio takes 24 × 4 = 96 bytes (816 to 912), and reverseRatio takes 8 × 4 = 32 bytes (912
// to 944).
inline constexpr std::size_t forward_gears = 24;
inline constexpr std::size_t reverse_gears = 8;

// Three floats with no padding, asserted to be 12 bytes.
struct FVector {
  float x;
  float y;
  float z;
};

// Six floats, asserted to be 24 bytes.
struct FPlacement {
  float x;
  float y;
  float z;
  float heading;
  float pitch;
  float roll;
};

// Six doubles, 48 bytes. Their 8-byte alignment is why the trailer record needs unused_868 in
// front of worldPlacement.
struct DPlacement {
  double x;
  double y;
  double z;
  double heading;
  double pitch;
  double roll;
};

// Six 32-bit values fill 24 bytes, from offset 40 up to config_ui at 64.
struct ScsValues {
  std::uint32_t telemetry_plugin_revision;
  std::uint32_t game_version_major;
  std::uint32_t game_version_minor;
  std::uint32_t game;
  std::uint32_t known_version_major;
  std::uint32_t known_version_minor;
};

// Ten 32-bit values take offsets 64 to 104.
struct ConfigUi {
  std::uint32_t gameTime;
  std::uint32_t gearsForward;
  std::uint32_t gearsReverse;
  std::uint32_t retarderSteps;
  std::uint32_t truckWheelsCount;
  std::uint32_t selectorCount;
  std::uint32_t deliveryTime;
  std::uint32_t trailerSlots;
  std::uint32_t cargoUnitCount;
  std::uint32_t plannedDistanceKm;
};

// 16 + 64 + 128 + 128 = 336 bytes, running from 104 to 440.
struct TruckUi {
  std::uint32_t hshifterSlot;
  std::uint32_t brakeRetarder;
  std::uint32_t lightAuxFront;
  std::uint32_t lightAuxRoof;
  std::uint32_t truckWheelSubstance[wheel_slots];
  std::uint32_t slotHandlePosition[shifter_slots];
  std::uint32_t slotSelectors[shifter_slots];
};

// 12 bytes from 440 to 452. unused_452 then fills the gap to truck_i at 500.
struct GameplayUi {
  std::uint32_t jobDeliveredDeliveryTime;
  std::uint32_t jobStartGameTime;
  std::uint32_t jobEndGameTime;
};

// Three ints plus 32 slot gears make 12 + 128 = 140 bytes, from 500 to 640.
struct TruckI {
  std::int32_t restStop;
  std::int32_t engineGear;
  std::int32_t displayedGear;
  std::int32_t slotGear[shifter_slots];
};

struct GameplayI {
  std::int32_t jobDeliveredEarnedXp;
};

// 13 scalar floats (52 bytes), then three ratio or radius arrays (64 + 96 + 32 bytes), then
// cargoUnitMass. That is 248 bytes in all, from 700 to 948.
struct ConfigF {
  float localScale;
  float fuelCapacity;
  float fuelWarningFactor;
  float adblueCapacity;
  float adblueWarningFactor;
  float brakeAirPressureWarning;
  float brakeAirPressureEmergency;
  float oilPressureWarning;
  float waterTemperatureWarning;
  float batteryVoltageWarning;
  float rpmLimit;
  float differentialRatio;
  float cargoMass;
  float truckWheelRadius[wheel_slots];
  float forwardRatio[forward_gears];
  float reverseRatio[reverse_gears];
  float cargoUnitMass;
};

// 31 scalar floats (124 bytes) and six per-wheel arrays (6 × 64 bytes) run from 948 to 1456.
struct TruckF {
  float speed;
  float engineRpm;
  float inputSteering;
  float inputThrottle;
  float inputBrake;
  float inputClutch;
  float effectiveSteering;
  float effectiveThrottle;
  float effectiveBrake;
  float effectiveClutch;
  float cruiseControl;
  float brakeAirPressure;
  float brakeTemperature;
  float fuel;
  float fuelConsumptionAverage;
  float fuelRange;
  float adblue;
  float oilPressure;
  float oilTemperature;
  float waterTemperature;
  float batteryVoltage;
  float dashboardBacklight;
  float wearEngine;
  float wearTransmission;
  float wearCabin;
  float wearChassis;
  float wearWheels;
  float truckOdometer;
  float navigationDistance;
  float navigationTime;
  float navigationSpeedLimit;
  float truckWheelSuspensionDeflection[wheel_slots];
  float truckWheelAngularVelocity[wheel_slots];
  float truckWheelSteering[wheel_slots];
  float truckWheelRotation[wheel_slots];
  float truckWheelLift[wheel_slots];
  float truckWheelLiftOffset[wheel_slots];
};

// gameplay_f takes 12 bytes and job_f 4, ending at 1472. unused_1472 then carries the block to
// config_b at 1500.
struct GameplayF {
  float jobDeliveredCargoDamage;
  float jobDeliveredDistanceKm;
  float refuelAmount;
};

struct JobF {
  float cargoDamage;
};

// Byte-sized members only, so no alignment gaps occur: 4 × 16 + 2 = 66 bytes, from 1500 to 1566.
struct ConfigB {
  std::uint8_t truckWheelSteerable[wheel_slots];
  std::uint8_t truckWheelSimulated[wheel_slots];
  std::uint8_t truckWheelPowered[wheel_slots];
  std::uint8_t truckWheelLiftable[wheel_slots];
  std::uint8_t isCargoLoaded;
  std::uint8_t isSpecialJob;
};

// 24 single flags, 16 per-wheel flags, 2 selector bytes and 5 axle flags make 47 bytes, from 1566
// to 1613.
struct TruckB {
  std::uint8_t brakeParking;
  std::uint8_t brakeMotor;
  std::uint8_t brakeAirPressureWarning;
  std::uint8_t brakeAirPressureEmergency;
  std::uint8_t fuelWarning;
  std::uint8_t adblueWarning;
  std::uint8_t oilPressureWarning;
  std::uint8_t waterTemperatureWarning;
  std::uint8_t batteryVoltageWarning;
  std::uint8_t electricEnabled;
  std::uint8_t engineEnabled;
  std::uint8_t wipers;
  std::uint8_t lblinker;
  std::uint8_t rblinker;
  std::uint8_t lightLblinker;
  std::uint8_t lightRblinker;
  std::uint8_t lightParking;
  std::uint8_t lightBeamLow;
  std::uint8_t lightBeamHigh;
  std::uint8_t lightBeacon;
  std::uint8_t lightBrake;
  std::uint8_t lightReverse;
  std::uint8_t hazardWarning;
  std::uint8_t cruiseControlActive;
  std::uint8_t truckWheelOnGround[wheel_slots];
  std::uint8_t hshifterSelect[2];
  std::uint8_t differentialLock;
  std::uint8_t liftAxle;
  std::uint8_t liftAxleIndicator;
  std::uint8_t trailerLiftAxle;
  std::uint8_t trailerLiftAxleIndicator;
};

// Ends at 1615. The 25 unused bytes after it bring truck_fv's floats to 1640, a 4-byte boundary.
struct GameplayB {
  std::uint8_t jobDeliveredAutoParkUsed;
  std::uint8_t jobDeliveredAutoLoadUsed;
};

// 36 bytes of positions, 192 bytes of per-wheel coordinates and 72 bytes of motion vectors make
// 300 bytes, from 1640 to 1940.
struct TruckFv {
  FVector cabinPosition;
  FVector headPosition;
  FVector hookPosition;
  float truckWheelPositionX[wheel_slots];
  float truckWheelPositionY[wheel_slots];
  float truckWheelPositionZ[wheel_slots];
  FVector localVelocityLinear;
  FVector localVelocityAngular;
  FVector localAccelerationLinear;
  FVector localAccelerationAngular;
  FVector cabinVelocityAngular;
  FVector cabinAccelerationAngular;
};

// Two 24-byte placements take offsets 2000 to 2048; 152 unused bytes follow before truck_dp.
struct TruckFp {
  FPlacement cabinOffset;
  FPlacement headOffset;
};

// Six doubles at 2200, a multiple of 8, ending at 2248.
struct TruckDp {
  double coordinateX;
  double coordinateY;
  double coordinateZ;
  double heading;
  double pitch;
  double roll;
};

// Fixed-width char arrays. Nothing in the type guarantees a zero byte inside each array, so any
// reading of them has to stop at the array's own size. Here 14 × 64 + 16 + 3 × 64 + 32 = 1136
// bytes run from 2300 to 3436.
struct ConfigS {
  char truckBrandId[64];
  char truckBrand[64];
  char truckId[64];
  char truckName[64];
  char cargoId[64];
  char cargo[64];
  char cityDstId[64];
  char cityDst[64];
  char compDstId[64];
  char compDst[64];
  char citySrcId[64];
  char citySrc[64];
  char compSrcId[64];
  char compSrc[64];
  char shifterType[16];
  char truckLicensePlate[64];
  char truckLicensePlateCountryId[64];
  char truckLicensePlateCountry[64];
  char jobMarket[32];
};

// 32 + 8 × 64 = 544 bytes from 3436 to 3980. The 20 unused bytes after it put the 64-bit jobIncome
// on 4000, a multiple of 8.
struct GameplayS {
  char fineOffence[32];
  char ferrySourceName[64];
  char ferryTargetName[64];
  char ferrySourceId[64];
  char ferryTargetId[64];
  char trainSourceName[64];
  char trainTargetName[64];
  char trainSourceId[64];
  char trainTargetId[64];
};

struct ConfigUll {
  std::uint64_t jobIncome;
};

// Six 64-bit values fill 4200 to 4248.
struct GameplayLl {
  std::int64_t jobCancelledPenalty;
  std::int64_t jobDeliveredRevenue;
  std::int64_t fineAmount;
  std::int64_t tollgatePayAmount;
  std::int64_t ferryPayAmount;
  std::int64_t trainPayAmount;
};

// Levels hold a state; toggles flip once per event and only their change means anything.
struct SpecialB {
  std::uint8_t onJob;            // level
  // Because only a change counts, a toggle that flips twice between two reads shows the same byte
  // both times and its events cannot be seen.
  std::uint8_t jobFinished;      // toggle
  std::uint8_t jobCancelled;     // toggle
  std::uint8_t jobDelivered;     // toggle
  std::uint8_t fined;            // toggle
  std::uint8_t tollgate;         // toggle
  std::uint8_t ferry;            // toggle
  std::uint8_t train;            // toggle
  std::uint8_t refuelling;       // level
  // The ten flags end at 4310; unused_4310 fills up to substances at 4400.
  std::uint8_t refuelCompleted;  // level, never cleared
};

// Offsets inside a record are relative to its start. Every array entry is 1560 bytes, a multiple
// of 8, so each record's doubles stay aligned when 6000 is added.
struct TrailerRecord {
  std::uint8_t wheelSteerable[wheel_slots];
  std::uint8_t wheelSimulated[wheel_slots];
  std::uint8_t wheelPowered[wheel_slots];
  std::uint8_t wheelLiftable[wheel_slots];
  std::uint8_t wheelOnGround[wheel_slots];
  std::uint8_t connected;
  // Pads offsets 81 to 84 so the 32-bit wheelSubstance array starts on a 4-byte boundary.
  std::uint8_t unused_81[3];
  std::uint32_t wheelSubstance[wheel_slots];
  std::uint32_t wheelsCount;
  float cargoDamage;
  float wearChassis;
  float wearWheels;
  float wearBody;
  float wheelSuspensionDeflection[wheel_slots];
  float wheelAngularVelocity[wheel_slots];
  float wheelSteering[wheel_slots];
  float wheelRotation[wheel_slots];
  float wheelLift[wheel_slots];
  float wheelLiftOffset[wheel_slots];
  float wheelRadius[wheel_slots];
  FVector velocityLinear;
  FVector velocityAngular;
  FVector accelerationLinear;
  FVector accelerationAngular;
  FVector hookPosition;
  float wheelPositionX[wheel_slots];
  float wheelPositionY[wheel_slots];
  float wheelPositionZ[wheel_slots];
  // wheelPositionZ ends at 804 + 64 = 868; these 4 bytes move the doubles of worldPlacement to
  // 872.
  std::uint8_t unused_868[4];
  // 872 + 48 = 920. Ten 64-character strings then take the record to exactly 1560 bytes.
  DPlacement worldPlacement;
  char id[64];
  char cargoAccessoryId[64];
  char bodyType[64];
  char brandId[64];
  char brand[64];
  char name[64];
  char chainType[64];
  char licensePlate[64];
  char licensePlateCountry[64];
  char licensePlateCountryId[64];
};

// Placed right after the last trailer, at 21600. Five 32-bit counters and two floats take 28
// bytes.
struct QuobeZone {
  std::uint32_t revision;
  std::uint32_t jobKind;
  std::uint32_t busStageCount;
  std::uint32_t busStageCurrent;
  std::uint32_t busPassengersPlanned;
  float deliveredPassengerSatisfaction;
  float deliveredVehicleDamage;
  // Brings the first stop name to offset 32 of the zone, which is 21632 in the block.
  std::uint8_t unused_28[4];
  char busSourceStop[bus_stop_count][64];
  char busDestinationStop[bus_stop_count][64];
};

// Each unused_N array starts at byte N of its struct. Because every gap is a named member, the
// member list alone fixes each offset, and the assertions below confirm that the compiler added no
// padding of its own. For example, unused_452[48] covers bytes 452 to 500.
struct TelemetryBlock {
  std::uint8_t sdkActive;
  std::uint8_t unused_1[3];
  std::uint8_t paused;
  std::uint8_t unused_5[3];
  // Eight-byte values need offset 8; unused_5 fills bytes 5 to 8 so that they land there.
  std::uint64_t pausedSimulationTime;
  std::uint64_t simulationTime;
  std::uint64_t renderTime;
  std::int32_t multiplayerTimeOffset;
  // multiplayerTimeOffset ends at 36; these 4 bytes bring scs_values to 40.
  std::uint8_t unused_36[4];
  ScsValues scs_values;
  ConfigUi config_ui;
  TruckUi truck_ui;
  GameplayUi gameplay_ui;
  std::uint8_t unused_452[48];
  TruckI truck_i;
  GameplayI gameplay_i;
  std::uint8_t unused_644[56];
  ConfigF config_f;
  TruckF truck_f;
  GameplayF gameplay_f;
  JobF job_f;
  std::uint8_t unused_1472[28];
  ConfigB config_b;
  TruckB truck_b;
  GameplayB gameplay_b;
  std::uint8_t unused_1615[25];
  TruckFv truck_fv;
  std::uint8_t unused_1940[60];
  TruckFp truck_fp;
  std::uint8_t unused_2048[152];
  TruckDp truck_dp;
  std::uint8_t unused_2248[52];
  ConfigS config_s;
  GameplayS gameplay_s;
  std::uint8_t unused_3980[20];
  ConfigUll config_ull;
  std::uint8_t unused_4008[192];
  GameplayLl gameplay_ll;
  std::uint8_t unused_4248[52];
  SpecialB special_b;
  std::uint8_t unused_4310[90];
  char substances[substance_count][64];
  // 6000 is a multiple of 8, so trailers[0].worldPlacement sits at 6872 = 8 × 859, as its doubles
  // need.
  TrailerRecord trailers[trailer_count];
  QuobeZone quobe;
};

// ---- The layout, checked field by field ------------------------------------------------------

// Both sides copy numbers as their bytes: the block's encoding is the platform's own only where
// that is little-endian with IEEE 754 floats.
static_assert(std::endian::native == std::endian::little, "the block holds little-endian numbers");
// is_iec559 together with a 4-byte size rules out any float encoding but binary32.
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4, "f32 is IEEE 754 single precision");
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8, "f64 is IEEE 754 double precision");

// Standard layout is what lets offsetof be used in the checks below. Trivial copyability lets the
// block be filled and read byte for byte with memcpy, as the fuzz target's copy_block does.
static_assert(std::is_standard_layout_v<TelemetryBlock>);
static_assert(std::is_trivially_copyable_v<TelemetryBlock>);
static_assert(sizeof(FVector) == 12);
static_assert(sizeof(FPlacement) == 24);
static_assert(sizeof(DPlacement) == 48);
// No tail padding: the last member, busDestinationStop, ends at 22656 + 1024 = 23680.
static_assert(sizeof(TelemetryBlock) == layout_size);
// 1560 = 8 × 195, which keeps every record in the array on an 8-byte boundary.
static_assert(sizeof(TrailerRecord) == 1560);
static_assert(layout_size <= mapping_size);

// #field turns the member path into the assertion message, so a failing check names the field that
// moved.
#define QUOBE_BLOCK_AT(field, offset) static_assert(offsetof(TelemetryBlock, field) == (offset), #field)
#define QUOBE_TRAILER_AT(field, offset) static_assert(offsetof(TrailerRecord, field) == (offset), #field)

// header
QUOBE_BLOCK_AT(sdkActive, 0);
QUOBE_BLOCK_AT(paused, 4);
// Starts after the two flag bytes and their 3-byte gaps: 1 + 3 + 1 + 3 = 8.
QUOBE_BLOCK_AT(pausedSimulationTime, 8);
QUOBE_BLOCK_AT(simulationTime, 16);
QUOBE_BLOCK_AT(renderTime, 24);
QUOBE_BLOCK_AT(multiplayerTimeOffset, 32);
// scs_values
QUOBE_BLOCK_AT(scs_values.telemetry_plugin_revision, 40);
QUOBE_BLOCK_AT(scs_values.game_version_major, 44);
QUOBE_BLOCK_AT(scs_values.game_version_minor, 48);
QUOBE_BLOCK_AT(scs_values.game, 52);
QUOBE_BLOCK_AT(scs_values.known_version_major, 56);
QUOBE_BLOCK_AT(scs_values.known_version_minor, 60);
// config_ui
QUOBE_BLOCK_AT(config_ui.gameTime, 64);
QUOBE_BLOCK_AT(config_ui.gearsForward, 68);
QUOBE_BLOCK_AT(config_ui.gearsReverse, 72);
QUOBE_BLOCK_AT(config_ui.retarderSteps, 76);
QUOBE_BLOCK_AT(config_ui.truckWheelsCount, 80);
QUOBE_BLOCK_AT(config_ui.selectorCount, 84);
QUOBE_BLOCK_AT(config_ui.deliveryTime, 88);
QUOBE_BLOCK_AT(config_ui.trailerSlots, 92);
QUOBE_BLOCK_AT(config_ui.cargoUnitCount, 96);
QUOBE_BLOCK_AT(config_ui.plannedDistanceKm, 100);
// truck_ui
QUOBE_BLOCK_AT(truck_ui.hshifterSlot, 104);
QUOBE_BLOCK_AT(truck_ui.brakeRetarder, 108);
QUOBE_BLOCK_AT(truck_ui.lightAuxFront, 112);
QUOBE_BLOCK_AT(truck_ui.lightAuxRoof, 116);
// 104 plus four 32-bit scalars = 120.
QUOBE_BLOCK_AT(truck_ui.truckWheelSubstance, 120);
QUOBE_BLOCK_AT(truck_ui.slotHandlePosition, 184);
QUOBE_BLOCK_AT(truck_ui.slotSelectors, 312);
// gameplay_ui
QUOBE_BLOCK_AT(gameplay_ui.jobDeliveredDeliveryTime, 440);
QUOBE_BLOCK_AT(gameplay_ui.jobStartGameTime, 444);
QUOBE_BLOCK_AT(gameplay_ui.jobEndGameTime, 448);
// truck_i
QUOBE_BLOCK_AT(truck_i.restStop, 500);
QUOBE_BLOCK_AT(truck_i.engineGear, 504);
QUOBE_BLOCK_AT(truck_i.displayedGear, 508);
QUOBE_BLOCK_AT(truck_i.slotGear, 512);
// gameplay_i
QUOBE_BLOCK_AT(gameplay_i.jobDeliveredEarnedXp, 640);
// config_f
QUOBE_BLOCK_AT(config_f.localScale, 700);
QUOBE_BLOCK_AT(config_f.fuelCapacity, 704);
QUOBE_BLOCK_AT(config_f.fuelWarningFactor, 708);
QUOBE_BLOCK_AT(config_f.adblueCapacity, 712);
QUOBE_BLOCK_AT(config_f.adblueWarningFactor, 716);
QUOBE_BLOCK_AT(config_f.brakeAirPressureWarning, 720);
QUOBE_BLOCK_AT(config_f.brakeAirPressureEmergency, 724);
QUOBE_BLOCK_AT(config_f.oilPressureWarning, 728);
QUOBE_BLOCK_AT(config_f.waterTemperatureWarning, 732);
QUOBE_BLOCK_AT(config_f.batteryVoltageWarning, 736);
QUOBE_BLOCK_AT(config_f.rpmLimit, 740);
QUOBE_BLOCK_AT(config_f.differentialRatio, 744);
QUOBE_BLOCK_AT(config_f.cargoMass, 748);
// The radius array follows cargoMass: 748 + 4 = 752, and 752 + 64 = 816 for forwardRatio.
QUOBE_BLOCK_AT(config_f.truckWheelRadius, 752);
QUOBE_BLOCK_AT(config_f.forwardRatio, 816);
QUOBE_BLOCK_AT(config_f.reverseRatio, 912);
QUOBE_BLOCK_AT(config_f.cargoUnitMass, 944);
// truck_f
QUOBE_BLOCK_AT(truck_f.speed, 948);
QUOBE_BLOCK_AT(truck_f.engineRpm, 952);
QUOBE_BLOCK_AT(truck_f.inputSteering, 956);
QUOBE_BLOCK_AT(truck_f.inputThrottle, 960);
QUOBE_BLOCK_AT(truck_f.inputBrake, 964);
QUOBE_BLOCK_AT(truck_f.inputClutch, 968);
QUOBE_BLOCK_AT(truck_f.effectiveSteering, 972);
QUOBE_BLOCK_AT(truck_f.effectiveThrottle, 976);
QUOBE_BLOCK_AT(truck_f.effectiveBrake, 980);
QUOBE_BLOCK_AT(truck_f.effectiveClutch, 984);
QUOBE_BLOCK_AT(truck_f.cruiseControl, 988);
QUOBE_BLOCK_AT(truck_f.brakeAirPressure, 992);
QUOBE_BLOCK_AT(truck_f.brakeTemperature, 996);
QUOBE_BLOCK_AT(truck_f.fuel, 1000);
QUOBE_BLOCK_AT(truck_f.fuelConsumptionAverage, 1004);
QUOBE_BLOCK_AT(truck_f.fuelRange, 1008);
QUOBE_BLOCK_AT(truck_f.adblue, 1012);
QUOBE_BLOCK_AT(truck_f.oilPressure, 1016);
QUOBE_BLOCK_AT(truck_f.oilTemperature, 1020);
QUOBE_BLOCK_AT(truck_f.waterTemperature, 1024);
QUOBE_BLOCK_AT(truck_f.batteryVoltage, 1028);
QUOBE_BLOCK_AT(truck_f.dashboardBacklight, 1032);
QUOBE_BLOCK_AT(truck_f.wearEngine, 1036);
QUOBE_BLOCK_AT(truck_f.wearTransmission, 1040);
QUOBE_BLOCK_AT(truck_f.wearCabin, 1044);
QUOBE_BLOCK_AT(truck_f.wearChassis, 1048);
QUOBE_BLOCK_AT(truck_f.wearWheels, 1052);
QUOBE_BLOCK_AT(truck_f.truckOdometer, 1056);
QUOBE_BLOCK_AT(truck_f.navigationDistance, 1060);
QUOBE_BLOCK_AT(truck_f.navigationTime, 1064);
QUOBE_BLOCK_AT(truck_f.navigationSpeedLimit, 1068);
// 948 + 31 × 4 = 1072.
QUOBE_BLOCK_AT(truck_f.truckWheelSuspensionDeflection, 1072);
QUOBE_BLOCK_AT(truck_f.truckWheelAngularVelocity, 1136);
QUOBE_BLOCK_AT(truck_f.truckWheelSteering, 1200);
QUOBE_BLOCK_AT(truck_f.truckWheelRotation, 1264);
QUOBE_BLOCK_AT(truck_f.truckWheelLift, 1328);
QUOBE_BLOCK_AT(truck_f.truckWheelLiftOffset, 1392);
// gameplay_f, job_f
QUOBE_BLOCK_AT(gameplay_f.jobDeliveredCargoDamage, 1456);
QUOBE_BLOCK_AT(gameplay_f.jobDeliveredDistanceKm, 1460);
QUOBE_BLOCK_AT(gameplay_f.refuelAmount, 1464);
QUOBE_BLOCK_AT(job_f.cargoDamage, 1468);
// config_b
QUOBE_BLOCK_AT(config_b.truckWheelSteerable, 1500);
QUOBE_BLOCK_AT(config_b.truckWheelSimulated, 1516);
QUOBE_BLOCK_AT(config_b.truckWheelPowered, 1532);
QUOBE_BLOCK_AT(config_b.truckWheelLiftable, 1548);
QUOBE_BLOCK_AT(config_b.isCargoLoaded, 1564);
QUOBE_BLOCK_AT(config_b.isSpecialJob, 1565);
// truck_b
QUOBE_BLOCK_AT(truck_b.brakeParking, 1566);
QUOBE_BLOCK_AT(truck_b.brakeMotor, 1567);
QUOBE_BLOCK_AT(truck_b.brakeAirPressureWarning, 1568);
QUOBE_BLOCK_AT(truck_b.brakeAirPressureEmergency, 1569);
QUOBE_BLOCK_AT(truck_b.fuelWarning, 1570);
QUOBE_BLOCK_AT(truck_b.adblueWarning, 1571);
QUOBE_BLOCK_AT(truck_b.oilPressureWarning, 1572);
QUOBE_BLOCK_AT(truck_b.waterTemperatureWarning, 1573);
QUOBE_BLOCK_AT(truck_b.batteryVoltageWarning, 1574);
QUOBE_BLOCK_AT(truck_b.electricEnabled, 1575);
QUOBE_BLOCK_AT(truck_b.engineEnabled, 1576);
QUOBE_BLOCK_AT(truck_b.wipers, 1577);
QUOBE_BLOCK_AT(truck_b.lblinker, 1578);
QUOBE_BLOCK_AT(truck_b.rblinker, 1579);
QUOBE_BLOCK_AT(truck_b.lightLblinker, 1580);
QUOBE_BLOCK_AT(truck_b.lightRblinker, 1581);
QUOBE_BLOCK_AT(truck_b.lightParking, 1582);
QUOBE_BLOCK_AT(truck_b.lightBeamLow, 1583);
QUOBE_BLOCK_AT(truck_b.lightBeamHigh, 1584);
QUOBE_BLOCK_AT(truck_b.lightBeacon, 1585);
QUOBE_BLOCK_AT(truck_b.lightBrake, 1586);
QUOBE_BLOCK_AT(truck_b.lightReverse, 1587);
QUOBE_BLOCK_AT(truck_b.hazardWarning, 1588);
QUOBE_BLOCK_AT(truck_b.cruiseControlActive, 1589);
// 16 bytes, from 1590 to 1606, where the two hshifterSelect bytes begin.
QUOBE_BLOCK_AT(truck_b.truckWheelOnGround, 1590);
QUOBE_BLOCK_AT(truck_b.hshifterSelect, 1606);
QUOBE_BLOCK_AT(truck_b.differentialLock, 1608);
QUOBE_BLOCK_AT(truck_b.liftAxle, 1609);
QUOBE_BLOCK_AT(truck_b.liftAxleIndicator, 1610);
QUOBE_BLOCK_AT(truck_b.trailerLiftAxle, 1611);
QUOBE_BLOCK_AT(truck_b.trailerLiftAxleIndicator, 1612);
// gameplay_b
QUOBE_BLOCK_AT(gameplay_b.jobDeliveredAutoParkUsed, 1613);
QUOBE_BLOCK_AT(gameplay_b.jobDeliveredAutoLoadUsed, 1614);
// truck_fv
QUOBE_BLOCK_AT(truck_fv.cabinPosition, 1640);
QUOBE_BLOCK_AT(truck_fv.headPosition, 1652);
QUOBE_BLOCK_AT(truck_fv.hookPosition, 1664);
QUOBE_BLOCK_AT(truck_fv.truckWheelPositionX, 1676);
QUOBE_BLOCK_AT(truck_fv.truckWheelPositionY, 1740);
QUOBE_BLOCK_AT(truck_fv.truckWheelPositionZ, 1804);
QUOBE_BLOCK_AT(truck_fv.localVelocityLinear, 1868);
QUOBE_BLOCK_AT(truck_fv.localVelocityAngular, 1880);
QUOBE_BLOCK_AT(truck_fv.localAccelerationLinear, 1892);
QUOBE_BLOCK_AT(truck_fv.localAccelerationAngular, 1904);
QUOBE_BLOCK_AT(truck_fv.cabinVelocityAngular, 1916);
QUOBE_BLOCK_AT(truck_fv.cabinAccelerationAngular, 1928);
// truck_fp, truck_dp
QUOBE_BLOCK_AT(truck_fp.cabinOffset, 2000);
QUOBE_BLOCK_AT(truck_fp.headOffset, 2024);
// 2048 + 152 unused bytes = 2200.
QUOBE_BLOCK_AT(truck_dp.coordinateX, 2200);
QUOBE_BLOCK_AT(truck_dp.coordinateY, 2208);
QUOBE_BLOCK_AT(truck_dp.coordinateZ, 2216);
QUOBE_BLOCK_AT(truck_dp.heading, 2224);
QUOBE_BLOCK_AT(truck_dp.pitch, 2232);
QUOBE_BLOCK_AT(truck_dp.roll, 2240);
// config_s
QUOBE_BLOCK_AT(config_s.truckBrandId, 2300);
QUOBE_BLOCK_AT(config_s.truckBrand, 2364);
QUOBE_BLOCK_AT(config_s.truckId, 2428);
QUOBE_BLOCK_AT(config_s.truckName, 2492);
QUOBE_BLOCK_AT(config_s.cargoId, 2556);
QUOBE_BLOCK_AT(config_s.cargo, 2620);
QUOBE_BLOCK_AT(config_s.cityDstId, 2684);
QUOBE_BLOCK_AT(config_s.cityDst, 2748);
QUOBE_BLOCK_AT(config_s.compDstId, 2812);
QUOBE_BLOCK_AT(config_s.compDst, 2876);
QUOBE_BLOCK_AT(config_s.citySrcId, 2940);
QUOBE_BLOCK_AT(config_s.citySrc, 3004);
QUOBE_BLOCK_AT(config_s.compSrcId, 3068);
QUOBE_BLOCK_AT(config_s.compSrc, 3132);
// The only 16-character field in config_s, so the next field sits at 3196 + 16 = 3212.
QUOBE_BLOCK_AT(config_s.shifterType, 3196);
QUOBE_BLOCK_AT(config_s.truckLicensePlate, 3212);
QUOBE_BLOCK_AT(config_s.truckLicensePlateCountryId, 3276);
QUOBE_BLOCK_AT(config_s.truckLicensePlateCountry, 3340);
QUOBE_BLOCK_AT(config_s.jobMarket, 3404);
// gameplay_s
QUOBE_BLOCK_AT(gameplay_s.fineOffence, 3436);
QUOBE_BLOCK_AT(gameplay_s.ferrySourceName, 3468);
QUOBE_BLOCK_AT(gameplay_s.ferryTargetName, 3532);
QUOBE_BLOCK_AT(gameplay_s.ferrySourceId, 3596);
QUOBE_BLOCK_AT(gameplay_s.ferryTargetId, 3660);
QUOBE_BLOCK_AT(gameplay_s.trainSourceName, 3724);
QUOBE_BLOCK_AT(gameplay_s.trainTargetName, 3788);
QUOBE_BLOCK_AT(gameplay_s.trainSourceId, 3852);
QUOBE_BLOCK_AT(gameplay_s.trainTargetId, 3916);
// config_ull, gameplay_ll
QUOBE_BLOCK_AT(config_ull.jobIncome, 4000);
QUOBE_BLOCK_AT(gameplay_ll.jobCancelledPenalty, 4200);
QUOBE_BLOCK_AT(gameplay_ll.jobDeliveredRevenue, 4208);
QUOBE_BLOCK_AT(gameplay_ll.fineAmount, 4216);
QUOBE_BLOCK_AT(gameplay_ll.tollgatePayAmount, 4224);
QUOBE_BLOCK_AT(gameplay_ll.ferryPayAmount, 4232);
QUOBE_BLOCK_AT(gameplay_ll.trainPayAmount, 4240);
// special_b
QUOBE_BLOCK_AT(special_b.onJob, 4300);
QUOBE_BLOCK_AT(special_b.jobFinished, 4301);
QUOBE_BLOCK_AT(special_b.jobCancelled, 4302);
QUOBE_BLOCK_AT(special_b.jobDelivered, 4303);
QUOBE_BLOCK_AT(special_b.fined, 4304);
QUOBE_BLOCK_AT(special_b.tollgate, 4305);
QUOBE_BLOCK_AT(special_b.ferry, 4306);
QUOBE_BLOCK_AT(special_b.train, 4307);
QUOBE_BLOCK_AT(special_b.refuelling, 4308);
QUOBE_BLOCK_AT(special_b.refuelCompleted, 4309);
// substances, trailers
QUOBE_BLOCK_AT(substances, 4400);
QUOBE_BLOCK_AT(trailers, 6000);
// Checking the first, second and last records pins both the start and the stride: 6000 + 1560 =
// 7560, and 6000 + 9 × 1560 = 20040.
QUOBE_BLOCK_AT(trailers[1], 7560);
QUOBE_BLOCK_AT(trailers[9], 20040);
// quobe
QUOBE_BLOCK_AT(quobe.revision, 21600);
QUOBE_BLOCK_AT(quobe.jobKind, 21604);
QUOBE_BLOCK_AT(quobe.busStageCount, 21608);
QUOBE_BLOCK_AT(quobe.busStageCurrent, 21612);
QUOBE_BLOCK_AT(quobe.busPassengersPlanned, 21616);
QUOBE_BLOCK_AT(quobe.deliveredPassengerSatisfaction, 21620);
QUOBE_BLOCK_AT(quobe.deliveredVehicleDamage, 21624);
QUOBE_BLOCK_AT(quobe.busSourceStop, 21632);
// 21632 + 16 × 64 = 22656.
QUOBE_BLOCK_AT(quobe.busDestinationStop, 22656);

// the trailer record, relative to its start
QUOBE_TRAILER_AT(wheelSteerable, 0);
QUOBE_TRAILER_AT(wheelSimulated, 16);
QUOBE_TRAILER_AT(wheelPowered, 32);
QUOBE_TRAILER_AT(wheelLiftable, 48);
QUOBE_TRAILER_AT(wheelOnGround, 64);
// Directly after five 16-byte wheel arrays: 5 × 16 = 80.
QUOBE_TRAILER_AT(connected, 80);
// 81 + 3 padding bytes = 84.
QUOBE_TRAILER_AT(wheelSubstance, 84);
// 84 + 16 × 4 = 148.
QUOBE_TRAILER_AT(wheelsCount, 148);
QUOBE_TRAILER_AT(cargoDamage, 152);
QUOBE_TRAILER_AT(wearChassis, 156);
QUOBE_TRAILER_AT(wearWheels, 160);
QUOBE_TRAILER_AT(wearBody, 164);
QUOBE_TRAILER_AT(wheelSuspensionDeflection, 168);
QUOBE_TRAILER_AT(wheelAngularVelocity, 232);
QUOBE_TRAILER_AT(wheelSteering, 296);
QUOBE_TRAILER_AT(wheelRotation, 360);
QUOBE_TRAILER_AT(wheelLift, 424);
QUOBE_TRAILER_AT(wheelLiftOffset, 488);
QUOBE_TRAILER_AT(wheelRadius, 552);
QUOBE_TRAILER_AT(velocityLinear, 616);
QUOBE_TRAILER_AT(velocityAngular, 628);
QUOBE_TRAILER_AT(accelerationLinear, 640);
QUOBE_TRAILER_AT(accelerationAngular, 652);
QUOBE_TRAILER_AT(hookPosition, 664);
QUOBE_TRAILER_AT(wheelPositionX, 676);
QUOBE_TRAILER_AT(wheelPositionY, 740);
QUOBE_TRAILER_AT(wheelPositionZ, 804);
// 868 + 4 padding bytes = 872.
QUOBE_TRAILER_AT(worldPlacement, 872);
QUOBE_TRAILER_AT(id, 920);
QUOBE_TRAILER_AT(cargoAccessoryId, 984);
QUOBE_TRAILER_AT(bodyType, 1048);
QUOBE_TRAILER_AT(brandId, 1112);
QUOBE_TRAILER_AT(brand, 1176);
QUOBE_TRAILER_AT(name, 1240);
QUOBE_TRAILER_AT(chainType, 1304);
QUOBE_TRAILER_AT(licensePlate, 1368);
QUOBE_TRAILER_AT(licensePlateCountry, 1432);
// This last string ends at 1496 + 64 = 1560, the asserted record size.
QUOBE_TRAILER_AT(licensePlateCountryId, 1496);

#undef QUOBE_BLOCK_AT
#undef QUOBE_TRAILER_AT

}  // namespace quobe::telemetry
