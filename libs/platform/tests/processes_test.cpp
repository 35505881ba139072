#include "quobe/platform/processes.hpp"

#include "quobe/platform/files.hpp"
#include "quobe/test/temp_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quobe::platform {
namespace {

using quobe::test::TempFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Writes a file, creating the folders on its way.
void put(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::create_directories(file.parent_path());
  ASSERT_TRUE(write_file_synced(file, content));
}

struct NameCase {
  std::string_view system_name;
  std::string_view expected;
  bool matches;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << '"' << c.system_name << "\" vs \"" << c.expected << '"';
}

class NameMatches : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameMatches, FoldsOnlyAsciiLetters) {
  const auto& c = GetParam();
  EXPECT_EQ(name_matches(c.system_name, c.expected), c.matches)
      << c.system_name << " vs " << c.expected;
}

INSTANTIATE_TEST_SUITE_P(
    Processes, NameMatches,
    ::testing::Values(NameCase{"eurotrucks2", "eurotrucks2", true},
                      NameCase{"EuroTrucks2.EXE", "eurotrucks2.exe", true},
                      NameCase{"CORE_ATSMP.DLL", "core_atsmp.dll", true},
                      NameCase{"eurotrucks2", "eurotrucks2.exe", false},
                      NameCase{"eurotrucks2 ", "eurotrucks2", false},
                      NameCase{"eurotrucks", "eurotrucks2", false},
                      // '@' and '`' differ by the same bit as 'A' and 'a', but are no letters.
                      NameCase{"core@", "core`", false}, NameCase{"core[", "core{", false},
                      // Only ASCII letters fold: É and é stay different.
                      NameCase{"\xC3\x89tape", "\xC3\xA9tape", false}, NameCase{"", "", true}));

// A /proc tree with the processes a player's machine might show.
class FakeProc : public ::testing::Test {
 protected:
  TempFolder temp;
  std::filesystem::path proc = temp.path() / "proc";

  void process(int pid, std::string_view comm, std::string_view exe_target = {}) {
    const auto dir = std::to_string(pid);
    put(temp / ("proc/" + dir + "/comm"), std::string(comm) + "\n");
    if (!exe_target.empty()) {
      std::filesystem::create_symlink(exe_target, proc / dir / "exe");
    }
  }
  void maps(int pid, std::string_view content) {
    put(temp / ("proc/" + std::to_string(pid) + "/maps"), content);
  }
};

TEST_F(FakeProc, FindsTheGameByNameOrExecutable) {
  process(1, "systemd", "/usr/lib/systemd/systemd");
  process(4242, "eurotrucks2", "/games/ETS2/bin/linux_x64/eurotrucks2");
  process(77, "EuroTrucks2.exe", "/usr/bin/wine64-preloader");  // through a compatibility layer
  process(512, "GameThread", "/games/ETS2/bin/linux_x64/eurotrucks2");  // renamed itself
  process(600, "eurotrucks2x");
  process(601, "eurotrucks", "/games/eurotrucks");
  process(900, "amtrucks", "/games/ATS/bin/linux_x64/amtrucks");
  std::filesystem::create_directories(proc / "700");  // ended while the list was read: no comm
  std::filesystem::create_directories(proc / "sys");
  put(temp / "proc/uptime", "1.0 1.0\n");
  std::filesystem::create_directory_symlink(proc / "4242", proc / "self");

  auto ets2 = find_game_processes(ets2_executables, proc);
  ASSERT_TRUE(ets2) << ets2.error();
  EXPECT_THAT(*ets2, ElementsAre(77, 512, 4242));

  auto ats = find_game_processes(ats_executables, proc);
  ASSERT_TRUE(ats) << ats.error();
  EXPECT_THAT(*ats, ElementsAre(900));

  std::filesystem::remove_all(proc / "900");
  auto none = find_game_processes(ats_executables, proc);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(FakeProc, NoProcessListIsAnError) {
  auto result = find_game_processes(ets2_executables, temp.path() / "no-proc");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), HasSubstr("process list could not be read"));
}

TEST_F(FakeProc, FindsTheMultiplayerModuleInTheMaps) {
  // Through a compatibility layer the module is a mapped .dll, here in a folder with spaces.
  maps(77,
       "00400000-00401000 r--p 00000000 08:01 1234       /games/ETS2/bin/win_x64/eurotrucks2.exe\n"
       "7f0000000000-7f0000001000 rw-p 00000000 00:00 0 \n"
       "7f0000001000-7f0000002000 rw-p 00000000 00:00 0          [heap]\n"
       "7f1000000000-7f1000100000 r-xp 00001000 08:01 99   /home/p/My "
       "Games/TruckersMP/CORE_ETS2MP.DLL\n");
  // Natively, as a shared library that was replaced on disk while loaded.
  maps(4242,
       "55d0c0a00000-55d0c0a02000 r--p 00000000 08:01 1234 /games/ETS2/bin/linux_x64/eurotrucks2\n"
       "7f1000000000-7f1000100000 r-xp 00000000 08:01 98 /opt/mp/core_ets2mp.so (deleted)\n");
  // Single player: the module's name only appears as a folder.
  maps(512,
       "55d0c0a00000-55d0c0a02000 r--p 00000000 08:01 1234 /games/ETS2/bin/linux_x64/eurotrucks2\n"
       "7f1000000000-7f1000100000 r-xp 00000000 08:01 97 /mods/core_ets2mp.dll/readme.so\n"
       "7f1000100000-7f1000200000 r-xp 00000000 08:01 96 /mods/core_atsmp.dll\n");

  EXPECT_EQ(process_has_module(77, ets2_multiplayer_modules, proc), true);
  EXPECT_EQ(process_has_module(4242, ets2_multiplayer_modules, proc), true);
  EXPECT_EQ(process_has_module(512, ets2_multiplayer_modules, proc), false);
  EXPECT_EQ(process_has_module(512, ats_multiplayer_modules, proc), true);
}

TEST_F(FakeProc, UnreadableMapsMeanTheProcessCannotBeChecked) {
  std::filesystem::create_directories(proc / "300" / "maps");  // read() fails on a folder
  process(301, "eurotrucks2");                                 // no maps: it just ended

  for (int pid : {300, 301, 302}) {
    auto result = process_has_module(pid, ets2_multiplayer_modules, proc);
    ASSERT_FALSE(result) << pid;
    EXPECT_THAT(result.error(), HasSubstr("Process " + std::to_string(pid) + " cannot be checked"));
  }
}

}  // namespace
}  // namespace quobe::platform
