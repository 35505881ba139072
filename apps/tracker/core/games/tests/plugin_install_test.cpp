/*
 * Tests the commands that install the shipped plug-in and remove the old one, using a temporary
 * disk. The disk holds one Steam folder with Game::ets2 installed, a resource folder with the
 * plug-in to ship, and a data folder for a log whose clock is fixed. The PluginCommands fixture
 * builds that disk in its members and constructor, points a GamesEnvironment at it, and runs each
 * command to completion through block_on. Each test then checks the answer, which is either a
 * fresh games report or a serialized PluginError, along with the files left in the plug-in folder
 * and the log lines in order. A separate test checks how plugin_io_error maps raw system error
 * codes to JSON.
 */
#include "quobe/tracker/plugin_install.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "quobe/test/ordinary_user.hpp"
#include "quobe/test/game_host.hpp"
#include "quobe/tracker/games_commands.hpp"
#include "quobe/tracker/runtime.hpp"
#include "quobe/tracker/shipped_plugin.hpp"
#include "steam_tree.hpp"

namespace quobe::tracker {
namespace {

using quobe::test::AsOrdinaryUser;
using test::SteamTree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

using Answer = tl::expected<GamesReport, PluginError>;

std::string content(const fs::path& file) { return quobe::test::read_file(file); }

// Euro Truck Simulator 2 installed in the Steam folder, the program's resource folder with the
// shipped plug-in, and the log in the data folder.
class PluginCommands : public ::testing::Test {
 protected:
  // The constructor body runs after every member below is initialized, so disk, resources, data
  // and shipped are already set. Both digests are taken from the two test strings, so the commands
  // compare files against these strings rather than against any real build.
  PluginCommands() {
    SteamTree::put(resources / shipped_plugin_file, shipped);
    fs::create_directories(data);
    env.steam_roots = {disk.steam()};
    env.resource_folder = resources;
    env.own_digest = sha256_hex(shipped);
    env.old_digest = sha256_hex(old_build);
  }

  // The real plug-in as the shipped one, so that a game can load what was installed.
  void ship_the_real_plugin() {
    // Reads the built plug-in and stops the test if it is empty. It then overwrites the resource
    // copy and recomputes own_digest, which must follow the new bytes; otherwise every install
    // would fail as bad_bundle, as the damaged-file test shows.
    shipped = content(quobe::test::plugin_path());
    ASSERT_FALSE(shipped.empty());
    SteamTree::put(resources / shipped_plugin_file, shipped);
    env.own_digest = sha256_hex(shipped);
  }

  // Both commands write their outcome to log. The game defaults to Game::ets2, the only game this
  // fixture installs.
  Answer install(Game which = Game::ets2) {
    return block_on(install_plugin_command(env, log, which));
  }
  Answer remove(Game which = Game::ets2) {
    return block_on(remove_old_plugin_command(env, log, which));
  }

  // The log's messages without their times.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream text(content(data / "tracker.log"));
    for (std::string line; std::getline(text, line);) {
      // Every line starts with the fixture clock's fixed timestamp and two spaces. That is 20 + 2
      // = 22 characters, which substr(22) cuts off.
      EXPECT_TRUE(line.starts_with("2026-03-01T08:05:09Z  ")) << line;
      lines.push_back(line.substr(22));
    }
    return lines;
  }

  // The answer is the report of what is on the disk now.
  void expect_fresh_report(const Answer& answer) const {
    // Success is required first. The report must then match a new detect_games scan, so it
    // describes the disk as the command left it.
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(serialize_games_report(*answer), serialize_games_report(detect_games(env)));
  }

  void expect_error(const Answer& answer, const std::string& json) const {
    // An unexpected success prints the report it carried. The error is compared as serialized
    // JSON, so kind and message are checked together.
    ASSERT_FALSE(answer.has_value()) << serialize_games_report(*answer);
    EXPECT_EQ(serialize_plugin_error(answer.error()), json);
  }

  // Everything in the plug-in folder: no temporary file is ever left behind.
  std::vector<std::string> plugin_folder_names() const {
    std::vector<std::string> names;
    // The order of directory_iterator is unspecified, so the names are sorted before being
    // compared.
    for (const auto& entry : fs::directory_iterator(plugins)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Members are initialized in this order before the constructor body runs. disk comes first, so
  // the install on the next line writes into its temporary folder.
  SteamTree disk;
  // Writes the manifest and bin/linux_x64 for Game::ets2 in the Steam folder. The plugins folder
  // itself is not created, so a test can start without it.
  fs::path game = SteamTree::install(disk.steam(), Game::ets2, "Euro Truck Simulator 2");
  fs::path plugins = game / "bin/linux_x64/plugins";
  fs::path target = plugins / "quobe-telemetry.so";
  fs::path old_file = plugins / "scs-telemetry.so";
  fs::path resources = disk / "program/lib/quobe";
  fs::path data = disk / "data";
  std::string shipped = "the plug-in this build ships";
  std::string old_build = "the one known build of the old plug-in";
  // The clock always returns the same instant, so every log line has the same prefix for log_lines
  // to strip.
  std::shared_ptr<Log> log = std::make_shared<Log>(data, Log::default_max_bytes, [] {
    return std::chrono::sys_days(std::chrono::March / 1 / 2026) + std::chrono::hours(8) +
           std::chrono::minutes(5) + std::chrono::seconds(9);
  });
  GamesEnvironment env;
};

// Starting without a plugins folder, install creates it and writes the shipped bytes with mode
// 0755. It leaves no other entry there and logs one line.
TEST_F(PluginCommands, InstallCreatesThePluginFolder) {
  const Answer answer = install();
  expect_fresh_report(answer);
  EXPECT_EQ(answer->games[0].plugin, PluginState::ours);
  EXPECT_EQ(content(target), shipped);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0755));
  EXPECT_THAT(plugin_folder_names(), ElementsAre("quobe-telemetry.so"));
  EXPECT_THAT(log_lines(), ElementsAre("Plugin installed for Euro Truck Simulator 2"));
}

// A game that has the old file open or mapped keeps it whole: the new file takes its name.
TEST_F(PluginCommands, AnUpdateReplacesTheFileWholeAndLeavesTheOldPluginAlone) {
  const std::string previous(200000, 'p');
  SteamTree::put(target, previous);
  SteamTree::put(old_file, old_build);
  // The stream is opened before the install and read only after it. All 200000 previous bytes stay
  // readable through it only if the install gives the name to a new file instead of rewriting the
  // held one.
  std::ifstream held(target, std::ios::binary);

  const Answer answer = install();
  expect_fresh_report(answer);
  EXPECT_EQ(content(target), shipped);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), {}), previous);
  // The old plug-in keeps its bytes, and the report still lists it as present.
  EXPECT_EQ(content(old_file), old_build);
  EXPECT_EQ(answer->games[0].old_plugin, true);
  EXPECT_THAT(plugin_folder_names(), ElementsAre("quobe-telemetry.so", "scs-telemetry.so"));
}

// No manifest exists for Game::ats, so both commands fail with game_not_found. Each failure logs a
// line with its own prefix.
TEST_F(PluginCommands, AGameSteamDoesNotListIsNotFound) {
  expect_error(install(Game::ats),
               R"({"kind":"game_not_found","message":"American Truck Simulator was not found on this PC."})");
  expect_error(remove(Game::ats),
               R"({"kind":"game_not_found","message":"American Truck Simulator was not found on this PC."})");
  EXPECT_THAT(log_lines(),
              ElementsAre("Plugin not installed for American Truck Simulator: American Truck "
                          "Simulator was not found on this PC.",
                          "Old plugin not removed from American Truck Simulator: American Truck "
                          "Simulator was not found on this PC."));
}

TEST_F(PluginCommands, AMissingOrDamagedShippedPluginIsNeverCopied) {
  const std::string bad_bundle =
      R"({"kind":"bad_bundle","message":"Quobe's own copy of the plugin is missing or damaged. Install Quobe again."})";
  SteamTree::put(target, "another build");

  std::string damaged = shipped;
  // Flipping the low bit of one byte keeps the size but changes the SHA-256, so the file no longer
  // matches own_digest.
  damaged[3] ^= 1;
  SteamTree::put(resources / shipped_plugin_file, damaged);
  // The game is found, so the digest mismatch alone gives bad_bundle.
  expect_error(install(), bad_bundle);
  // The game is looked up first: a game that is not there says so even with a damaged file.
  expect_error(install(Game::ats),
               R"({"kind":"game_not_found","message":"American Truck Simulator was not found on this PC."})");

  // A missing shipped file gets the same answer as a damaged one.
  fs::remove(resources / shipped_plugin_file);
  expect_error(install(), bad_bundle);
  // A resource folder that could not be found fails before anything else.
  env.resource_folder.reset();
  // Game::ats is still absent, yet this call answers bad_bundle, so the fourth log line pairs
  // Game::ats with the bundle message.
  expect_error(install(Game::ats), bad_bundle);

  // None of the four failed calls wrote to the existing target.
  EXPECT_EQ(content(target), "another build");
  const std::string line =
      "Plugin not installed for Euro Truck Simulator 2: Quobe's own copy of the plugin is missing "
      "or damaged. Install Quobe again.";
  EXPECT_THAT(log_lines(),
              ElementsAre(line,
                          "Plugin not installed for American Truck Simulator: American Truck "
                          "Simulator was not found on this PC.",
                          line,
                          "Plugin not installed for American Truck Simulator: Quobe's own copy of "
                          "the plugin is missing or damaged. Install Quobe again."));
}

TEST_F(PluginCommands, AFolderTheUserMayNotChangeIsNoPermission) {
  fs::create_directories(plugins);
  SteamTree::put(old_file, old_build);
  // With mode 0555, the plug-in folder can be listed and entered, but without root's rights no
  // entry in it can be added, replaced or removed.
  fs::permissions(plugins, fs::perms(0555));
  fs::permissions(data, fs::perms::all);  // the log stays writable for the ordinary user
  // The player is told whose folder it is and what to do about it.
  const std::string message = "Linux did not let Quobe change " + plugins.string() +
                              ", which belongs to root. Make it writable for your user (for example with chown or "
                              "chmod) and try again.";
  // The message names root as owner because the test process created the folder before taking an
  // ordinary user's rights.
  const std::string no_permission = R"({"kind":"no_permission","message":")" + message + R"("})";
  {
    // The lowered rights last only inside this block. If they cannot be taken, the test is skipped
    // instead of failing.
    AsOrdinaryUser user;
    if (!user.ordinary()) GTEST_SKIP() << "cannot take an ordinary user's rights here";
    expect_error(install(), no_permission);
    expect_error(remove(), no_permission);
  }
  // Back with full rights, the test finds no target and an unchanged old file, so both commands
  // stopped at the permission failure.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(content(old_file), old_build);
  EXPECT_THAT(log_lines(), ElementsAre("Plugin not installed for Euro Truck Simulator 2: " + message,
                                       "Old plugin not removed from Euro Truck Simulator 2: " + message));
}

// Whatever a link points at is not the plug-in folder's to change.
TEST_F(PluginCommands, ASymbolicLinkIsLeftAlone) {
  SteamTree::put(disk / "elsewhere/quobe-telemetry.so", "someone's own build");
  SteamTree::put(disk / "elsewhere/scs-telemetry.so", old_build);
  fs::create_directories(plugins);
  // Both names in the plug-in folder are links to files elsewhere. The expected errors show that
  // the commands refuse the link itself rather than following it.
  fs::create_symlink(disk / "elsewhere/quobe-telemetry.so", target);
  fs::create_symlink(disk / "elsewhere/scs-telemetry.so", old_file);

  expect_error(install(), R"({"kind":"failed","message":"Couldn't install the plugin in )" + plugins.string() +
                              R"(: quobe-telemetry.so is a symbolic link, so Quobe left it alone"})");
  expect_error(remove(), R"({"kind":"failed","message":"Couldn't remove the old plugin from )" + plugins.string() +
                             R"(: scs-telemetry.so is a symbolic link, so Quobe left it alone"})");
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_TRUE(fs::is_symlink(old_file));
  // The files the links point at keep their bytes.
  EXPECT_EQ(content(disk / "elsewhere/quobe-telemetry.so"), "someone's own build");
  EXPECT_EQ(content(disk / "elsewhere/scs-telemetry.so"), old_build);
  EXPECT_THAT(log_lines(),
              ElementsAre("Plugin not installed for Euro Truck Simulator 2: Couldn't install the plugin in " +
                              plugins.string() + ": quobe-telemetry.so is a symbolic link, so Quobe left it alone",
                          "Old plugin not removed from Euro Truck Simulator 2: Couldn't remove the old plugin from " +
                              plugins.string() + ": scs-telemetry.so is a symbolic link, so Quobe left it alone"));
}

// Directories under both file names give "not a regular file". The directory inside target
// survives, so nothing was removed recursively.
TEST_F(PluginCommands, WhatIsNoPlainFileIsLeftAlone) {
  fs::create_directories(target / "inside");
  fs::create_directories(old_file);
  expect_error(install(), R"({"kind":"failed","message":"Couldn't install the plugin in )" + plugins.string() +
                              R"(: quobe-telemetry.so is not a regular file, so Quobe left it alone"})");
  expect_error(remove(), R"({"kind":"failed","message":"Couldn't remove the old plugin from )" + plugins.string() +
                             R"(: scs-telemetry.so is not a regular file, so Quobe left it alone"})");
  EXPECT_TRUE(fs::is_directory(target / "inside"));

  // Far larger than any plug-in (sparse, so it takes no room).
  fs::remove(old_file);
  SteamTree::put(old_file, old_build);
  // One byte over plugin_file_max_bytes is enough for the size refusal, and the file keeps its
  // size afterwards.
  fs::resize_file(old_file, plugin_file_max_bytes + 1);
  expect_error(remove(), R"({"kind":"failed","message":"Couldn't remove the old plugin from )" + plugins.string() +
                             R"(: scs-telemetry.so is far larger than any plugin, so Quobe left it alone"})");
  EXPECT_EQ(fs::file_size(old_file), plugin_file_max_bytes + 1);
}

TEST_F(PluginCommands, AFailureOfTheSystemNamesItsErrorAndNumber) {
  fs::create_directories(plugins.parent_path());
  // A regular file where the plugins folder belongs makes the system refuse. The message carries
  // the system's own error text and number.
  SteamTree::put(plugins, "a file where the plug-in folder belongs");
  expect_error(install(), R"({"kind":"failed","message":"Couldn't install the plugin in )" + plugins.string() +
                              R"x(: Not a directory (os error 20)"})x");
}

TEST_F(PluginCommands, RemovesOnlyTheKnownOldBuild) {
  // The appended words change the digest, so the file no longer matches old_digest and is kept.
  SteamTree::put(old_file, old_build + " of another kind");
  expect_error(remove(), R"({"kind":"not_the_old_plugin","message":"The scs-telemetry.so in )" + plugins.string() +
                             R"( is not the one Quobe installed, so Quobe left it alone."})");
  EXPECT_EQ(content(old_file), old_build + " of another kind");

  SteamTree::put(old_file, old_build);
  // With the known bytes back, removal succeeds and the report shows old_plugin as false. target
  // is put in place so the folder listing proves that only the old file went.
  SteamTree::put(target, shipped);
  const Answer removed = remove();
  expect_fresh_report(removed);
  EXPECT_EQ(removed->games[0].old_plugin, false);
  EXPECT_THAT(plugin_folder_names(), ElementsAre("quobe-telemetry.so"));

  // Nothing left to remove is no failure.
  expect_fresh_report(remove());
  fs::remove_all(plugins);
  expect_fresh_report(remove());

  // There are three "removed" lines: the second call found no old file and the third found no
  // plugins folder, yet both log the same line as the real removal.
  EXPECT_THAT(log_lines(),
              ElementsAre("Old plugin not removed from Euro Truck Simulator 2: The scs-telemetry.so in " +
                              plugins.string() + " is not the one Quobe installed, so Quobe left it alone.",
                          "Old plugin (scs-telemetry.so) removed from Euro Truck Simulator 2",
                          "Old plugin (scs-telemetry.so) removed from Euro Truck Simulator 2",
                          "Old plugin (scs-telemetry.so) removed from Euro Truck Simulator 2"));
}

// This test process plays the running game: named like its executable, with the file in the
// plug-in folder loaded through the fake game host, as the game loads its plug-ins.
TEST_F(PluginCommands, APluginTheRunningGameHasLoadedIsInUse) {
  // The real plug-in is installed so the fake game host can load it. The old file gets the same
  // bytes, and old_digest follows them, so remove would go ahead if the file were not loaded.
  ship_the_real_plugin();
  ASSERT_TRUE(install().has_value());
  SteamTree::put(old_file, shipped);
  env.old_digest = sha256_hex(shipped);
  // Renames this process to the name the check expects for Game::ets2. The two checks below show
  // that the loaded file counts as held for that game only.
  ASSERT_TRUE(quobe::test::name_process_as_game("eut2"));
  {
    quobe::test::GameHost running(target.string());
    ASSERT_TRUE(running.loaded()) << running.load_error();
    EXPECT_TRUE(held_by_running_game(target, Game::ets2, env.proc_root));
    EXPECT_FALSE(held_by_running_game(target, Game::ats, env.proc_root));
    // A second name of the loaded file shows that it stays the same file.
    fs::create_hard_link(target, disk / "loaded.so");
    expect_error(install(), R"({"kind":"in_use","message":"quobe-telemetry.so in )" + plugins.string() +
                                R"( is in use. Close Euro Truck Simulator 2 and try again."})");
    // If install had replaced the loaded file, target and loaded.so would be different files now;
    // they are still the same file.
    EXPECT_TRUE(fs::equivalent(target, disk / "loaded.so"));
  }
  {
    // A second host loads the old file, so remove fails as in_use and the file stays.
    quobe::test::GameHost running(old_file.string());
    ASSERT_TRUE(running.loaded()) << running.load_error();
    expect_error(remove(), R"({"kind":"in_use","message":"scs-telemetry.so in )" + plugins.string() +
                               R"( is in use. Close Euro Truck Simulator 2 and try again."})");
    EXPECT_TRUE(fs::exists(old_file));
  }
  // Once the game has let go of them, both work.
  expect_fresh_report(install());
  expect_fresh_report(remove());
  EXPECT_THAT(log_lines(),
              ElementsAre("Plugin installed for Euro Truck Simulator 2",
                          "Plugin not installed for Euro Truck Simulator 2: quobe-telemetry.so in " +
                              plugins.string() + " is in use. Close Euro Truck Simulator 2 and try again.",
                          "Old plugin not removed from Euro Truck Simulator 2: scs-telemetry.so in " +
                              plugins.string() + " is in use. Close Euro Truck Simulator 2 and try again.",
                          "Plugin installed for Euro Truck Simulator 2",
                          "Old plugin (scs-telemetry.so) removed from Euro Truck Simulator 2"));
}

// get_games_command answers the same report as detect_games and leaves the log empty.
TEST_F(PluginCommands, GetGamesAnswersTheReport) {
  SteamTree::put(target, shipped);
  const auto answer = block_on(get_games_command(env));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(serialize_games_report(*answer), serialize_games_report(detect_games(env)));
  EXPECT_EQ(answer->games[0].plugin, PluginState::ours);
  EXPECT_THAT(log_lines(), IsEmpty());
}

// One raw error code paired with the JSON that plugin_io_error must turn it into.
struct IoErrorCase {
  std::error_code error;
  std::string json;
};

// text_file_busy maps to in_use, EACCES and EPERM both map to no_permission, and ENOSPC and EROFS
// map to failed with the system's text and number. The folder here is only text and need not
// exist.
TEST(PluginIoError, MapsEachKindOfFailure) {
  const fs::path folder = "/games/ETS2/bin/linux_x64/plugins";
  const IoErrorCase cases[] = {
      {std::make_error_code(std::errc::text_file_busy),
       R"({"kind":"in_use","message":"scs-telemetry.so in /games/ETS2/bin/linux_x64/plugins is in use. Close American Truck Simulator and try again."})"},
      {std::error_code(EACCES, std::system_category()),
       R"({"kind":"no_permission","message":"Linux did not let Quobe change /games/ETS2/bin/linux_x64/plugins, which belongs to root. Make it writable for your user (for example with chown or chmod) and try again."})"},
      {std::error_code(EPERM, std::system_category()),
       R"({"kind":"no_permission","message":"Linux did not let Quobe change /games/ETS2/bin/linux_x64/plugins, which belongs to root. Make it writable for your user (for example with chown or chmod) and try again."})"},
      {std::error_code(ENOSPC, std::system_category()),
       R"x({"kind":"failed","message":"Couldn't remove the old plugin from /games/ETS2/bin/linux_x64/plugins: No space left on device (os error 28)"})x"},
      {std::error_code(EROFS, std::system_category()),
       R"x({"kind":"failed","message":"Couldn't remove the old plugin from /games/ETS2/bin/linux_x64/plugins: Read-only file system (os error 30)"})x"},
  };
  for (const auto& c : cases) {
    // remove_operation selects the "remove the old plugin" wording, and Game::ats supplies the
    // game name in the in_use message.
    EXPECT_EQ(serialize_plugin_error(plugin_io_error(remove_operation, folder, Game::ats, c.error)), c.json);
  }
}

}  // namespace
}  // namespace quobe::tracker
