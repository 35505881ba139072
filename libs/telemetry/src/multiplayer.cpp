#include "quobe/telemetry/reader.hpp"

#include <quobe/platform/processes.hpp>

#include <utility>
#include <vector>

namespace quobe::telemetry {

MultiplayerCheck detect_multiplayer(Game game, const std::filesystem::path& proc_root) {
  std::vector<int> known;
  return detect_multiplayer(game, known, proc_root);
}

MultiplayerCheck detect_multiplayer(Game game, std::vector<int>& known,
                                    const std::filesystem::path& proc_root) {
  const bool ets2 = game == Game::ets2;
  const std::span<const std::string_view> executables =
      ets2 ? platform::ets2_executables : platform::ats_executables;
  const std::span<const std::string_view> modules =
      ets2 ? platform::ets2_multiplayer_modules : platform::ats_multiplayer_modules;

  std::erase_if(known, [&](int pid) { return !platform::process_runs(pid, executables, proc_root); });
  if (known.empty()) {
    auto pids = platform::find_game_processes(executables, proc_root);
    if (!pids) {
      return MultiplayerCheck::CheckFailed;
    }
    known = std::move(*pids);
  }
  if (known.empty()) {
    return MultiplayerCheck::GameNotRunning;
  }
  for (const int pid : known) {
    // A process that cannot be looked into (it has just ended, or is another user's) is passed
    // over; another one of the game may still tell.
    const auto loaded = platform::process_has_module(pid, modules, proc_root);
    if (loaded && *loaded) {
      return MultiplayerCheck::Multiplayer;
    }
  }
  return MultiplayerCheck::Singleplayer;
}

}  // namespace quobe::telemetry
