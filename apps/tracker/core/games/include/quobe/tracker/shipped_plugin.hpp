#pragma once
// The plug-in this build ships and where the program finds it. The program and its resource
// folder stand in the same places relative to each other in the build tree and in an install
// tree: <tree>/bin/quobe and <tree>/lib/quobe/quobe-telemetry/quobe-telemetry.so.

#include <filesystem>
#include <optional>
#include <string_view>

#include "quobe/platform/folders.hpp"
#include "quobe/tracker/games.hpp"

namespace quobe::tracker {

// The shipped plug-in, relative to the resource folder.
inline constexpr std::string_view shipped_plugin_file = "quobe-telemetry/quobe-telemetry.so";

// Build constants, 64 lowercase hexadecimal characters each: the SHA-256 of the plug-in file this
// build ships (computed by the build from that file) and of the one known build of the old
// plug-in (the build setting QUOBE_OLD_PLUGIN_SHA256).
extern const std::string_view shipped_plugin_digest;
extern const std::string_view known_old_plugin_digest;

// The resource folder of the program at `program` (its full path), when that folder exists.
std::optional<std::filesystem::path> resource_folder_of(const std::filesystem::path& program);

// What the games commands work from for the user of `env` and the program at `program`: the
// user's Steam folders, the program's resource folder, the two build digests and the system's
// /proc.
GamesEnvironment games_environment(const platform::EnvLookup& env,
                                   const std::filesystem::path& program);

}  // namespace quobe::tracker
