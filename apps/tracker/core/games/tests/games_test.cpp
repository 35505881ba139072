/*
 * Tests the SHA-256 hex helper, the plug-in file checks on one game folder, and the JSON report of
 * the games, with SteamTree building a Steam layout on disk. PluginFiles installs one game and
 * uses the digests of two fixed strings as the shipped and old plug-in digests. The tests can then
 * write plug-in files whose contents match or differ. The report tests compare the whole compact
 * JSON text, field order included.
 */
#include "quobe/tracker/games.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "steam_tree.hpp"

namespace quobe::tracker {
namespace {

using test::SteamTree;
namespace fs = std::filesystem;

// Only these bytes matter here: their digests are what plugin_state and has_old_plugin compare the
// files against.
const std::string own_plugin = "the plug-in this build ships";
const std::string old_plugin = "the old plug-in of a known build";

TEST(Sha256Hex, LowercaseHexOfTheDigest) {
  // Covers empty, short and million-byte inputs, and expects lowercase hex.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// The game folder of one installed game, and its plug-in folder.
class PluginFiles : public ::testing::Test {
 protected:
  SteamTree disk;
  // install gives back the game folder it made under the tree's Steam folder; the plug-in folder
  // is derived from it.
  fs::path game = SteamTree::install(disk.steam(), Game::ets2, "Euro Truck Simulator 2");
  fs::path plugins = game / "bin/linux_x64/plugins";

  PluginState state() const { return plugin_state(game, sha256_hex(own_plugin)); }
  bool old() const { return has_old_plugin(game, sha256_hex(old_plugin)); }
};

TEST_F(PluginFiles, EachStateOfThePluginFile) {
  EXPECT_EQ(plugins_folder(game), game / "bin" / "linux_x64" / "plugins");
  // No plug-in folder at all counts as missing, not unreadable.
  EXPECT_EQ(state(), PluginState::missing);  // not even the plug-in folder
  fs::create_directories(plugins);
  EXPECT_EQ(state(), PluginState::missing);
  SteamTree::put(plugins / "quobe-telemetry.so", own_plugin);
  EXPECT_EQ(state(), PluginState::ours);
  SteamTree::put(plugins / "quobe-telemetry.so", own_plugin + " changed");
  EXPECT_EQ(state(), PluginState::other_build);
  // An empty file is still other_build: it exists, and its digest differs.
  SteamTree::put(plugins / "quobe-telemetry.so", "");
  EXPECT_EQ(state(), PluginState::other_build);
}

TEST_F(PluginFiles, WhatIsNoPlainFileIsUnreadable) {
  fs::create_directories(plugins);
  SteamTree::put(disk / "elsewhere/quobe-telemetry.so", own_plugin);

  // The link points at a file with the right contents, yet the state is unreadable, because the
  // check does not follow links.
  fs::create_symlink(disk / "elsewhere/quobe-telemetry.so", plugins / "quobe-telemetry.so");
  EXPECT_EQ(state(), PluginState::unreadable);
  fs::remove(plugins / "quobe-telemetry.so");

  fs::create_directory(plugins / "quobe-telemetry.so");
  EXPECT_EQ(state(), PluginState::unreadable);
  fs::remove(plugins / "quobe-telemetry.so");

  // Sparse: larger than any plug-in without taking the disk space.
  SteamTree::put(plugins / "quobe-telemetry.so", own_plugin);
  // One byte over the limit is enough to make the file unreadable.
  fs::resize_file(plugins / "quobe-telemetry.so", plugin_file_max_bytes + 1);
  EXPECT_EQ(state(), PluginState::unreadable);

  // A file where the plug-in folder should be.
  fs::remove_all(plugins);
  // A plain file where the plug-in folder should be gives missing, not unreadable.
  SteamTree::put(plugins, "not a folder");
  EXPECT_EQ(state(), PluginState::missing);
}

TEST_F(PluginFiles, TheOldPluginOnlyWhenItIsTheKnownBuild) {
  EXPECT_FALSE(old());
  SteamTree::put(plugins / "scs-telemetry.so", old_plugin);
  EXPECT_TRUE(old());
  SteamTree::put(plugins / "scs-telemetry.so", old_plugin + "!");
  EXPECT_FALSE(old());
  fs::remove(plugins / "scs-telemetry.so");
  SteamTree::put(disk / "elsewhere/scs-telemetry.so", old_plugin);
  // An old plug-in reached through a link is not counted, even with the known contents.
  fs::create_symlink(disk / "elsewhere/scs-telemetry.so", plugins / "scs-telemetry.so");
  EXPECT_FALSE(old());
}

TEST(GamesReport, NoSteamListsBothGamesAsNotInstalled) {
  SteamTree disk;
  // Only steam_roots is set, so the digests are left at their defaults and steam_found comes out
  // false.
  const GamesReport report = detect_games({.steam_roots = {disk.steam()}});
  EXPECT_EQ(serialize_games_report(report),
            R"({"supported":true,"steam_found":false,"games":[)"
            R"({"game":"ets2","name":"Euro Truck Simulator 2","installed":false,"folder":null,)"
            R"("plugins_folder":null,"plugin":null,"old_plugin":false},)"
            R"({"game":"ats","name":"American Truck Simulator","installed":false,"folder":null,)"
            R"("plugins_folder":null,"plugin":null,"old_plugin":false}]})");
}

TEST(GamesReport, AnInstalledGameWithItsPluginFiles) {
  SteamTree disk;
  const fs::path game = SteamTree::install(disk.steam(), Game::ats, "American Truck Simulator");
  SteamTree::put(game / "bin/linux_x64/plugins/quobe-telemetry.so", own_plugin);
  SteamTree::put(game / "bin/linux_x64/plugins/scs-telemetry.so", old_plugin);
  // A root that does not exist is skipped, and the second root alone makes steam_found true.
  const GamesReport report = detect_games({.steam_roots = {disk / "gone", disk.steam()},
                                           .own_digest = sha256_hex(own_plugin),
                                           .old_digest = sha256_hex(old_plugin)});
  const std::string folder = game.string();
  EXPECT_EQ(serialize_games_report(report),
            R"({"supported":true,"steam_found":true,"games":[)"
            R"({"game":"ets2","name":"Euro Truck Simulator 2","installed":false,"folder":null,)"
            R"("plugins_folder":null,"plugin":null,"old_plugin":false},)"
            R"({"game":"ats","name":"American Truck Simulator","installed":true,"folder":")" +
                folder + R"(","plugins_folder":")" + folder +
                R"(/bin/linux_x64/plugins","plugin":"ours","old_plugin":true}]})");
}

TEST(GamesReport, AFolderNameThatIsNoUtf8IsShownWithReplacementCharacters) {
  // A lone 0xE9 byte is not valid UTF-8, so the report writes U+FFFD (bytes EF BF BD) in its
  // place; installed is true because a folder is set.
  const GameReport line{.game = Game::ets2, .folder = fs::path("/mnt/Caf\xE9"),
                        .plugin = PluginState::missing};
  EXPECT_EQ(json::serialize(line, json::Form::compact),
            R"({"game":"ets2","name":"Euro Truck Simulator 2","installed":true,)"
            "\"folder\":\"/mnt/Caf\xEF\xBF\xBD\",\"plugins_folder\":\"/mnt/Caf\xEF\xBF\xBD"
            R"(/bin/linux_x64/plugins","plugin":"missing","old_plugin":false})");
}

}  // namespace
}  // namespace quobe::tracker
