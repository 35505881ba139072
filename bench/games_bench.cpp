// get_games on a player's disk with much on it: a Steam folder with 20 libraries holding 500
// appmanifest files between them, Euro Truck Simulator 2 and American Truck Simulator in the last
// two libraries (so every library is searched), each with the real plug-in and an old one in its
// plug-in folder. The Settings page asks for the report every time it opens, with nothing cached,
// so one call must take milliseconds.

#include <string>

#include <benchmark/benchmark.h>

#include "quobe/platform/files.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/testing/game_host.hpp"
#include "quobe/tracker/games_commands.hpp"
#include "quobe/tracker/runtime.hpp"

namespace fs = std::filesystem;
using namespace quobe::tracker;

namespace {

constexpr int libraries = 20;
constexpr int manifests_per_library = 25;

void put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  (void)quobe::platform::write_file_synced(file, bytes);
}

std::string manifest(int app, const std::string& installdir) {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(app) +
         "\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"" + installdir +
         "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + installdir +
         "\"\n\t\"LastUpdated\"\t\t\"1712345678\"\n\t\"SizeOnDisk\"\t\t\"8830211981\"\n"
         "\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n"
         "\t\"InstalledDepots\"\n\t{\n\t\t\"" + std::to_string(app + 1) +
         "\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"3127843925823748123\"\n\t\t\t\"size\"\t\t\"8812093847\"\n"
         "\t\t}\n\t}\n}\n";
}

// The disk, made once for all runs.
const GamesEnvironment& player_disk() {
  static quobe::test::TempFolder temp;
  static const GamesEnvironment env = [] {
    const fs::path steam = temp / "home/.local/share/Steam";
    const std::string plugin = quobe::test::read_file(quobe::testing::plugin_path());
    std::string list = "\"libraryfolders\"\n{\n";
    for (int l = 0; l < libraries; ++l) {
      const fs::path library = l == 0 ? steam : temp / ("mnt/disk" + std::to_string(l) + "/SteamLibrary");
      list += "\t\"" + std::to_string(l) + "\"\n\t{\n\t\t\"path\"\t\t\"" + library.string() +
              "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n";
      for (int m = 0; m < manifests_per_library; ++m) {
        int app = 400000 + 10 * (l * manifests_per_library + m);
        std::string name = "Game " + std::to_string(app);
        // The two games take the place of a manifest each in the last two libraries.
        if (m == 0 && l == libraries - 2) app = 227300, name = "Euro Truck Simulator 2";
        if (m == 0 && l == libraries - 1) app = 270880, name = "American Truck Simulator";
        list += "\t\t\t\"" + std::to_string(app) + "\"\t\t\"8830211981\"\n";
        put(library / "steamapps" / ("appmanifest_" + std::to_string(app) + ".acf"), manifest(app, name));
        const fs::path plugins = library / "steamapps/common" / name / "bin/linux_x64/plugins";
        fs::create_directories(plugins);
        if (app == 227300 || app == 270880) {
          put(plugins / "quobe-telemetry.so", plugin);
          put(plugins / "scs-telemetry.so", std::string(1 << 20, 's'));
        }
      }
      list += "\t\t}\n\t}\n";
    }
    put(steam / "steamapps/libraryfolders.vdf", list + "}\n");
    GamesEnvironment games;
    games.steam_roots = {temp / "home/.steam/steam", temp / "home/.steam/root", steam};
    games.own_digest = sha256_hex(plugin);
    games.old_digest = std::string(64, '0');
    return games;
  }();
  return env;
}

void DetectGames(benchmark::State& state) {
  const GamesEnvironment& env = player_disk();
  for (auto _ : state) {
    GamesReport report = detect_games(env);
    if (!report.games[0].folder || !report.games[1].folder) state.SkipWithError("a game was not found");
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(DetectGames)->Unit(benchmark::kMillisecond);

// The whole command as the page calls it: the blocking job, the report and its JSON.
void GetGamesCommand(benchmark::State& state) {
  const GamesEnvironment& env = player_disk();
  for (auto _ : state) {
    auto answer = block_on(get_games_command(env));
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(serialize_games_report(*answer));
  }
}
BENCHMARK(GetGamesCommand)->Unit(benchmark::kMillisecond);

}  // namespace
