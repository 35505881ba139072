// Our own declarations of the games' telemetry plug-in interface on x86-64: the records the game
// hands to a plug-in and the callbacks it accepts. The layouts must match the games byte for byte,
// so every size and offset is checked below. Shared by the plug-in and the fake game host of the
// tests, which plays the game's side.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quobe::plugin::sdk {

using Result = std::int32_t;
namespace result {
inline constexpr Result ok = 0;
inline constexpr Result unsupported = -1;
inline constexpr Result invalid_parameter = -2;
inline constexpr Result already_registered = -3;
inline constexpr Result not_found = -4;
inline constexpr Result unsupported_type = -5;
inline constexpr Result not_now = -6;
inline constexpr Result generic_error = -7;
}  // namespace result

using Event = std::uint32_t;
namespace event {
inline constexpr Event invalid = 0;
inline constexpr Event frame_start = 1;
inline constexpr Event frame_end = 2;
inline constexpr Event paused = 3;
inline constexpr Event started = 4;
inline constexpr Event configuration = 5;
inline constexpr Event gameplay = 6;
}  // namespace event

using ValueType = std::uint32_t;
namespace value_type {
inline constexpr ValueType invalid = 0;
inline constexpr ValueType boolean = 1;
inline constexpr ValueType s32 = 2;
inline constexpr ValueType u32 = 3;
inline constexpr ValueType u64 = 4;
inline constexpr ValueType f32 = 5;
inline constexpr ValueType f64 = 6;
inline constexpr ValueType fvector = 7;
inline constexpr ValueType dvector = 8;
inline constexpr ValueType euler = 9;
inline constexpr ValueType fplacement = 10;
inline constexpr ValueType dplacement = 11;
inline constexpr ValueType string = 12;
inline constexpr ValueType s64 = 13;
inline constexpr ValueType last = s64;
}  // namespace value_type

using LogType = std::uint32_t;
namespace log_type {
inline constexpr LogType message = 0;
inline constexpr LogType warning = 1;
inline constexpr LogType error = 2;
}  // namespace log_type

// Major version in the high 16 bits, minor in the low 16.
using Version = std::uint32_t;
constexpr Version make_version(std::uint32_t major, std::uint32_t minor) {
  return (major << 16U) | (minor & 0xFFFFU);
}
constexpr std::uint32_t version_major(Version v) { return v >> 16U; }
constexpr std::uint32_t version_minor(Version v) { return v & 0xFFFFU; }
inline constexpr Version api_1_00 = make_version(1, 0);
inline constexpr Version api_1_01 = make_version(1, 1);

// Channel registration flags.
using ChannelFlags = std::uint32_t;
namespace channel_flags {
inline constexpr ChannelFlags none = 0;
inline constexpr ChannelFlags each_frame = 1;
inline constexpr ChannelFlags no_value = 2;  // call the callback also when the channel has no value
}  // namespace channel_flags

// The index of a channel or attribute that is a single value.
inline constexpr std::uint32_t no_index = 0xFFFFFFFFU;

// Frame-start flag: the game restarted its timers.
inline constexpr std::uint32_t frame_flag_timer_restart = 1;

struct FVector {
  float x;
  float y;
  float z;
};

struct DVector {
  double x;
  double y;
  double z;
};

struct Euler {
  float heading;
  float pitch;
  float roll;
};

struct FPlacement {
  FVector position;
  Euler orientation;
};

struct DPlacement {
  DVector position;
  Euler orientation;
  std::uint32_t padding;
};

struct Value {
  ValueType type;
  std::uint32_t padding;
  union {
    std::uint8_t boolean;  // 0 or 1
    std::int32_t s32;
    std::uint32_t u32;
    std::uint64_t u64;
    std::int64_t s64;
    float f32;
    double f64;
    FVector fvector;
    DVector dvector;
    Euler euler;
    FPlacement fplacement;
    DPlacement dplacement;
    const char* string;  // may be null
  };
};

// One attribute of a configuration or gameplay event; a list of them ends at the first entry
// whose name is null.
struct NamedValue {
  const char* name;
  std::uint32_t index;
  std::uint32_t padding;
  Value value;
};

struct FrameStartInfo {
  std::uint32_t flags;
  std::uint32_t padding;
  std::uint64_t render_time;               // microseconds
  std::uint64_t simulation_time;           // microseconds
  std::uint64_t paused_simulation_time;    // microseconds
};

struct ConfigurationInfo {
  const char* id;
  const NamedValue* attributes;
};

struct GameplayEventInfo {
  const char* id;
  const NamedValue* attributes;
};

using LogFn = void (*)(LogType type, const char* message);
using EventCallback = void (*)(Event event, const void* event_info, void* context);
using ChannelCallback = void (*)(const char* name, std::uint32_t index, const Value* value, void* context);
using RegisterForEventFn = Result (*)(Event event, EventCallback callback, void* context);
using UnregisterFromEventFn = Result (*)(Event event);
using RegisterForChannelFn = Result (*)(const char* name, std::uint32_t index, ValueType type,
                                        ChannelFlags flags, ChannelCallback callback, void* context);
using UnregisterFromChannelFn = Result (*)(const char* name, std::uint32_t index, ValueType type);

// The init parameters of API versions 1.00 and 1.01 (the same layout).
struct InitParams {
  const char* game_name;
  const char* game_id;  // "eut2", "ats"
  Version game_version;
  std::uint32_t padding;
  LogFn log;
  RegisterForEventFn register_for_event;
  UnregisterFromEventFn unregister_from_event;
  RegisterForChannelFn register_for_channel;
  UnregisterFromChannelFn unregister_from_channel;
};

// The two entry points a plug-in exports, with C linkage.
using InitFn = Result (*)(Version api_version, const InitParams* params);
using ShutdownFn = void (*)();
inline constexpr const char* init_symbol = "scs_telemetry_init";
inline constexpr const char* shutdown_symbol = "scs_telemetry_shutdown";

static_assert(sizeof(void*) == 8, "these declarations describe the x86-64 interface");
static_assert(sizeof(FVector) == 12 && sizeof(Euler) == 12);
static_assert(sizeof(DVector) == 24);
static_assert(sizeof(FPlacement) == 24);
static_assert(sizeof(DPlacement) == 40);
static_assert(offsetof(DPlacement, orientation) == 24);

static_assert(sizeof(Value) == 48);
static_assert(offsetof(Value, type) == 0);
static_assert(offsetof(Value, boolean) == 8);
static_assert(offsetof(Value, s32) == 8);
static_assert(offsetof(Value, u64) == 8);
static_assert(offsetof(Value, f64) == 8);
static_assert(offsetof(Value, dplacement) == 8);
static_assert(offsetof(Value, string) == 8);

static_assert(sizeof(NamedValue) == 64);
static_assert(offsetof(NamedValue, name) == 0);
static_assert(offsetof(NamedValue, index) == 8);
static_assert(offsetof(NamedValue, value) == 16);

static_assert(sizeof(FrameStartInfo) == 32);
static_assert(offsetof(FrameStartInfo, flags) == 0);
static_assert(offsetof(FrameStartInfo, render_time) == 8);
static_assert(offsetof(FrameStartInfo, simulation_time) == 16);
static_assert(offsetof(FrameStartInfo, paused_simulation_time) == 24);

static_assert(sizeof(ConfigurationInfo) == 16 && sizeof(GameplayEventInfo) == 16);
static_assert(offsetof(ConfigurationInfo, attributes) == 8);
static_assert(offsetof(GameplayEventInfo, attributes) == 8);

static_assert(sizeof(InitParams) == 64);
static_assert(offsetof(InitParams, game_name) == 0);
static_assert(offsetof(InitParams, game_id) == 8);
static_assert(offsetof(InitParams, game_version) == 16);
static_assert(offsetof(InitParams, log) == 24);
static_assert(offsetof(InitParams, register_for_event) == 32);
static_assert(offsetof(InitParams, unregister_from_event) == 40);
static_assert(offsetof(InitParams, register_for_channel) == 48);
static_assert(offsetof(InitParams, unregister_from_channel) == 56);

}  // namespace quobe::plugin::sdk
