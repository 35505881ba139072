// The two exported entry points, the unload hook and the version gates.
#include <cstdlib>
#include <cstring>

#include "plugin.hpp"

#define QUOBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace quobe::plugin {

namespace {

PluginState plugin_state;

// Where the block notes which process initialised it last: just past the layout, in bytes that
// no reader copies.
constexpr std::size_t initialised_by = tel::layout_size;

// Newest game versions whose channels the plug-in knows.
constexpr std::uint32_t known_ets2_minor = 18;
constexpr std::uint32_t known_ats_minor = 5;

void write_game(tel::TelemetryBlock& block, const char* game_id) {
  PluginState& s = state();
  if (game_id != nullptr && std::strcmp(game_id, "eut2") == 0) {
    s.game = tel::game_ets2;
    block.scs_values.known_version_major = 1;
    block.scs_values.known_version_minor = known_ets2_minor;
  } else if (game_id != nullptr && std::strcmp(game_id, "ats") == 0) {
    s.game = tel::game_ats;
    block.scs_values.known_version_major = 1;
    block.scs_values.known_version_minor = known_ats_minor;
  } else {
    s.game = tel::game_unknown;
    block.scs_values.known_version_major = 0;
    block.scs_values.known_version_minor = 0;
    sdk_log(sdk::log_type::error, "Unknown Game SDK will not work correctly");
  }
  block.scs_values.game = s.game;
}

void write_header(tel::TelemetryBlock& block, sdk::Version game_version) {
  PluginState& s = state();
  block.quobe.revision = tel::QUOBE_ZONE_REVISION;
  block.quobe.deliveredPassengerSatisfaction = tel::no_result;
  block.quobe.deliveredVehicleDamage = tel::no_result;
  block.paused = 1;
  block.pausedSimulationTime = 0;
  block.scs_values.telemetry_plugin_revision = tel::PLUGIN_REVID;
  block.scs_values.game_version_major = sdk::version_major(game_version);
  block.scs_values.game_version_minor = sdk::version_minor(game_version);
  s.game_minor = sdk::version_minor(game_version);
}

// Frame start, then paused, then started, each only when the one before succeeded.
bool register_frame_and_pause_events(sdk::RegisterForEventFn register_for_event) {
  return register_for_event(sdk::event::frame_start, on_frame_start, nullptr) == sdk::result::ok &&
         register_for_event(sdk::event::paused, on_pause_change, nullptr) == sdk::result::ok &&
         register_for_event(sdk::event::started, on_pause_change, nullptr) == sdk::result::ok;
}

}  // namespace

PluginState& state() { return plugin_state; }

bool game_version_at_most(std::uint32_t ets2_minor, std::uint32_t ats_minor) {
  const PluginState& s = state();
  switch (s.game) {
    case tel::game_ets2:
      return s.game_minor <= ets2_minor;
    case tel::game_ats:
      return s.game_minor <= ats_minor;
    default:
      return false;
  }
}

bool game_version_at_least(std::uint32_t ets2_minor, std::uint32_t ats_minor) {
  const PluginState& s = state();
  switch (s.game) {
    case tel::game_ets2:
      return s.game_minor >= ets2_minor;
    case tel::game_ats:
      return s.game_minor >= ats_minor;
    default:
      return false;
  }
}

// Clears what says "a plug-in is running". The active flag goes first, so a reader never sees an
// active block whose revision is already 0.
void mark_inactive(tel::TelemetryBlock& block) {
  publish_byte(block.sdkActive, 0);
  block.scs_values = tel::ScsValues{};
  block.pausedSimulationTime = 0;
  block.simulationTime = 0;
  block.renderTime = 0;
  block.config_ui.gameTime = 0;
  block.config_f.localScale = 0.0F;
}

// Lets go of the block, and marks it inactive when no other game is attached or when its header
// is this game's. A game whose block another game has initialised since (the old process of a
// restart that shuts down late) leaves that game's block live. The view stays mapped unless
// `unmap`.
void leave_block(bool unmap) {
  PluginState& s = state();
  if (s.block == nullptr) {
    return;
  }
  const bool header_is_ours = s.memory.initialised_last(initialised_by);
  if (s.memory.leave() || header_is_ours) {
    mark_inactive(*s.block);
  }
  s.memory.release(unmap);
}

void shut_down() {
  PluginState& s = state();
  if (s.block == nullptr) {
    return;
  }
  // The game has dropped our callbacks with its shutdown, so the view can go.
  leave_block(/*unmap=*/true);
  s.block = nullptr;
  // The game's log callback is not ours to call once it has shut us down.
  s.log = nullptr;
}

// The library is unloaded without a shutdown: after a failed initialisation, or at the process's
// exit, where a game thread may still be inside a callback. Nothing is unmapped then, so such a
// callback writes into memory that is still there; the view goes with the process (a library
// unloaded after a failed initialisation leaves its 32 KiB behind).
void unload() {
  PluginState& s = state();
  if (s.block == nullptr || !s.memory.attached()) {
    return;
  }
  leave_block(/*unmap=*/false);
}

sdk::Result initialise(sdk::Version api_version, const sdk::InitParams* params) {
  if (api_version != sdk::api_1_00 && api_version != sdk::api_1_01) {
    return sdk::result::unsupported;
  }
  if (params == nullptr || params->register_for_event == nullptr || params->register_for_channel == nullptr) {
    return sdk::result::generic_error;
  }
  PluginState& s = state();
  s.log = params->log;

  if (s.block == nullptr) {
    const char* name = tel::mapping_name_from(std::getenv(tel::mapping_name_variable));
    if (!s.memory.create(name, tel::mapping_size) || s.memory.view() == nullptr) {
      return sdk::result::generic_error;
    }
    s.block = static_cast<tel::TelemetryBlock*>(s.memory.view());
  } else {
    // Initialised again without a shutdown: the game may still hold the channel callbacks that
    // point into this view, so the block starts afresh in the same mapping.
    publish_byte(s.block->sdkActive, 0);
    std::memset(s.memory.view(), 0, tel::mapping_size);
  }
  s.memory.mark_initialised(initialised_by);
  tel::TelemetryBlock& block = *s.block;

  write_header(block, params->game_version);
  write_game(block, params->game_id);
  // Everything above is in place before the block claims to be live.
  publish_byte(block.sdkActive, 1);

  const bool events_registered = register_frame_and_pause_events(params->register_for_event);
  params->register_for_event(sdk::event::configuration, on_configuration, nullptr);
  if (game_version_at_least(14, 1)) {
    params->register_for_event(sdk::event::gameplay, on_gameplay_event, nullptr);
    block.config_ui.trailerSlots = static_cast<std::uint32_t>(tel::trailer_count);
  }
  if (!events_registered) {
    // Without frames and pauses the block would never move: it must not look live.
    publish_byte(block.sdkActive, 0);
    return sdk::result::generic_error;
  }

  register_channels(params->register_for_channel);
  reset_paused_clock();
  return sdk::result::ok;
}

}  // namespace quobe::plugin

QUOBE_EXPORT quobe::plugin::sdk::Result scs_telemetry_init(quobe::plugin::sdk::Version version,
                                                          const quobe::plugin::sdk::InitParams* params) {
  return quobe::plugin::initialise(version, params);
}

QUOBE_EXPORT void scs_telemetry_shutdown() { quobe::plugin::shut_down(); }

// A library unloaded without a shutdown (after a failed initialisation, or when the game exits
// without one) still clears its active flag and removes the block's name.
__attribute__((destructor)) static void quobe_telemetry_unload() { quobe::plugin::unload(); }
