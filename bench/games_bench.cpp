// get_games on a disk whose Steam folder lists 10, 1000 and 100000 libraries (the last within the
// 16 MiB that a Steam file may have), with Euro Truck Simulator 2 and American Truck Simulator in
// the last two (so every library is searched), each with the real plug-in and an old one in its
// plug-in folder. The others are listed but absent, as libraries on drives that are not plugged
// in. The main page asks for the report every time its window gains focus, with nothing cached:
// the time must grow with the number of libraries, no faster.

#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "quobe/platform/files.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/test/game_host.hpp"
#include "quobe/tracker/games_commands.hpp"
#include "quobe/tracker/runtime.hpp"

namespace fs = std::filesystem;
using namespace quobe::tracker;

namespace {

void put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  (void)quobe::platform::write_file_synced(file, bytes);
}

std::string manifest(int app, const std::string& installdir) {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(app) +
         "\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"" + installdir +
         "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + installdir +
         "\"\n\t\"LastUpdated\"\t\t\"1712345678\"\n\t\"SizeOnDisk\"\t\t\"8830211981\"\n"
         "\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n";
}

// A disk with that many libraries, made once for all runs.
const GamesEnvironment& player_disk(int libraries) {
  static std::map<int, std::pair<quobe::test::TempFolder, GamesEnvironment>> disks;
  auto [it, made] = disks.try_emplace(libraries);
  if (!made) return it->second.second;
  const quobe::test::TempFolder& temp = it->second.first;
  const fs::path steam = temp / "home/.local/share/Steam";
  const std::string plugin = quobe::test::read_file(quobe::test::plugin_path());
  std::string list = "\"libraryfolders\"\n{\n";
  for (int l = 0; l < libraries; ++l) {
    const fs::path library = l == 0 ? steam : temp / ("mnt/disk" + std::to_string(l) + "/SteamLibrary");
    list += "\t\"" + std::to_string(l) + "\"\n\t{\n\t\t\"path\"\t\t\"" + library.string() +
            "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"contentid\"\t\t\"" + std::to_string(7301 * l) + "\"\n\t}\n";
    const bool ets2 = l == libraries - 2;
    const bool ats = l == libraries - 1;
    if (!ets2 && !ats) continue;
    const int app = ets2 ? 227300 : 270880;
    const std::string name = ets2 ? "Euro Truck Simulator 2" : "American Truck Simulator";
    put(library / "steamapps" / ("appmanifest_" + std::to_string(app) + ".acf"), manifest(app, name));
    const fs::path plugins = library / "steamapps/common" / name / "bin/linux_x64/plugins";
    put(plugins / "quobe-telemetry.so", plugin);
    put(plugins / "scs-telemetry.so", std::string(1 << 20, 's'));
  }
  put(steam / "steamapps/libraryfolders.vdf", list + "}\n");
  GamesEnvironment& games = it->second.second;
  games.steam_roots = {temp / "home/.steam/steam", temp / "home/.steam/root", steam};
  games.own_digest = sha256_hex(plugin);
  games.old_digest = std::string(64, '0');
  return games;
}

void DetectGames(benchmark::State& state) {
  const GamesEnvironment& env = player_disk(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    GamesReport report = detect_games(env);
    if (!report.games[0].folder || !report.games[1].folder) state.SkipWithError("a game was not found");
    benchmark::DoNotOptimize(report);
  }
  state.SetComplexityN(state.range(0));
}
// It reads folders and files, and the command waits for its job on the blocking pool: wall-clock
// time for both.
BENCHMARK(DetectGames)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Complexity(benchmark::oN);

// The whole command as the page calls it: the blocking job, the report and its JSON.
void GetGamesCommand(benchmark::State& state) {
  const GamesEnvironment& env = player_disk(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto answer = block_on(get_games_command(env));
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(serialize_games_report(*answer));
  }
}
BENCHMARK(GetGamesCommand)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
