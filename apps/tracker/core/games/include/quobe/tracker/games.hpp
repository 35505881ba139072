#pragma once
// The games report that the Settings page and the plug-in card show: for each game whether Steam
// has it, where, and the state of the plug-in files in its plug-in folder.
//
// Discovery only reads: it writes nothing, logs nothing and keeps nothing between calls. Call it
// on the runtime's blocking pool (it reads files and hashes the plug-ins in full).

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quobe/json/json.hpp"
#include "quobe/tracker/steam.hpp"

namespace quobe::tracker {

// The tracker's plug-in and the older one it may remove, as files in a game's plug-in folder.
inline constexpr std::string_view plugin_file_name = "quobe-telemetry.so";
inline constexpr std::string_view old_plugin_file_name = "scs-telemetry.so";

// No plug-in is larger than this; a larger file in its place is not read.
inline constexpr std::size_t plugin_file_max_bytes = 256 * 1024 * 1024;

// What discovery and the plug-in commands work from; the program builds it once at start
// (games_environment in shipped_plugin.hpp), tests from temporary folders.
struct GamesEnvironment {
  // Where Steam may live, in the order they are tried.
  std::vector<std::filesystem::path> steam_roots;
  // The program's resource folder, which holds the shipped plug-in; none when it could not be
  // found.
  std::optional<std::filesystem::path> resource_folder;
  // SHA-256 of the plug-in that this build ships, and of the one known build of the old plug-in,
  // each as 64 lowercase hexadecimal characters.
  std::string own_digest;
  std::string old_digest;
  // Where the running processes are looked at (a running game holds its plug-ins mapped).
  std::filesystem::path proc_root = "/proc";
};

// The state of the plug-in file in a game's plug-in folder.
enum class PluginState {
  missing,      // the file, or a folder on its path, does not exist
  ours,         // its digest is the one of the plug-in this build ships
  other_build,  // it was read and its digest differs
  unreadable,   // it could not be read for another reason (a link, too large, no permission...)
};
constexpr std::array<json::EnumText<PluginState>, 4> json_enum_texts(PluginState) {
  return {{{PluginState::missing, "missing"},
           {PluginState::ours, "ours"},
           {PluginState::other_build, "other_build"},
           {PluginState::unreadable, "unreadable"}}};
}

// One game's line of the report; not installed when `folder` is empty.
struct GameReport {
  Game game = Game::ets2;
  std::optional<std::filesystem::path> folder;
  std::optional<PluginState> plugin;
  bool old_plugin = false;

  friend bool operator==(const GameReport&, const GameReport&) = default;
};

struct GamesReport {
  // Game telemetry can be read on this platform: the games run natively on Linux.
  bool supported = true;
  bool steam_found = false;
  // Always both games, ets2 first.
  std::vector<GameReport> games;

  friend bool operator==(const GamesReport&, const GamesReport&) = default;
};

// {"game","name","installed","folder","plugins_folder","plugin","old_plugin"}: the folders as
// text (a byte that is not UTF-8 becomes U+FFFD), null when not installed.
void write_json(json::Writer& w, const GameReport& report);
// {"supported","steam_found","games"}.
void write_json(json::Writer& w, const GamesReport& report);
// The compact form of the report.
std::string serialize_games_report(const GamesReport& report);

// The game folder joined with bin/linux_x64/plugins, where the native game loads its plug-ins.
std::filesystem::path plugins_folder(const std::filesystem::path& game_folder);

// The SHA-256 digest of `bytes`, 64 lowercase hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// A plug-in file's content, read from a game's plug-in folder: never through a symbolic link, only
// from a regular file, at most plugin_file_max_bytes.
tl::expected<std::string, std::error_code> read_plugin_file(const std::filesystem::path& file);

// Whether a read error means that the file, or a folder on its path, does not exist.
bool is_not_found(const std::error_code& error);

// The state of quobe-telemetry.so in the game's plug-in folder.
PluginState plugin_state(const std::filesystem::path& game_folder, std::string_view own_digest);

// Whether scs-telemetry.so in the game's plug-in folder can be read and is the known old build.
bool has_old_plugin(const std::filesystem::path& game_folder, std::string_view old_digest);

// The report, found afresh: both games from the Steam folders of `env`, with their plug-in files.
GamesReport detect_games(const GamesEnvironment& env);

}  // namespace quobe::tracker
