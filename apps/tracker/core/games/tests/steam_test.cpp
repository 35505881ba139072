/*
 * Tests how Steam folders, their library lists and game manifests are found and read.
 * linux_steam_roots lists candidate folders from HOME and XDG_DATA_HOME, and steam_folders keeps
 * each existing folder once. library_folders reads libraryfolders.vdf into library paths placed
 * after the Steam folder itself. find_steam_libraries and game_in_library then pick each game's
 * folder from its appmanifest file. Disks are built in temporary folders through SteamTree.
 */
#include "quobe/tracker/steam.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "quobe/test/fake_environment.hpp"
#include "steam_tree.hpp"

namespace quobe::tracker {
namespace {

using test::SteamTree;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

// Turns a braced list into the vector type that the functions take and return.
std::vector<fs::path> paths(std::initializer_list<fs::path> list) { return list; }

// There are six candidates in a fixed order. XDG_DATA_HOME replaces only the third one, and
// without HOME the list is empty even when XDG_DATA_HOME is set.
TEST(SteamRoots, TheUsersSteamFoldersInOrder) {
  const std::map<std::string, std::string> home{{"HOME", "/home/p"}};
  EXPECT_THAT(linux_steam_roots(quobe::test::fake_environment(home)),
              ElementsAre("/home/p/.steam/steam", "/home/p/.steam/root", "/home/p/.local/share/Steam",
                          "/home/p/.var/app/com.valvesoftware.Steam/.local/share/Steam",
                          "/home/p/.var/app/com.valvesoftware.Steam/data/Steam",
                          "/home/p/snap/steam/common/.steam/steam"));

  const std::map<std::string, std::string> xdg{{"HOME", "/home/p"}, {"XDG_DATA_HOME", "/data/p"}};
  EXPECT_EQ(linux_steam_roots(quobe::test::fake_environment(xdg))[2], "/data/p/Steam");

  const std::map<std::string, std::string> homeless{{"XDG_DATA_HOME", "/data/p"}};
  EXPECT_TRUE(linux_steam_roots(quobe::test::fake_environment(homeless)).empty());
}

// Neither path exists, so steam_found is false and no game has a folder.
TEST(SteamRoots, WithoutAnyFolderSteamIsNotFound) {
  SteamTree disk;
  const GameFolders found = find_steam_libraries(paths({disk / "no/Steam", disk / "none/either"}));
  EXPECT_FALSE(found.steam_found);
  EXPECT_FALSE(found.folder(Game::ets2));
  EXPECT_FALSE(found.folder(Game::ats));
}

// ~/.steam/steam is normally a link to ~/.local/share/Steam: one Steam folder, searched once.
TEST(SteamRoots, OneFolderUnderSeveralNamesCountsOnce) {
  SteamTree disk;
  fs::create_directories(disk.steam());
  fs::create_directories(disk / "home/.steam");
  fs::create_directory_symlink(disk.steam(), disk / "home/.steam/steam");
  fs::create_directories(disk / "home/steam");  // another folder: names differ in case

  // Of the five names, "gone" does not exist, while the trailing slash, the "./" and the link all
  // reach the Steam folder. Only the first name used for that folder is kept, and home/steam stays
  // as a separate folder.
  EXPECT_EQ(steam_folders(paths({disk / "home/.steam/steam", disk / "gone", disk.steam().string() + "/",
                                 disk / "home/.local/share/./Steam", disk / "home/steam"})),
            paths({disk / "home/.steam/steam", disk / "home/steam"}));
  // A missing first candidate does not stop the search.
  EXPECT_TRUE(find_steam_libraries(paths({disk / "gone", disk.steam()})).steam_found);
}

TEST(SteamLibraries, TheNewerLayoutAndTheSteamFolderFirst) {
  SteamTree disk;
  SteamTree::put(disk.steam() / "steamapps/libraryfolders.vdf", R"("libraryfolders"
{
	"0" { "path" "/home/p/.local/share/Steam" "apps" { "227300" "8830211981" } }
	"1" { "label" "Games" "PATH" "/mnt/games/SteamLibrary" "path" "/ignored" }
	"contentstatsid" "-4023958402845028"
	"2" { "apps" { "270880" "1" } }
	"3" { "path" { "nested" "/not/a/path" } }
	"4" { "path" "/media/p/Second Drive/Steam" }
})");
  // The path key of each numbered entry is matched in any case, and the first match wins, so entry
  // 1 gives /mnt/games/SteamLibrary and not /ignored. Entries without a path, and those whose path
  // is a list, add nothing.
  EXPECT_EQ(library_folders(disk.steam()),
            paths({disk.steam(), "/home/p/.local/share/Steam", "/mnt/games/SteamLibrary",
                   "/media/p/Second Drive/Steam"}));
}

TEST(SteamLibraries, TheOlderLayoutBesideCounters) {
  SteamTree disk;
  SteamTree::put(disk.steam() / "steamapps/libraryfolders.vdf", R"("LibraryFolders"
{
	"TimeNextStatsReport"		"1700000000"
	"ContentStatsID"		"-4023958402845028"
	"1"		"/mnt/games/SteamLibrary"
	"-2"		"/negative/key"
	"3a"		"/not/a/number"
	""		"/empty/key"
	"2"		"/media/p/Second Drive/Steam"
})");
  // In the older layout a numbered key holds the path directly. The counters, the negative key,
  // the key with letters and the empty key add nothing.
  EXPECT_EQ(library_folders(disk.steam()),
            paths({disk.steam(), "/mnt/games/SteamLibrary", "/media/p/Second Drive/Steam"}));
}

// A path that is not absolute would be read against whatever folder the tracker was started in;
// one with a NUL would be cut short by the system.
TEST(SteamLibraries, OnlyAbsolutePathsWithoutNul) {
  SteamTree disk;
  // Only two of the eight entries pass. The relative paths, the empty and blank values, the value
  // starting with a space and the value cut by a NUL are dropped. \x in the file reads as x, which
  // gives /mnt/okx.
  SteamTree::put(disk.steam() / "steamapps/libraryfolders.vdf",
                 std::string("\"libraryfolders\" {\n"
                             " \"1\" \"SteamLibrary\"\n"
                             " \"2\" \"../../elsewhere\"\n"
                             " \"3\" \"\"\n"
                             " \"4\" \" \t \"\n"
                             " \"5\" \" /mnt/leading/space\"\n"
                             " \"6\" \"/mnt/ok\\x\"\n"
                             " \"7\" \"/mnt/cut") +
                     std::string(1, '\0') + "/etc\"\n" + " \"8\" \"/mnt/last\"\n}\n");
  EXPECT_EQ(library_folders(disk.steam()), paths({disk.steam(), "/mnt/okx", "/mnt/last"}));
}

TEST(SteamLibraries, BothFilesAndEachLibraryOnce) {
  SteamTree disk;
  // Lists in both steamapps/ and config/ are read, with the Steam folder first. /mnt/b/ is kept as
  // first written, while the later /mnt/b and the Steam folder written with a slash are dropped,
  // even though none of the /mnt folders exist.
  SteamTree::library_list(disk.steam(), {"/mnt/a", "/mnt/b/"});
  SteamTree::library_list(disk.steam(), {"/mnt/b", "/mnt/c", disk.steam().string() + "/"},
                          "config/libraryfolders.vdf");
  EXPECT_EQ(library_folders(disk.steam()), paths({disk.steam(), "/mnt/a", "/mnt/b/", "/mnt/c"}));
}

TEST(SteamLibraries, ABrokenFileGivesOnlyTheSteamFolder) {
  const std::string broken[] = {
      "\"libraryfolders\" { \"1\" { \"path\" \"/mnt/a\" }",  // unbalanced brace
      "\"libraryfolders\" { \"1\" \"/mnt/a\" } \"dangling\"",  // a key without value at the end
      "\"libraryfolders\" \"/mnt/a\"",                       // not a list
      "\"other\" { \"1\" \"/mnt/a\" }",                      // not the list looked for
      "\"libraryfolders\" { \"1\" \"/mnt/\xFF\" }",          // not UTF-8
  };
  // Each text is read in a fresh tree, and every one of them gives just the Steam folder.
  for (const auto& text : broken) {
    SteamTree disk;
    SteamTree::put(disk.steam() / "steamapps/libraryfolders.vdf", text);
    EXPECT_EQ(library_folders(disk.steam()), paths({disk.steam()})) << text;
  }
}

// Both listed libraries hold Game::ats, and the earlier one in the list wins. Game::ets2 is found
// in the Steam folder itself.
TEST(SteamGames, EachGameFromTheFirstLibraryThatHoldsIt) {
  SteamTree disk;
  const fs::path second = disk / "mnt/SteamLibrary";
  const fs::path third = disk / "mnt/Other";
  SteamTree::library_list(disk.steam(), {second.string(), third.string()});
  const fs::path ets2 = SteamTree::install(disk.steam(), Game::ets2, "Euro Truck Simulator 2");
  const fs::path ats = SteamTree::install(second, Game::ats, "American Truck Simulator");
  SteamTree::install(third, Game::ats, "American Truck Simulator");

  const GameFolders found = find_steam_libraries(paths({disk.steam()}));
  EXPECT_TRUE(found.steam_found);
  EXPECT_EQ(found.folder(Game::ets2), ets2);
  EXPECT_EQ(found.folder(Game::ats), ats);
}

// A manifest without a usable game folder does not stop the search: the next library wins.
TEST(SteamGames, AManifestWithoutItsGameFolderPassesToTheNextLibrary) {
  SteamTree disk;
  const fs::path second = disk / "mnt/SteamLibrary";
  SteamTree::library_list(disk.steam(), {second.string()});
  SteamTree::manifest(disk.steam(), Game::ets2, "Euro Truck Simulator 2");
  // This game folder has only bin/win_x64, so the Steam folder's library holds no usable
  // Game::ets2 folder.
  fs::create_directories(disk.steam() / "steamapps/common/Euro Truck Simulator 2/bin/win_x64");
  const fs::path ets2 = SteamTree::install(second, Game::ets2, "Euro Truck Simulator 2");

  const std::string manifests[] = {
      "\"AppState\" { \"appid\" \"227300\" }",
      "\"AppState\" { }",
      "\"AppState\" { \"installdir\" { \"x\" \"y\" } }",
      "\"Other\" { \"installdir\" \"American Truck Simulator\" }",
      "\"AppState\" { \"installdir\" \"American Truck Simulator\" ",
  };
  // This folder has bin/linux_x64, so a manifest naming it could be taken. Each malformed text
  // below must still fall through to the second library, including the last, which names this
  // folder but lacks its closing brace.
  fs::create_directories(disk.steam() / "steamapps/common/American Truck Simulator/bin/linux_x64");
  for (const auto& text : manifests) {
    SteamTree::put(disk.steam() / "steamapps/appmanifest_227300.acf", text);
    EXPECT_EQ(find_steam_libraries(paths({disk.steam()})).folder(Game::ets2), ets2) << text;
  }
  // The root key and the installdir key are matched in any ASCII case, so this manifest names the
  // folder in the Steam folder's own library.
  SteamTree::put(disk.steam() / "steamapps/appmanifest_227300.acf",
                 "\"appstate\" { \"InstallDir\" \"American Truck Simulator\" }");
  EXPECT_EQ(find_steam_libraries(paths({disk.steam()})).folder(Game::ets2),
            disk.steam() / "steamapps/common/American Truck Simulator");
}

struct InstalldirCase {
  std::string vdf_value;  // as written between the quotes of the manifest
  bool found;
};
// Prints the value in quotes so that a failing case is named by it.
void PrintTo(const InstalldirCase& c, std::ostream* os) { *os << '"' << c.vdf_value << '"'; }

class SteamInstalldir : public ::testing::TestWithParam<InstalldirCase> {};

// Every folder that the value could reach exists with a bin/linux_x64, so only the rule decides.
TEST_P(SteamInstalldir, NamesOneFolderInsideTheLibrary) {
  SteamTree disk;
  const fs::path library = disk / "lib";
  // Every folder a value below could reach is created: names with a backslash or a drive letter as
  // literal folder names, a sibling of common, a folder beside steamapps and a nested folder.
  for (const char* folder : {"steamapps/common/ETS2", "steamapps/common/..\\Other", "steamapps/common/C:",
                             "steamapps/common/C:\\Games", "steamapps/x", "Other", "steamapps/common/a/b",
                             "elsewhere/ETS2"}) {
    fs::create_directories(library / folder / "bin/linux_x64");
  }
  std::string value = GetParam().vdf_value;
  // The marker is replaced by an absolute path to a folder inside the library, which must still be
  // refused.
  if (value == "<absolute>") value = (library / "elsewhere/ETS2").string();
  SteamTree::manifest(library, Game::ets2, value);
  const auto folder = game_in_library(library, Game::ets2);
  EXPECT_EQ(folder.has_value(), GetParam().found) << (folder ? folder->string() : "");
  if (folder) {
    // The only folder ever accepted is steamapps/common/ETS2, reached from ETS2 and from its
    // padded form.
    EXPECT_EQ(*folder, library / "steamapps/common/ETS2");
  }
}

// In the C++ literal "..\\\\Other", the manifest gets ..\\Other, which the VDF reader turns into
// ..\Other. That matches the folder created above, so only the rule can refuse it.
INSTANTIATE_TEST_SUITE_P(
    Steam, SteamInstalldir,
    ::testing::Values(InstalldirCase{"ETS2", true}, InstalldirCase{"  ETS2 \t", true},
                      InstalldirCase{"..\\\\Other", false}, InstalldirCase{"C:\\\\Games", false},
                      InstalldirCase{"C:", false}, InstalldirCase{"<absolute>", false},
                      InstalldirCase{"../x", false}, InstalldirCase{"..", false},
                      InstalldirCase{".", false}, InstalldirCase{"", false},
                      InstalldirCase{"   ", false}, InstalldirCase{"a/b", false},
                      InstalldirCase{"ETS2/", false},
                      // The system would read the path only up to the NUL: ETS2.
                      InstalldirCase{std::string("ETS2\0x", 6), false}));

}  // namespace
}  // namespace quobe::tracker
