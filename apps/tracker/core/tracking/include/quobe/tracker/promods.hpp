#pragma once
// Whether the ProMods map mod is loaded: the game (or TruckersMP) lists its mods in game.log.txt,
// which the tracking loop looks into while a game runs, at most every five minutes and at once
// when the game or the multiplayer mode changes.

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "quobe/platform/clock.hpp"
#include "quobe/platform/folders.hpp"
#include "quobe/telemetry/records.hpp"

namespace quobe::tracker {

inline constexpr auto promods_rescan_interval = std::chrono::seconds(300);
// An older log belongs to an earlier session of the game.
inline constexpr auto game_log_max_age = std::chrono::hours(24);
// The game lists its mods near the start of its log.
inline constexpr std::size_t game_log_read_limit = 4194304;

// The two game logs that may belong to this game and mode, the more likely one first: the game's
// own folder, or the multiplayer mod's when in multiplayer. `folder` holds the games' user folders.
std::array<std::filesystem::path, 2> game_log_candidates(const std::filesystem::path& folder,
                                                         telemetry::Game game, bool multiplayer);

// Whether a line of the log (split at line feeds) holds both "[mod" and "promods", ignoring the
// case of ASCII letters.
bool game_log_lists_promods(std::string_view text);

// The scan state the tracking loop keeps, and its flag.
class ProModsScan {
 public:
  // `env` gives the folder of the games' logs (platform::game_user_folders), looked up at each
  // scan; the clock times the rescans and the logs' freshness.
  ProModsScan(const platform::Clock& clock, platform::EnvLookup env);

  // Called on every tick with a game; gives the tick's flag.
  bool step(telemetry::Game game, bool multiplayer);

 private:
  void scan();

  const platform::Clock& clock_;
  const platform::EnvLookup env_;
  std::optional<telemetry::Game> scanned_game_;
  bool scanned_multiplayer_ = false;
  std::optional<platform::MonoTime> last_scan_;
  bool promods_ = false;
};

}  // namespace quobe::tracker
