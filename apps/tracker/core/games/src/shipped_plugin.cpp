/*
 * Finds the resource folder from the running program's path and fills the GamesEnvironment that
 * the game commands use: the candidate Steam roots taken from the environment, the resource
 * folder, and the digests of the shipped and old plug-ins.
 */
#include "quobe/tracker/shipped_plugin.hpp"

#include <system_error>

#include "shipped_plugin_layout.hpp"

namespace quobe::tracker {

std::optional<std::filesystem::path> resource_folder_of(const std::filesystem::path& program) {
  std::filesystem::path folder = (program.parent_path() / resources_from_program).lexically_normal();
  std::error_code error;
  // Any error, a missing folder included, gives no resource folder; install_plugin_command then
  // reports a bad bundle.
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return folder;
}

GamesEnvironment games_environment(const platform::EnvLookup& env,
                                   const std::filesystem::path& program) {
  GamesEnvironment games;
  games.steam_roots = linux_steam_roots(env);
  games.resource_folder = resource_folder_of(program);
  games.own_digest = shipped_plugin_digest;
  games.old_digest = known_old_plugin_digest;
  return games;
}

}  // namespace quobe::tracker
