/*
 * Tests the autostart helpers: which folder the environment gives, how the Exec value quotes and
 * escapes the program's path, how an existing entry reads (present, and switched off by a
 * desktop's mark), writing over and removing an entry, and finding the running program's path.
 * Each entry test works in a fresh temporary folder.
 */
#include "quobe/platform/autostart.hpp"

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "quobe/test/fake_environment.hpp"
#include "quobe/test/temp_folder.hpp"

namespace quobe::platform {
namespace {

namespace fs = std::filesystem;
using quobe::test::TempFolder;

constexpr std::string_view entry_name = "app.quobe.tracker.desktop";
constexpr std::array<std::string_view, 1> autostart_args{"--autostart"};

TEST(AutostartFolder, FollowsXdgConfigHomeThenHome) {
  using Env = std::map<std::string, std::string>;
  // An absolute XDG_CONFIG_HOME wins over HOME.
  EXPECT_EQ(autostart_folder(test::fake_environment(Env{{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}})),
            fs::path("/c/autostart"));
  // A relative XDG_CONFIG_HOME is passed over, so HOME/.config is used instead.
  EXPECT_EQ(autostart_folder(test::fake_environment(Env{{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}})),
            fs::path("/h/.config/autostart"));
  // With neither variable set there is no folder at all.
  EXPECT_FALSE(autostart_folder(test::fake_environment(Env{})));
}

// The Exec value as it stands in the file: quoted by the desktop-entry rules, then escaped as
// every value is, so that a session runs exactly the program's path.
TEST(DesktopExecValue, QuotesThePathAndEscapesTheValue) {
  struct Case {
    const char* name;
    std::string path;
    std::string value;
  };
  const Case cases[] = {
      {"plain", "/usr/bin/quobe", R"("/usr/bin/quobe" --autostart)"},
      {"space", "/opt/My Games/quobe", R"("/opt/My Games/quobe" --autostart)"},
      // Inside quotes " ` $ \ take a backslash, and the value's own escapes double it again.
      {"quote dollar backtick", "/a$b\"c`d", R"("/a\\$b\\"c\\`d" --autostart)"},
      {"backslash", "/a\\b", R"("/a\\\\b" --autostart)"},
      {"percent", "/100%/quobe", R"("/100%%/quobe" --autostart)"},
      {"line break and tab", "/a\nb\tc", R"("/a\nb\tc" --autostart)"},
  };
  for (const auto& c : cases) {
    auto value = desktop_exec_value(c.path, autostart_args);
    ASSERT_TRUE(value) << c.name;
    EXPECT_EQ(*value, c.value) << c.name;
  }
  // A path holding the byte 0xFF yields an error rather than a value.
  EXPECT_FALSE(desktop_exec_value("/bad\xff/quobe", autostart_args));
  const std::array<std::string_view, 1> spaced{"a b"};
  // Arguments are quoted only when needed: "a b" holds a space and gets quotes, while --autostart
  // above stays bare.
  EXPECT_EQ(desktop_exec_value("/q", spaced), R"("/q" "a b")");
}

// The folder is not created up front, so each test decides whether it exists. The program path
// holds a space, so the written Exec line must quote it.
class AutostartEntryTest : public ::testing::Test {
 protected:
  TempFolder temp_;
  fs::path folder_ = temp_ / "autostart";
  fs::path entry_ = folder_ / entry_name;
  AutostartCommand command_{"Quobe", "app.quobe.tracker", "/opt/Quobe App/quobe", autostart_args};
};

TEST_F(AutostartEntryTest, ReadsTheEntryAndTheDesktopsOffMark) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    AutostartEntry expected;
  };
  // An entry counts as registered only when the first group is [Desktop Entry] and it has an Exec
  // key. Hidden=true or X-GNOME-Autostart-enabled=false sets the off mark, but only inside that
  // group. Spaces around = and a trailing \r are tolerated.
  const Case cases[] = {
      {"none", nullptr, {false, false}},
      {"on", "[Desktop Entry]\nType=Application\nExec=quobe --autostart\n", {true, false}},
      {"explicitly on", "[Desktop Entry]\nExec=quobe\nX-GNOME-Autostart-enabled=true\nHidden=false\n",
       {true, false}},
      {"gnome off", "[Desktop Entry]\nExec=quobe\nX-GNOME-Autostart-enabled=false\n", {true, true}},
      {"hidden", "# made by the tracker\n\n[Desktop Entry]\nExec = quobe\nHidden = true\r\n", {true, true}},
      {"mark in another group", "[Desktop Entry]\nExec=quobe\n[Desktop Action x]\nHidden=true\n",
       {true, false}},
      {"no command", "[Desktop Entry]\nName=Quobe\nHidden=true\n", {false, false}},
      {"not an entry", "42", {false, false}},
      {"another group first", "[Other]\nExec=quobe\n[Desktop Entry]\nExec=quobe\n", {false, false}},
  };
  for (const auto& c : cases) {
    // Each case starts with no folder, so no file from an earlier case is read.
    fs::remove_all(folder_);
    if (c.content != nullptr) {
      fs::create_directories(folder_);
      test::write_file(entry_, c.content);
    }
    EXPECT_EQ(read_autostart_entry(folder_, entry_name), c.expected) << c.name;
  }
  fs::remove(entry_);
  fs::create_directories(entry_);  // a folder in its place reads as none
  EXPECT_EQ(read_autostart_entry(folder_, entry_name), AutostartEntry{});
}

TEST_F(AutostartEntryTest, WritesAWholeEntryOverAnOldOneAndRemovesIt) {
  fs::create_directories(folder_);
  // The old entry carries Hidden=true, so the rewrite must drop the off mark rather than keep it.
  test::write_file(entry_, "[Desktop Entry]\nExec=/old/quobe\nHidden=true\n");
  ASSERT_TRUE(write_autostart_entry(folder_, entry_name, command_));
  // The whole file is replaced, with none of the old lines left.
  EXPECT_EQ(test::read_file(entry_),
            "[Desktop Entry]\nType=Application\nName=Quobe\n"
            "Exec=\"/opt/Quobe App/quobe\" --autostart\nIcon=app.quobe.tracker\nTerminal=false\n");
  EXPECT_EQ(read_autostart_entry(folder_, entry_name), (AutostartEntry{true, false}));
  // Only one file is left in the folder, so the write leaves nothing else behind beside the entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);

  ASSERT_TRUE(remove_autostart_entry(folder_, entry_name));
  EXPECT_FALSE(fs::exists(entry_));
  // Removal succeeds whether the entry or even the folder is missing.
  EXPECT_TRUE(remove_autostart_entry(folder_, entry_name)) << "nothing to remove is no error";
  EXPECT_TRUE(remove_autostart_entry(temp_ / "never made", entry_name));
}

TEST_F(AutostartEntryTest, CreatesTheFolderAndReportsOneThatCannotBe) {
  ASSERT_TRUE(write_autostart_entry(folder_, entry_name, command_));
  EXPECT_TRUE(read_autostart_entry(folder_, entry_name).registered);

  fs::remove_all(folder_);
  // A plain file where the folder belongs makes creating the folder fail, and that failure comes
  // back as a non-empty message.
  test::write_file(folder_, "a file where the folder belongs");
  auto written = write_autostart_entry(folder_, entry_name, command_);
  ASSERT_FALSE(written);
  EXPECT_FALSE(written.error().empty());
}

TEST(CurrentProgram, IsThisTestProgram) {
  auto program = current_program();
  ASSERT_TRUE(program) << program.error();
  // This only holds while the test executable keeps this name.
  EXPECT_EQ(program->filename(), "quobe_platform_tests");
}

}  // namespace
}  // namespace quobe::platform
