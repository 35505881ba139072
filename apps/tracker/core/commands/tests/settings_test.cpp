/*
 * Checks the Settings commands end to end through the fixture's `text` helper, which answers with
 * the settings JSON or a failure line. The switches are read from prefs.json in the fixture's
 * folder, written back one key at a time, and answered with the whole settings object; start at
 * login goes through a desktop entry under the test's config folder. Failures show up as prefixed
 * messages and leave prefs.json as it was. A threaded test checks that switches flipped at once on
 * different threads all keep their changes.
 */
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands_fixture.hpp"
#include "quobe/tracker/main_window.hpp"
#include "quobe/tracker/settings.hpp"
#include "quobe/tracker/testing_copies.hpp"

namespace quobe::tracker::test {
namespace {

namespace fs = std::filesystem;

// Builds the expected answer exactly as compared, byte for byte, so key order and the compact form
// matter; testing_copy is passed as raw JSON ("null", "true", "false"), and
// start_at_login_supported is always true.
std::string settings_json(bool start_at_login, bool jobs, bool discord, const char* testing_copy,
                          bool tray = true) {
  return std::string(R"({"start_at_login_supported":true,"start_at_login":)") +
         (start_at_login ? "true" : "false") + R"(,"job_notifications":)" + (jobs ? "true" : "false") +
         R"(,"discord_status":)" + (discord ? "true" : "false") + R"(,"testing_copy":)" + testing_copy +
         R"(,"tray_available":)" + (tray ? "true" : "false") + "}";
}

class SettingsTest : public CommandTest {
 protected:
  // The autostart folder under the temporary config folder, where the entry is written and
  // removed.
  fs::path autostart() const { return temp_ / "config" / "autostart"; }
  fs::path entry() const { return autostart() / "app.quobe.tracker.desktop"; }
};

// Each case stores its prefs first, and a single app reads them, so get_settings must read
// prefs.json afresh on each call rather than keep what it read at start.
TEST_F(SettingsTest, ReadsTheSwitchesFromPrefs) {
  struct Case {
    const char* name;
    Prefs prefs;
    std::string settings;
  };
  // testing_copy is null unless tester is set, even when a value is stored, as the last case
  // shows; for a tester who never chose, it reads true.
  const Case cases[] = {
      {"nothing stored", {}, settings_json(false, true, true, "null")},
      {"quiet", {.quiet_jobs = true, .quiet_discord = true}, settings_json(false, false, false, "null")},
      {"a tester who never chose", {.tester = true}, settings_json(false, true, true, "true")},
      {"a tester with copies off", {.tester = true, .testing_copy = false},
       settings_json(false, true, true, "false")},
      {"no tester, copies on stored", {.testing_copy = true}, settings_json(false, true, true, "null")},
  };
  make_app();
  for (const auto& c : cases) {
    ASSERT_TRUE(save_prefs(folder_, c.prefs));
    EXPECT_EQ(text("get_settings"), c.settings) << c.name;
  }
  // A prefs.json that does not parse answers with the defaults, the same as nothing stored.
  quobe::test::write_file(folder_ / "prefs.json", "{not json");
  EXPECT_EQ(text("get_settings"), settings_json(false, true, true, "null")) << "unreadable prefs";
}

// The Settings page says why the window stands in for the tray icon; every switch answers with it.
TEST_F(SettingsTest, TheSettingsSayWhetherTheDesktopHasATray) {
  App& app = make_app();
  // The answer follows app.tray.available as it is at each call, both for get_settings and for
  // every switch.
  app.tray.available = false;
  EXPECT_EQ(text("get_settings"), settings_json(false, true, true, "null", false));
  EXPECT_EQ(text("set_job_notifications", R"({"enabled":false})"), settings_json(false, false, true, "null", false));
  app.tray.available = true;
  EXPECT_EQ(text("set_job_notifications", R"({"enabled":true})"), settings_json(false, true, true, "null"));
}

// Start at login through a real autostart entry in the test's XDG_CONFIG_HOME.
TEST_F(SettingsTest, StartAtLoginWritesAndRemovesTheAutostartEntry) {
  make_app();
  // Turning off an entry that never existed is not an error.
  EXPECT_EQ(text("set_start_at_login", R"({"enabled":false})"), settings_json(false, true, true, "null"))
      << "off when it was never on";

  EXPECT_EQ(text("set_start_at_login", R"({"enabled":true})"), settings_json(true, true, true, "null"));
  // The Exec path is quoted because it holds a space, and --autostart is passed to the program.
  EXPECT_EQ(quobe::test::read_file(entry()),
            "[Desktop Entry]\nType=Application\nName=Quobe\nExec=\"/opt/Quobe App/quobe\" --autostart\n"
            "Icon=app.quobe.tracker\nTerminal=false\n");

  // The desktop's startup-apps settings switch it off, each in its own way.
  for (const char* mark : {"X-GNOME-Autostart-enabled=false\n", "Hidden=true\n"}) {
    // The added line marks the entry as switched off, so get_settings reports false while the file
    // is still there; turning the switch on again rewrites the entry without the mark.
    quobe::test::write_file(entry(), quobe::test::read_file(entry()) + mark);
    EXPECT_EQ(text("get_settings"), settings_json(false, true, true, "null")) << mark;
    EXPECT_EQ(text("set_start_at_login", R"({"enabled":true})"), settings_json(true, true, true, "null"))
        << mark;
    EXPECT_EQ(quobe::test::read_file(entry()).find(mark), std::string::npos) << mark;
  }

  EXPECT_EQ(text("set_start_at_login", R"({"enabled":false})"), settings_json(false, true, true, "null"));
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(SettingsTest, StartAtLoginReportsWhatKeepsItFromChanging) {
  make_app();
  // A plain file stands where the autostart folder belongs, so the entry cannot be written; the
  // answer carries the prefix and then a reason.
  fs::create_directories(autostart().parent_path());
  quobe::test::write_file(autostart(), "a file where the folder belongs");
  const std::string refused = text("set_start_at_login", R"({"enabled":true})");
  EXPECT_TRUE(refused.starts_with("Couldn't change what starts when you log in: ")) << refused;
  EXPECT_GT(refused.size(), std::string("Couldn't change what starts when you log in: ").size());

  fs::remove(autostart());
  // A non-empty folder stands where the entry file is, so removing it fails as well.
  fs::create_directories(entry() / "in-the-way");
  EXPECT_TRUE(text("set_start_at_login", R"({"enabled":false})").starts_with("Couldn't change what starts when you log in: "));
}

TEST_F(SettingsTest, StartAtLoginNeedsAHomeFolder) {
  // With no environment at all, no config folder can be found; turning on fails with that message,
  // while turning off still answers with the settings.
  env_.clear();
  make_app();
  EXPECT_EQ(text("set_start_at_login", R"({"enabled":true})"),
            "Couldn't change what starts when you log in: The home folder is unknown: neither "
            "XDG_CONFIG_HOME nor HOME names one.");
  EXPECT_EQ(text("set_start_at_login", R"({"enabled":false})"), settings_json(false, true, true, "null"));
}

// Each switch changes its one key and writes every other one back as it was.
TEST_F(SettingsTest, TheSwitchesChangeOneKeyOfPrefs) {
  // Keys other than the switched one hold values other than the defaults, so a switch that wrote
  // defaults back would be caught.
  const Prefs before{.tray_notice_seen = true, .quiet_jobs = false, .quiet_discord = true, .tester = true,
                     .testing_copy = false};
  make_app(before);
  // quiet_discord already set shows as discord false, and a tester with copies off shows "false".
  EXPECT_EQ(text("set_job_notifications", R"({"enabled":false})"), settings_json(false, false, false, "false"));
  Prefs expected = before;
  expected.quiet_jobs = true;
  EXPECT_EQ(load_prefs(folder_), expected);

  EXPECT_EQ(text("set_discord_status", R"({"enabled":true})"), settings_json(false, false, true, "false"));
  expected.quiet_discord = false;
  EXPECT_EQ(load_prefs(folder_), expected);

  // A non-empty folder at prefs.tmp makes each save fail with "Is a directory"; prefs.json keeps
  // the last saved values.
  fs::create_directories(folder_ / "prefs.tmp" / "in-the-way");
  EXPECT_EQ(text("set_job_notifications", R"({"enabled":true})"), "Couldn't save the setting: Is a directory");
  EXPECT_EQ(text("set_discord_status", R"({"enabled":false})"), "Couldn't save the setting: Is a directory");
  EXPECT_EQ(load_prefs(folder_), expected);
}

TEST_F(SettingsTest, TheTestingCopySwitchAnswersWithTheSettings) {
  struct Case {
    const char* name;
    Prefs prefs;
    bool enabled;
    const char* testing_copy;  // in the answer
    const char* line;
  };
  const Case cases[] = {
      {"a tester turns copies off", {.tester = true}, false, "false", "Copies to the testing site turned off"},
      {"a tester turns copies on", {.tester = true, .testing_copy = false}, true, "true",
       "Copies to the testing site turned on"},
      {"no tester turns copies on", {}, true, "null", "Copies to the testing site turned on"},
  };
  for (const auto& c : cases) {
    // A fresh app is made for each case from that case's prefs.
    make_app(c.prefs);
    EXPECT_EQ(text("set_testing_copy", c.enabled ? R"({"enabled":true})" : R"({"enabled":false})"),
              settings_json(false, true, true, c.testing_copy))
        << c.name;
    // Each change writes one line to the log, checked as the last line.
    EXPECT_EQ(log_lines().back(), c.line) << c.name;
    // The chosen value is stored even for someone who is not a tester, though the answer shows
    // null.
    EXPECT_EQ(load_prefs(folder_).testing_copy, c.enabled) << c.name;
  }
  fs::create_directories(folder_ / "prefs.tmp" / "in-the-way");
  EXPECT_EQ(text("set_testing_copy", R"({"enabled":false})"), "Couldn't save the setting: Is a directory");
}

// Preference writers on different threads change different keys at the same moment; each writes
// the whole file, and none may undo another's change.
TEST_F(SettingsTest, SwitchesFlippedTogetherAreAllKept) {
  App& app = make_app({.tester = true});
  // Twenty rounds give the four writers many chances to overlap.
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(save_prefs(folder_, {.tester = true}));
    // Reset along with the prefs so that, as the expected prefs show, hide_to_tray stores
    // tray_notice_seen again in every round.
    app.shell.notice_seen = false;
    std::vector<std::thread> writers;
    writers.emplace_back([&] { (void)set_job_notifications(app, false); });
    writers.emplace_back([&] { (void)set_discord_status(app, false); });
    writers.emplace_back([&] { hide_to_tray(app); });
    writers.emplace_back([&] { (void)set_testing_copy(app.shared_tracker(), false); });
    for (auto& w : writers) w.join();
    // All four keys must hold their new values; a writer that saved a stale copy of the whole file
    // would undo another's key.
    EXPECT_EQ(load_prefs(folder_), (Prefs{.tray_notice_seen = true, .quiet_jobs = true, .quiet_discord = true,
                                          .tester = true, .testing_copy = false}))
        << "round " << round;
  }
}

}  // namespace
}  // namespace quobe::tracker::test
