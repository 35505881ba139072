#pragma once
// Where Steam put the two games: the Steam folders, the libraries each lists in
// libraryfolders.vdf, and the game folder that a library's appmanifest names. Everything is read
// afresh on each call and nothing is written; whatever cannot be read counts as not there.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "quobe/platform/folders.hpp"
#include "quobe/telemetry/records.hpp"

namespace quobe::tracker {

using telemetry::Game;

// The two games, always in this order.
inline constexpr std::array<Game, 2> all_games{Game::ets2, Game::ats};

// 227300 for Euro Truck Simulator 2, 270880 for American Truck Simulator.
unsigned steam_app_id(Game game);

// Steam's files are small; anything larger than this is not Steam's and is not read.
inline constexpr std::size_t steam_file_max_bytes = 16 * 1024 * 1024;

// The folders where Steam may live for the user of `env`, in the order they are tried:
// ~/.steam/steam (the native client), ~/.steam/root, $XDG_DATA_HOME/Steam (~/.local/share/Steam),
// the Flatpak client's folders under ~/.var/app/com.valvesoftware.Steam and the Snap client's
// ~/snap/steam/common/.steam/steam. Empty without a home.
std::vector<std::filesystem::path> linux_steam_roots(const platform::EnvLookup& env);

// Whether two folders are one: the same folder once links are resolved (~/.steam/steam is usually
// a link to ~/.local/share/Steam), or, for a folder that cannot be resolved, the same text once
// "." and ".." parts and trailing slashes are gone. Names differing in case are different folders.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// Of `roots`, those that are existing folders (links followed), each folder once, in order.
std::vector<std::filesystem::path> steam_folders(std::span<const std::filesystem::path> roots);

// The Steam folder itself, then each library that its steamapps/libraryfolders.vdf and then its
// config/libraryfolders.vdf list (numbered entries; a text value, or the "path" of a list value),
// each folder once. A library must be an absolute path without NUL characters; it is not checked
// for existence.
std::vector<std::filesystem::path> library_folders(const std::filesystem::path& steam_folder);

// The game's folder in `library`, when steamapps/appmanifest_<id>.acf there names an installdir
// that is one plain folder name (no "..", no slash or backslash, no drive such as "C:") and that
// folder under steamapps/common holds bin/linux_x64.
std::optional<std::filesystem::path> game_in_library(const std::filesystem::path& library,
                                                     Game game);

struct GameFolders {
  bool steam_found = false;
  // Indexed like all_games.
  std::array<std::optional<std::filesystem::path>, 2> folders;

  const std::optional<std::filesystem::path>& folder(Game game) const {
    return folders[game == Game::ets2 ? 0 : 1];
  }
};

// The Steam folders among `roots`, all their libraries (each once), and for each game the first
// library, in that order, that holds it.
GameFolders find_steam_libraries(std::span<const std::filesystem::path> roots);

}  // namespace quobe::tracker
