/*
 * Builds fake /proc trees in a temporary folder and checks what detect_multiplayer reports for a
 * game from them. Each fake process gets a directory named by its pid, holding a comm file with
 * its name and, when it has modules, a maps file whose lines end in the paths of loaded files. The
 * parameterized cases cover a missing tree, no game process, the game with and without its mod, a
 * process whose maps cannot be read, and the other game's mod. The second test uses the overload
 * that keeps a list of known game pids between calls, and checks that list after each change to
 * the tree.
 */
#include <quobe/telemetry/reader.hpp>
#include <quobe/test/temp_folder.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quobe::telemetry {
namespace {

// A process of a made-up /proc tree: its name and, when given, its loaded files.
struct FakeProcess {
  // Becomes the name of the process's directory under proc.
  int pid;
  std::string comm;
  std::optional<std::vector<std::string>> modules;  // none: its maps cannot be read
};

// One parameter: a label for PrintTo, the game asked about, the fake tree, and the answer the
// check must give.
struct DetectCase {
  std::string name;
  Game game;
  std::optional<std::vector<FakeProcess>> processes;  // none: no /proc at all
  MultiplayerCheck expected;
};

// Makes gtest print a case as its label in failure messages instead of dumping the struct.
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class DetectMultiplayer : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectMultiplayer, LooksForTheModInTheGamesProcesses) {
  const DetectCase& c = GetParam();
  quobe::test::TempFolder temp;
  const auto proc = temp / "proc";
  // Without processes no proc folder is made at all, so the check is pointed at a path that does
  // not exist, which the first case expects to give CheckFailed.
  if (c.processes) {
    std::filesystem::create_directories(proc);
    for (const FakeProcess& p : *c.processes) {
      const auto dir = proc / std::to_string(p.pid);
      std::filesystem::create_directories(dir);
      quobe::test::write_file(dir / "comm", p.comm + "\n");
      // A process without modules gets no maps file; the case of a process that cannot be looked
      // into expects it to be passed over while another game process is still checked.
      if (p.modules) {
        // A first line naming an ordinary executable comes before the module lines, so the mod has
        // to be found among later lines.
        std::string maps = "55d0c0000000-55d0c0001000 r--p 00000000 08:01 131 /usr/bin/true\n";
        for (const std::string& module : *p.modules) {
          // Each module gets a line in the layout of /proc/<pid>/maps, with the path as the last
          // field after the spaces.
          maps += "7f0000000000-7f0000001000 r-xp 00000000 08:01 4242   " + module + "\n";
        }
        quobe::test::write_file(dir / "maps", maps);
      }
    }
  }
  // The overload taking the proc root points the check at the fake tree instead of the system's.
  EXPECT_EQ(detect_multiplayer(c.game, proc), c.expected);
}

// The same path under Game::ats is expected to give Singleplayer, so which mod counts depends on
// the game asked about.
const std::string mod_ets2 = "/home/p/.wine/drive_c/TruckersMP/core_ets2mp.dll";
using Modules = std::vector<std::string>;
using Processes = std::vector<FakeProcess>;

// A comm name with or without .exe counts as the game; a bash process with the mod loaded does
// not; and a game process of the other game gives GameNotRunning even with its mod loaded.
INSTANTIATE_TEST_SUITE_P(
    Reader, DetectMultiplayer,
    ::testing::Values(
        DetectCase{"no process list", Game::ets2, std::nullopt, MultiplayerCheck::CheckFailed},
        DetectCase{"no game process",
                   Game::ets2,
                   Processes{{12, "bash", Modules{mod_ets2}}},
                   MultiplayerCheck::GameNotRunning},
        DetectCase{"the game alone",
                   Game::ets2,
                   Processes{{40, "eurotrucks2", Modules{"/g/libc.so.6"}}},
                   MultiplayerCheck::Singleplayer},
        DetectCase{"the mod in the second game process",
                   Game::ets2,
                   Processes{{40, "eurotrucks2", Modules{}},
                             {41, "eurotrucks2.exe", Modules{mod_ets2}}},
                   MultiplayerCheck::Multiplayer},
        DetectCase{"a process that cannot be looked into is passed over",
                   Game::ets2,
                   Processes{{40, "eurotrucks2", std::nullopt},
                             {41, "eurotrucks2", Modules{mod_ets2}}},
                   MultiplayerCheck::Multiplayer},
        DetectCase{"the other game's mod does not count",
                   Game::ats,
                   Processes{{50, "amtrucks", Modules{mod_ets2}}},
                   MultiplayerCheck::Singleplayer},
        DetectCase{"the mod of American Truck Simulator",
                   Game::ats,
                   Processes{{50, "amtrucks", Modules{"/opt/atsmp/CORE_ATSMP.so"}}},
                   MultiplayerCheck::Multiplayer},
        DetectCase{"the mod loaded next to the other game",
                   Game::ats,
                   Processes{{40, "eurotrucks2", Modules{mod_ets2}}},
                   MultiplayerCheck::GameNotRunning}));

// Checked again and again, the game's own process is all that is read while it runs; the whole
// list again once it has ended or its id has gone to another program.
TEST(DetectMultiplayerAgain, ReadsOnlyTheGamesOwnProcessWhileItRuns) {
  quobe::test::TempFolder temp;
  const auto proc = temp / "proc";
  // Writes or overwrites a process's comm and maps; unlike the first test, every process here gets
  // a maps file, empty when it has no modules.
  const auto run = [&](int pid, const std::string& comm, const std::vector<std::string>& modules) {
    const auto dir = proc / std::to_string(pid);
    std::filesystem::create_directories(dir);
    quobe::test::write_file(dir / "comm", comm + "\n");
    std::string maps;
    for (const std::string& module : modules) {
      maps += "7f0000000000-7f0000001000 r-xp 00000000 08:01 4242   " + module + "\n";
    }
    quobe::test::write_file(dir / "maps", maps);
  };
  // Removes the process's directory, as if it had exited.
  const auto end = [&](int pid) { std::filesystem::remove_all(proc / std::to_string(pid)); };

  // Each step changes the tree, then states the answer and the pids the check must leave in known.
  struct Step {
    const char* what;
    std::function<void()> change;
    MultiplayerCheck expected;
    std::vector<int> known;
  };
  // In order: bash with the mod is passed over and pid 40 becomes known; the mod loaded into 40 is
  // found by reading 40 again; a new game process 41 is not added while 40 runs; with both gone a
  // full scan finds 77; once 77's name is bash, known empties and the game is not running.
  const std::vector<Step> steps = {
      {"the game starts", [&] { run(12, "bash", {mod_ets2}); run(40, "eurotrucks2", {}); },
       MultiplayerCheck::Singleplayer, {40}},
      {"the mod is loaded into it", [&] { run(40, "eurotrucks2", {mod_ets2}); },
       MultiplayerCheck::Multiplayer, {40}},
      // Not looked at while the known one runs: only a check of the whole list would find it.
      {"a second game process", [&] { run(41, "eurotrucks2", {}); }, MultiplayerCheck::Multiplayer,
       {40}},
      {"the game ends and starts again", [&] { end(40); end(41); run(77, "eurotrucks2.exe", {}); },
       MultiplayerCheck::Singleplayer, {77}},
      {"its id goes to another program", [&] { run(77, "bash", {}); },
       MultiplayerCheck::GameNotRunning, {}},
  };
  // Starts empty and is carried through all steps, so each expectation depends on the steps before
  // it.
  std::vector<int> known;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(detect_multiplayer(Game::ets2, known, proc), step.expected);
    EXPECT_EQ(known, step.known);
  }
}

}  // namespace
}  // namespace quobe::telemetry
