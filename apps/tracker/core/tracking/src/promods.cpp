/*
 * Works out whether the game runs with ProMods by reading the start of the game's own log file.
 * ProModsScan::step remembers the game and mode it last scanned for: a change of either clears the
 * old result and rescans at once, otherwise it rescans only once promods_rescan_interval has
 * passed on the injected clock. scan takes the fresher of the two candidate logs from
 * game_log_candidates, skipping any older than game_log_max_age. It then reads up to
 * game_log_read_limit bytes of it, and game_log_lists_promods looks for a line that holds both
 * "[mod" and "promods".
 */
#include "quobe/tracker/promods.hpp"

#include <algorithm>
#include <string>

#include "quobe/platform/ascii.hpp"
#include "quobe/platform/files.hpp"

namespace quobe::tracker {

namespace {

constexpr std::string_view log_name = "game.log.txt";

struct GameFolders {
  std::string_view own;
  std::string_view multiplayer;
};

GameFolders folders_of(telemetry::Game game) {
  switch (game) {
    case telemetry::Game::ets2:
      return {"Euro Truck Simulator 2", "ETS2MP"};
    case telemetry::Game::ats:
      return {"American Truck Simulator", "ATSMP"};
  }
  // Reached only for a value outside the two enumerators, which then gets the ETS2 folder names.
  return {"Euro Truck Simulator 2", "ETS2MP"};
}

}  // namespace

std::array<std::filesystem::path, 2> game_log_candidates(const std::filesystem::path& folder,
                                                         telemetry::Game game, bool multiplayer) {
  const GameFolders names = folders_of(game);
  // The folder of the current mode comes first, e.g. ats in multiplayer gives ATSMP then American
  // Truck Simulator.
  const std::string_view first = multiplayer ? names.multiplayer : names.own;
  const std::string_view second = multiplayer ? names.own : names.multiplayer;
  return {folder / first / log_name, folder / second / log_name};
}

bool game_log_lists_promods(std::string_view text) {
  std::string lower(text);
  // Lowercasing a copy makes the match ignore case, so "[MOD" and "ProMods" count too.
  std::transform(lower.begin(), lower.end(), lower.begin(), platform::ascii_lower);
  const std::string_view all(lower);
  // A carriage return before the line feed cannot be part of either word, so it may stay.
  for (std::size_t start = 0; start <= all.size();) {
    // find returns npos for the last line without a line feed, and min clamps it to the end of the
    // text.
    const std::size_t end = std::min(all.find('\n', start), all.size());
    const std::string_view line = all.substr(start, end - start);
    // Both words must stand on the same line: a mod list line elsewhere does not pair with
    // "promods" in unrelated text.
    if (line.find("[mod") != std::string_view::npos &&
        line.find("promods") != std::string_view::npos) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

ProModsScan::ProModsScan(const platform::Clock& clock, platform::EnvLookup env)
    : clock_(clock), env_(std::move(env)) {}

bool ProModsScan::step(telemetry::Game game, bool multiplayer) {
  if (scanned_game_ != game || scanned_multiplayer_ != multiplayer) {
    scanned_game_ = game;
    scanned_multiplayer_ = multiplayer;
    // The flag is cleared along with the time, so a scan that finds no folder leaves false rather
    // than the old game's answer.
    last_scan_.reset();
    promods_ = false;
    scan();
    return promods_;
  }
  const platform::MonoTime now = clock_.now();
  // A clock that reads earlier than the last scan counts as no time passed.
  if (!last_scan_ || (now >= *last_scan_ && now - *last_scan_ >= promods_rescan_interval)) scan();
  return promods_;
}

void ProModsScan::scan() {
  last_scan_ = clock_.now();
  const platform::WallTime cutoff = clock_.wall_now() - game_log_max_age;
  const auto folder = platform::game_user_folders(env_);
  if (!folder) return;  // nowhere to look: the flag stays as it is

  // The fresher of the two candidates; on a tie the second.
  std::optional<std::filesystem::path> chosen;
  std::optional<platform::WallTime> chosen_time;
  for (const auto& candidate : game_log_candidates(*folder, *scanned_game_, scanned_multiplayer_)) {
    const auto written = platform::last_write_time(candidate);
    // A missing log, or one last written before the cutoff, belongs to no current session and is
    // skipped.
    if (!written || *written < cutoff) continue;
    if (!chosen_time || *written >= *chosen_time) {
      chosen = candidate;
      chosen_time = *written;
    }
  }
  if (!chosen) {
    promods_ = false;
    return;
  }
  const auto text = platform::read_file_start(*chosen, game_log_read_limit);
  // A file that cannot be read counts as no ProMods.
  promods_ = text && game_log_lists_promods(*text);
}

}  // namespace quobe::tracker
