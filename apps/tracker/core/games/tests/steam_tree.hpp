#pragma once
// A player's disk in a temporary folder: Steam folders, their libraryfolders.vdf files, libraries
// with appmanifest files and game folders, and the plug-in folders inside those.

#include <filesystem>
#include <string>
#include <string_view>

#include "quobe/platform/files.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/games.hpp"

namespace quobe::tracker::test {

namespace fs = std::filesystem;

class SteamTree {
 public:
  const fs::path& root() const { return temp_.path(); }
  fs::path operator/(const fs::path& name) const { return temp_ / name; }

  // The native client's folder, as most players have it.
  fs::path steam() const { return temp_ / "home/.local/share/Steam"; }

  // Writes a file with exactly these bytes, creating the folders on its way.
  static void put(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    (void)platform::write_file_synced(file, bytes);
  }

  // libraryfolders.vdf of the newer layout in steamapps/ of `steam_folder`, listing `libraries`.
  static void library_list(const fs::path& steam_folder, std::initializer_list<std::string> libraries,
                           const char* file = "steamapps/libraryfolders.vdf") {
    std::string text = "\"libraryfolders\"\n{\n";
    int n = 0;
    for (const auto& library : libraries) {
      text += "\t\"" + std::to_string(n++) + "\"\n\t{\n\t\t\"path\"\t\t\"" + library +
              "\"\n\t\t\"label\"\t\t\"\"\n\t}\n";
    }
    put(steam_folder / file, text + "}\n");
  }

  // The game's manifest in `library` naming `installdir` (written as a VDF quoted value).
  static void manifest(const fs::path& library, Game game, std::string_view installdir) {
    put(library / "steamapps" / ("appmanifest_" + std::to_string(steam_app_id(game)) + ".acf"),
        "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(steam_app_id(game)) +
            "\"\n\t\"installdir\"\t\t\"" + std::string(installdir) + "\"\n}\n");
  }

  // A game installed in `library` under steamapps/common/<name>, with its bin/linux_x64 folder;
  // gives the game folder.
  static fs::path install(const fs::path& library, Game game, const std::string& name) {
    manifest(library, game, name);
    const fs::path folder = library / "steamapps" / "common" / name;
    fs::create_directories(folder / "bin" / "linux_x64");
    return folder;
  }

 private:
  quobe::test::TempFolder temp_;
};

}  // namespace quobe::tracker::test
