/*
 * Checks how the program finds the plug-in it ships. resource_folder_of derives a resource folder
 * from the program's path, and the build tree's copy must equal the built plug-in and its digest.
 * games_environment gathers the Steam roots, the resource folder, both digests and the /proc root
 * for the running program.
 */
#include "quobe/tracker/shipped_plugin.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "quobe/test/fake_environment.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/test/game_host.hpp"

namespace quobe::tracker {
namespace {

namespace fs = std::filesystem;

// QUOBE_BUILD_BINDIR is not defined in this file, so it must come from the build. This path
// therefore names the program inside the build tree.
const fs::path build_program = fs::path(QUOBE_BUILD_BINDIR) / "quobe";

// The plug-in that the program would copy, found from where the program stands.
std::string shipped_from(const fs::path& program) {
  const auto resources = resource_folder_of(program);
  // When there is no folder, the function returns a message instead of file contents, so the
  // equality check fails and shows the message.
  if (!resources) return "no resource folder for " + program.string();
  return quobe::test::read_file(*resources / shipped_plugin_file);
}

TEST(ShippedPlugin, TheBuildTreeShipsThePluginItBuiltWithItsDigest) {
  const std::string plugin = quobe::test::read_file(quobe::test::plugin_path());
  ASSERT_FALSE(plugin.empty());
  EXPECT_EQ(shipped_from(build_program), plugin);
  EXPECT_EQ(sha256_hex(plugin), shipped_plugin_digest);
  // The old digest is checked only for its form: exactly 64 lowercase hex characters.
  EXPECT_TRUE(std::regex_match(std::string(known_old_plugin_digest), std::regex("[0-9a-f]{64}")));
}

TEST(ShippedPlugin, NoResourceFolderBesideAStrayProgram) {
  quobe::test::TempFolder folder;
  // A program path inside an empty temporary folder, or a bare name, gives no resource folder.
  EXPECT_FALSE(resource_folder_of(folder / "bin/quobe"));
  EXPECT_FALSE(resource_folder_of("quobe"));
}

TEST(ShippedPlugin, TheEnvironmentOfTheRunningProgram) {
  const std::map<std::string, std::string> home{{"HOME", "/home/p"}};
  const GamesEnvironment env = games_environment(quobe::test::fake_environment(home), build_program);
  EXPECT_EQ(env.steam_roots.front(), "/home/p/.steam/steam");
  EXPECT_EQ(env.resource_folder, resource_folder_of(build_program));
  EXPECT_EQ(env.own_digest, shipped_plugin_digest);
  EXPECT_EQ(env.old_digest, known_old_plugin_digest);
  EXPECT_EQ(env.proc_root, "/proc");
}

}  // namespace
}  // namespace quobe::tracker
