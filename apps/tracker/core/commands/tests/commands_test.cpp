/*
 * Exercises the command dispatcher end to end through CommandTest::call, which runs handle_invoke
 * on the fake host's main thread and waits for the responder. The tests pin the exact set of names
 * and the exact error texts for unknown commands and malformed arguments, check that answers
 * arrive on the main thread, and compare whole JSON answers. They also check the side effects
 * recorded by the fake host, opener, updater and clock. Most tests build an App with make_app; the
 * sink test assembles Tracker and App itself, so the listener wiring can be checked.
 */
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands_fixture.hpp"
#include "quobe/json/json.hpp"
#include "quobe/tracker/popup.hpp"
#include "quobe/tracker/app_start.hpp"
#include "quobe/tracker/pairing.hpp"
#include "quobe/tracker/status_payload.hpp"
#include "quobe/tracker/tray.hpp"

namespace quobe::tracker::test {
namespace {

namespace fs = std::filesystem;

class DispatchTest : public CommandTest {};

TEST_F(DispatchTest, KnowsThirtyTwoCommandsByTheirExactNames) {
  make_app();
  const auto names = command_names();
  EXPECT_EQ(names.size(), 32u);
  // Counting distinct names catches a duplicate entry, which would leave the set below 32 even
  // with 32 names.
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 32u);
  // Near misses must fail: wrong case, a trailing space and the empty name. The message quotes the
  // name as given, so "" gives "Command  not found" with two spaces.
  for (const char* name : {"Quit", "GET_STATUS", "get_status ", "nope", ""}) {
    const Answer answer = call(name);
    EXPECT_FALSE(answer.recognised) << name;
    EXPECT_EQ(answer.result, command_failure(fmt::format("Command {} not found", name))) << name;
  }
}

// Arguments are read before the body runs; the texts are the bridge's own.
TEST_F(DispatchTest, RefusesMissingAndMistypedArgumentsBeforeTheBody) {
  make_app();
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // The cases cover the wrong key case, the wrong type, a null document, an unknown enum value,
  // truncated input, a duplicate key and trailing text. Each yields its own message naming the
  // argument that was expected.
  const Case cases[] = {
      {"open_site", "{}",
       "invalid args `path` for command `open_site`: command open_site missing required key path"},
      {"open_site", R"({"Path":"/"})",
       "invalid args `path` for command `open_site`: command open_site missing required key path"},
      {"open_site", R"({"path":1})",
       "invalid args `path` for command `open_site`: invalid type: integer `1`, expected a string"},
      {"km_to_miles", R"({"km":"5"})",
       R"(invalid args `km` for command `km_to_miles`: invalid type: string "5", expected f64)"},
      {"set_start_at_login", R"({"enabled":"true"})",
       R"(invalid args `enabled` for command `set_start_at_login`: invalid type: string "true", expected a boolean)"},
      {"set_job_notifications", "null",
       "invalid args `enabled` for command `set_job_notifications`: command set_job_notifications "
       "missing required key enabled"},
      {"set_testing_copy", R"({"enabled":1})",
       "invalid args `enabled` for command `set_testing_copy`: invalid type: integer `1`, expected a boolean"},
      {"popup_fit", R"({"height":null})",
       "invalid args `height` for command `popup_fit`: invalid type: null, expected f64"},
      {"tray_panel_fit", "{}",
       "invalid args `height` for command `tray_panel_fit`: command tray_panel_fit missing required key height"},
      {"test_popup", R"({"kind":3})",
       "invalid args `kind` for command `test_popup`: invalid type: integer `3`, expected a string"},
      {"install_plugin", R"({"game":"ETS2"})",
       "invalid args `game` for command `install_plugin`: unknown variant `ETS2`, expected `ets2` or `ats`"},
      {"remove_old_plugin", R"({"other":1})",
       "invalid args `game` for command `remove_old_plugin`: command remove_old_plugin missing required key game"},
      // The whole document is read: what the strict reader refuses never reaches the body.
      {"set_job_notifications", R"({"enabled":false)",
       "invalid args `enabled` for command `set_job_notifications`: EOF while parsing an object"},
      {"set_discord_status", R"({"enabled":false,"enabled":true})",
       "invalid args `enabled` for command `set_discord_status`: duplicate field `enabled`"},
      {"set_start_at_login", R"({"enabled":true} {})",
       "invalid args `enabled` for command `set_start_at_login`: trailing characters"},
      {"set_job_notifications", R"({"other":1,"enabled":false,)",
       "invalid args `enabled` for command `set_job_notifications`: EOF while parsing a value"},
      {"set_discord_status", R"([false)",
       "invalid args `enabled` for command `set_discord_status`: EOF while parsing a list"},
  };
  for (const auto& c : cases) {
    const Answer answer = call(c.name, c.args);
    EXPECT_TRUE(answer.recognised) << c.name;
    EXPECT_EQ(answer.result, command_failure(c.error)) << c.name << " " << c.args;
  }
  // Several cases target switching commands; an absent autostart folder and untouched prefs show
  // that no body ran.
  EXPECT_FALSE(fs::exists(temp_ / "config" / "autostart")) << "nothing was switched";
  EXPECT_EQ(load_prefs(folder_), Prefs{});
}

// Main-thread commands answer inside handle_invoke; tasks answer later, on the main thread too.
TEST_F(DispatchTest, AnswersOnTheMainThread) {
  make_app();
  // Unknown keys such as unused are ignored. 1.609344 km is one mile, so the answer is 1.0.
  const Answer main = call("km_to_miles", R"({"km":1.609344,"unused":[1,2]})");
  EXPECT_EQ(main.result, CommandResult("1.0"));
  EXPECT_TRUE(main.on_main_thread && main.before_return);
  // Whole results still keep a decimal point: 0 km gives 0.0, not 0.
  EXPECT_EQ(text("km_to_miles", R"({"km":0})"), "0.0");

  const Answer task = call("test_popup", R"({"kind":"flagged"})");
  EXPECT_EQ(task.result, null_answer());
  // A task answers after handle_invoke has returned, so only the thread is checked here, not
  // before_return.
  EXPECT_TRUE(task.on_main_thread);
}

TEST_F(DispatchTest, TheSmallCommandsAnswerAsTheyShould) {
  make_app();
  // With no game folders present, both games are still listed, uninstalled, with null for every
  // path and plugin state.
  const std::string no_games =
      R"({"supported":true,"steam_found":false,"games":[{"game":"ets2","name":"Euro Truck Simulator 2","installed":false,"folder":null,"plugins_folder":null,"plugin":null,"old_plugin":false},{"game":"ats","name":"American Truck Simulator","installed":false,"folder":null,"plugins_folder":null,"plugin":null,"old_plugin":false}]})";
  struct Case {
    const char* name;
    const char* args;
    std::string answer;
  };
  const Case cases[] = {
      {"test_tray_panel", "{}", "null"},
      {"start_replay", "{}", "Replays are only available in development builds."},
      {"get_update", "{}", R"({"current_version":"0.7.1","state":"idle"})"},
      {"check_update", "{}", R"({"current_version":"0.7.1","state":"up_to_date"})"},
      {"install_update", "{}", "There is no update to install. Check for updates first."},
      {"get_games", "{}", no_games},
      {"install_plugin", R"({"game":"ats"})",
       "Quobe's own copy of the plugin is missing or damaged. Install Quobe again."},
      {"remove_old_plugin", R"({"game":"ets2"})", "Euro Truck Simulator 2 was not found on this PC."},
      {"get_summary", "{}", "null"},  // not linked
      {"cancel_link", "{}", "null"},
      {"unlink", "{}", "null"},
      {"retry_uploads", "{}", "null"},
      {"keep_open", "{}", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.name, c.args), c.answer) << c.name;
  // get_status answers with a copy of its own: the tracker's state under the number that copy took.
  const std::string status = text("get_status");
  // rfind finds the last sequence key. A fresh snapshot is taken after the call, so its sequence
  // is replaced by the one the answer carried before the whole texts are compared.
  const std::size_t number = status.rfind(R"("sequence":)");
  ASSERT_NE(number, std::string::npos) << status;
  Status now = status_snapshot(*tracker_);
  now.sequence = std::stoull(status.substr(number + std::string_view(R"("sequence":)").size()));
  EXPECT_EQ(status, serialize_status(now));
  // quit answers null and leaves the host with exit code 0.
  EXPECT_EQ(text("quit"), "null");
  EXPECT_EQ(host_->quit_code(), 0);
}

// A folder name is the player's: control characters escaped, DEL and other characters as they
// stand.
TEST_F(DispatchTest, TheGamesReportKeepsItsFolderNamesExact) {
  make_app();
  const fs::path steam = temp_ / "steam";
  // The name mixes control characters, a tab, a two-byte UTF-8 letter and DEL, covering each
  // escaping rule stated above.
  const std::string name = "ETS2\x01\x1f\t Caf\xC3\xA9\x7f";
  const fs::path game = steam / "steamapps/common" / name;
  fs::create_directories(game / "bin/linux_x64");
  // The manifest's installdir is what ties this folder name to the first game.
  quobe::test::write_file(steam / "steamapps/appmanifest_227300.acf",
                          "\"AppState\"\n{\n\t\"installdir\"\t\t\"" + name + "\"\n}\n");
  const std::string folder = steam.string() + "/steamapps/common/ETS2\\u0001\\u001f\\t Caf\xC3\xA9\x7f";
  EXPECT_EQ(text("get_games"),
            R"({"supported":true,"steam_found":true,"games":[{"game":"ets2","name":"Euro Truck Simulator 2",)"
            R"("installed":true,"folder":")" + folder + R"(","plugins_folder":")" + folder +
            R"(/bin/linux_x64/plugins","plugin":"missing","old_plugin":false},{"game":"ats",)"
            R"("name":"American Truck Simulator","installed":false,"folder":null,"plugins_folder":null,)"
            R"("plugin":null,"old_plugin":false}]})");
}

TEST_F(DispatchTest, ErrorsReachThePageAsTextOrAsTheirObject) {
  make_app();
  // An error that carries object_json reaches the page as that object. Without one, error_json
  // writes the message as a JSON string with its quotes escaped.
  EXPECT_EQ(call("remove_old_plugin", R"({"game":"ats"})").result.error().object_json,
            R"({"kind":"game_not_found","message":"American Truck Simulator was not found on this PC."})");
  EXPECT_EQ(error_json({"Can't \"x\"", std::nullopt}), R"("Can't \"x\"")");
  EXPECT_EQ(error_json({"In use", R"({"kind":"in_use","message":"In use"})"}),
            R"({"kind":"in_use","message":"In use"})");
}

TEST_F(DispatchTest, OpenSiteOpensOnlyPagesOfTheService) {
  make_app();
  struct Case {
    const char* path;
    std::string answer;
  };
  // Only paths starting with a single slash are opened. An empty path, a path without the leading
  // slash, one starting with two slashes and one containing a backslash are refused, and the
  // refusal quotes the path.
  const Case cases[] = {
      {"/", "null"},
      {"/jobs/12?tab=route", "null"},
      {"/driver/7#top", "null"},
      {"", "Not a page on Quobe: "},
      {"jobs/1", "Not a page on Quobe: jobs/1"},
      {"//host/x", "Not a page on Quobe: //host/x"},
      {"/a\\b", "Not a page on Quobe: /a\\b"},
  };
  for (const auto& c : cases) {
    // The arguments are built with nlohmann, so the empty path and the backslash reach the command
    // correctly escaped.
    EXPECT_EQ(text("open_site", json::serialize(nlohmann::json{{"path", c.path}}, json::Form::compact)),
              c.answer)
        << c.path;
  }
  // Only the three accepted paths reached the opener, each joined to the service's base address.
  EXPECT_EQ(opener_->requests(),
            (std::vector<std::string>{"open https://quobe.test/", "open https://quobe.test/jobs/12?tab=route",
                                      "open https://quobe.test/driver/7#top"}));
  opener_->fail("no browser");
  // The failure names the full address and appends the opener's own error text.
  EXPECT_EQ(text("open_site", R"({"path":"/map"})"), "Couldn't open https://quobe.test/map: no browser");
}

TEST_F(DispatchTest, OpenLogFolderSelectsTheLogOnceThereIsOne) {
  make_app();
  // Before the log file exists the folder itself is opened; once it has been written, the file is
  // shown instead.
  EXPECT_EQ(text("open_log_folder"), "null");
  log_->write("Quobe 0.7.1 started");
  EXPECT_EQ(text("open_log_folder"), "null");
  EXPECT_EQ(opener_->requests(), (std::vector<std::string>{"open " + folder_.string(),
                                                           "show " + (folder_ / "tracker.log").string()}));
  opener_->fail("no file manager");
  EXPECT_EQ(text("open_log_folder"), "Couldn't open " + folder_.string() + ": no file manager");
  fs::remove_all(folder_);
  // The folder is checked before the opener runs: even with the opener set to fail, a removed
  // folder yields the system's error text.
  EXPECT_EQ(text("open_log_folder"), "Couldn't open " + folder_.string() + ": No such file or directory");
}

// xdg-open may take seconds to find a browser: the window goes on meanwhile, and the page gets
// the opener's outcome, on the main thread, once it has ended.
TEST_F(DispatchTest, TheLinkCommandsAnswerWhenTheOpenerHasEnded) {
  make_app();
  struct Case {
    const char* name;
    const char* args;
    std::string failure;
  };
  const Case cases[] = {
      {"open_site", R"({"path":"/map"})", "Couldn't open https://quobe.test/map: no method available"},
      {"open_log_folder", "{}", "Couldn't open " + folder_.string() + ": no method available"},
  };
  for (const Case& c : cases) {
    // Holding the opener keeps it from finishing, so the test can see that no answer has come yet.
    opener_->hold();
    auto answered = std::make_shared<std::promise<std::pair<CommandResult, bool>>>();
    host_->run_on_main([&] {
      handle_invoke(*app_, c.name, c.args, [this, answered](CommandResult result) {
        answered->set_value({std::move(result), host_->is_main_thread()});
      });
    });
    auto answer = answered->get_future();
    // A zero-length wait timing out proves handle_invoke returned without answering.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << c.name;
    // The failure is set before release, so the held open ends with this error.
    opener_->fail("no method available");
    opener_->release();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
    // The second element checks that the late answer still came on the main thread.
    EXPECT_EQ(answer.get(), std::make_pair(command_failure(c.failure), true)) << c.name;
  }
}

// The link page that no browser took: the pairing says so, and the pages show its address.
TEST_F(DispatchTest, TheLinkOpenerMarksTheLinkPageNoBrowserTook) {
  make_app();
  const auto open_failed = [this] {
    return tracker_->state.with([](TrackerState& s) { return s.pairing->open_failed; });
  };
  // A pairing whose address matches the one opened below, so open_url can mark it.
  tracker_->state.with([](TrackerState& s) { s.pairing = PairingInfo{"C-1", "https://quobe.test/link"}; });
  open_url(*app_, "https://quobe.test/link");
  EXPECT_FALSE(open_failed());
  opener_->fail("no method available");
  // Only the failed open sets open_failed; the earlier successful one left it false.
  open_url(*app_, "https://quobe.test/link");
  EXPECT_TRUE(open_failed());
  EXPECT_EQ(opener_->requests(),
            (std::vector<std::string>{"open https://quobe.test/link", "open https://quobe.test/link"}));
}

TEST_F(DispatchTest, TheTrayPanelsButtonHidesItAndShowsTheMainWindow) {
  host_->add_window({.label = "main", .visible = false});
  host_->add_window({.label = "tray", .visible = true});
  App& app = make_app();
  EXPECT_EQ(text("tray_panel_open_app"), "null");
  EXPECT_FALSE(host_->window("tray")->visible);
  EXPECT_TRUE(host_->window("main")->visible);
  EXPECT_TRUE(app.shell.shown);
  // Hiding the panel records when it was hidden.
  EXPECT_TRUE(app.tray_panel.hidden_at.with([](auto& at) { return at.has_value(); }));
}

TEST_F(DispatchTest, ThePopupAndPanelCommandsReachTheirWindows) {
  host_->set_primary_monitor(Monitor{.bounds = {0, 0, 1920, 1080}, .work_area = {0, 0, 1920, 1040}});
  App& app = make_app();
  show_popup(app, PopupNotice{.status = "delivered", .job_id = "j-1"});
  EXPECT_NE(text("popup_notice"), "null");
  EXPECT_EQ(text("popup_fit", R"({"height":300})"), "null");
  // popup_fit changes only the height to 300; the width stays 392.
  EXPECT_EQ(host_->window("popup")->size, (LogicalSize{392, 300}));
  EXPECT_EQ(text("popup_close"), "null");
  EXPECT_EQ(text("popup_notice"), "null");
  // Once closed, the popup window is gone and popup_notice answers null.
  EXPECT_FALSE(host_->window("popup"));
  EXPECT_EQ(text("tray_panel_hide"), "null");
  EXPECT_EQ(text("tray_panel_fit", R"({"height":200})"), "null");
}

// The shell's part of setup: both listeners reach the App through the sink.
TEST_F(DispatchTest, TheShellSinkJoinsTheListeners) {
  host_->set_primary_monitor(Monitor{.bounds = {0, 0, 1920, 1080}, .work_area = {0, 0, 1920, 1040}});
  // The sink exists before the tracker so that its listeners can be passed to Tracker::create; it
  // is attached to the App only once that exists.
  auto sink = std::make_shared<ShellSink>();
  auto tracker = Tracker::create({.folder = folder_,
                                  .log = log_,
                                  .clock = clock_,
                                  .status_listener = sink->status_listener(),
                                  .popup_listener = sink->popup_listener()});
  fs::create_directories(folder_);
  auto app = App::create({.host = host_, .tracker = tracker, .opener = opener_});
  sink->attach(app, {.status = refresh_tray, .popup = show_popup});
  // start_tray returns the first tray status, which reflects that no account is linked yet.
  EXPECT_EQ(start_tray(*app), "Not linked to an account");
  tracker->state.with([](TrackerState& s) { s.queue.resize(2); });
  // Two queued jobs, reported through the sink's status listener to refresh_tray, become the
  // tray's text.
  notify_status(*tracker);
  EXPECT_EQ(host_->tray_status(), "2 jobs waiting to send");
  // The popup listener reaches show_popup through the sink, which creates the popup window.
  tracker->call_popup_listener(PopupNotice{.status = "delivered", .job_id = "j-1"});
  EXPECT_TRUE(host_->window("popup"));
}

// The background check runs on the App's runtime and clock and tells the pages what it found;
// a build without an updater starts none.
TEST_F(DispatchTest, TheUpdateChecksStartAMinuteAfterSetupAndReachThePages) {
  make_app();
  // The next check the fake updater answers will return this offer.
  updater_->push_check(quobe::test::FakeUpdater::offer("0.8.0", "Faster uploads"));
  start_update_checks(app_);
  // Waiting for the check loop to sleep first ensures that the 60-second advance is seen by it.
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  clock_->advance(std::chrono::seconds(60));
  // Polls until the pages have received an update event reporting an available version.
  ASSERT_TRUE(host_->wait_until([](const quobe::test::FakeHost& host) {
    for (const auto& e : host.events()) {
      if (e.event == "update" && e.payload.find(R"("state":"available")") != std::string::npos) return true;
    }
    return false;
  }));
  // Exactly one check ran after the first minute.
  EXPECT_EQ(updater_->checks(), 1u);
  // get_update now carries the offer's version and notes.
  EXPECT_EQ(text("get_update"),
            R"({"current_version":"0.7.1","state":"available","version":"0.8.0","notes":"Faster uploads"})");
}

}  // namespace
}  // namespace quobe::tracker::test
