#pragma once
// Where the tracker keeps its files and where the games keep theirs. The environment comes in as
// a lookup function, so tests resolve folders from a made-up environment and never touch the real
// home folder.

#include <tl/expected.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quobe::platform {

// The value of an environment variable, or nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// A variable that names a folder: its value when it is set, not empty and an absolute path (a
// relative one would depend on the folder the tracker happened to be started in).
std::optional<std::filesystem::path> env_folder(const EnvLookup& env, std::string_view name);

// The process's own environment. When HOME is not set it answers the home folder from the user
// database instead.
EnvLookup process_environment();

// The folder for per-user application data: $XDG_DATA_HOME, or ~/.local/share when that is not
// set, empty or not an absolute path. An error when neither it nor an absolute HOME is known.
tl::expected<std::filesystem::path, std::string> user_data_home(const EnvLookup& env);

// The tracker's data folder: user_data_home joined with the application's identifier
// (for Quobe, "app.quobe.tracker").
tl::expected<std::filesystem::path, std::string> app_data_folder(const EnvLookup& env,
                                                                 std::string_view identifier);

// The folder that holds the games' own user folders, where a game writes game.log.txt (for
// example "Euro Truck Simulator 2/game.log.txt"): the native games keep them in user_data_home.
tl::expected<std::filesystem::path, std::string> game_user_folders(const EnvLookup& env);

// Creates `folder` with any missing parents; the folder itself ends up readable by its owner only
// (0700), also when it existed before with a wider mode. An error when it cannot be created or made
// private, exists as something other than a folder, or belongs to another user than the effective
// one (the error names the folder and its owner).
tl::expected<void, std::string> create_private_folder(const std::filesystem::path& folder);

}  // namespace quobe::platform
