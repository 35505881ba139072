// State and helpers shared by the plug-in's callbacks. Everything here runs on the game's thread,
// one call at a time, so nothing takes a lock; the only other parties are readers in other
// processes, which see the block through its own ordering rules (publish_byte, flip).
#pragma once

#include <quobe/plugin/sdk.hpp>
#include <quobe/telemetry/block.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "shared_memory.hpp"

namespace quobe::plugin {

namespace tel = quobe::telemetry;

// One of the three running clocks kept from the frame-start timestamps.
struct RunningClock {
  bool has_baseline = false;
  std::uint64_t baseline = 0;
  std::uint64_t total = 0;
};

struct RefuelState {
  bool refuelling = false;
  float fuel_start = 0.0F;  // the fuel of the frame before the current rise began
  float fuel_last = 0.0F;   // the fuel of the previous frame
  unsigned steady_checks = 0;
  unsigned frame_count = 0;
};

inline constexpr std::size_t logged_name_capacity = 48;
inline constexpr std::size_t logged_name_length = 47;

struct PluginState {
  sdk::LogFn log = nullptr;
  SharedMemory memory;
  tel::TelemetryBlock* block = nullptr;  // the view; null before init and after shutdown
  std::uint32_t game = tel::game_unknown;
  std::uint32_t game_minor = 0;

  RunningClock render_clock;
  RunningClock simulation_clock;
  RunningClock paused_clock;
  RefuelState refuel;

  // Bus stops seen in the current bus job configuration (kept here, not in the block).
  std::uint32_t planned_entering[tel::bus_stop_count] = {};
  std::uint32_t stop_count = 0;

  // Unknown bus job attributes already logged, for the plug-in's whole life.
  char logged_bus_attributes[logged_name_capacity][logged_name_length + 1] = {};
  std::size_t logged_bus_attribute_count = 0;
};

PluginState& state();

// ---- log ------------------------------------------------------------------------------------

// One line through the game's log callback, formatted by the printf rules and cut to 999
// characters.
void sdk_log(sdk::LogType type, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A text for "%s" that is never null.
inline const char* printable(const char* text) { return text != nullptr ? text : "(null)"; }

// ---- version gates --------------------------------------------------------------------------

bool game_version_at_most(std::uint32_t ets2_minor, std::uint32_t ats_minor);
bool game_version_at_least(std::uint32_t ets2_minor, std::uint32_t ats_minor);

// ---- publishing to readers ------------------------------------------------------------------

// Writes a flag byte after everything written before it: a reader that sees the new value also
// sees what the callback stored first.
inline void publish_byte(std::uint8_t& byte, std::uint8_t value) {
  std::atomic_thread_fence(std::memory_order_release);
  std::atomic_ref<std::uint8_t>(byte).store(value, std::memory_order_relaxed);
}

// Announces an event: a toggle's value means nothing, only its change does.
inline void flip(std::uint8_t& toggle) { publish_byte(toggle, static_cast<std::uint8_t>(toggle ^ 1U)); }

// ---- values ---------------------------------------------------------------------------------

// The value as a double when it is a number (bool, integers, floats), else nothing.
std::optional<double> value_as_number(const sdk::Value& value);

// Conversions that never leave the target's range; NaN gives 0.
std::int64_t whole_s64(double number);
std::int32_t whole_s32(double number);
// 0 when not above 0, the largest u32 when above it, else the whole part.
std::uint32_t clamped_u32(double number);
// 0 when not above 0, the largest u64 when above it, else the whole part.
std::uint64_t clamped_u64(double number);
// Out-of-range magnitudes become infinities instead of undefined conversions.
float to_f32(double number);

// A string value with a text behind it.
inline bool is_text(const sdk::Value& value) {
  return value.type == sdk::value_type::string && value.string != nullptr;
}

// At most width bytes of the text, zero-padded; a text that fills the field has no terminator.
void plain_copy(char* field, std::size_t width, const char* text);

// Clears the field and copies at most width - 1 bytes, always terminated. A value that is not a
// text stores nothing.
void copy_text(char* field, std::size_t width, const sdk::Value& value);

// ---- event callbacks and the helpers they share ---------------------------------------------

void on_frame_start(sdk::Event event, const void* info, void* context);
void on_pause_change(sdk::Event event, const void* info, void* context);
void on_configuration(sdk::Event event, const void* info, void* context);
void on_gameplay_event(sdk::Event event, const void* info, void* context);

// Forgets the paused-simulation clock; every initialisation starts it anew.
void reset_paused_clock();

// Clears the job's fields and the bus zone.
void clear_job();

// Registers every channel that the running game's version gets.
void register_channels(sdk::RegisterForChannelFn register_for_channel);

}  // namespace quobe::plugin
