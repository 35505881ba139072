// The texts the tray and the pages get from a Status: the tray's status line, its tooltip, and the
// status payload.

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "quobe/tracker/status_payload.hpp"
#include "quobe/tracker/tray.hpp"

namespace quobe::tracker {
namespace {

using telemetry::Game;
using telemetry::JobInfo;
using telemetry::JobKind;

// Every case uses this Berlin-to-Praha job. The passenger count stays empty unless one is passed,
// so the same helper gives both a cargo job and a coach job, such as the one whose summary ends in
// ", 12 passengers".
JobInfo job(JobKind kind = JobKind::cargo, std::optional<std::uint32_t> passengers = std::nullopt) {
  // The fields go in the order the payload writes them: cities, companies, cargo, then mass 18400,
  // distance 352 and income 12000. The payload writes these as 18400.0, 352.0 and the whole number
  // 12000.
  return {"Berlin", "Praha", "Posped", "Kaarfor", "Steel", 18400, 352, 12000, kind, passengers};
}

// Each case sets the conditions of several rows at once, so it checks which row wins. "Unreachable
// but not linked" falls past the unreachable row, which also needs linked, to the queued row. "Not
// linked, a game running" shows that the not-linked row comes before the running game.
TEST(TrayStatusText, TheFirstRowThatAppliesWins) {
  struct Case {
    const char* name;
    Status status;
    const char* text;
  };
  // The cases follow the rows from first to last, with counts of 0, 1 and more for each row that
  // prints a count, since 1 takes the singular "job".
  const Case cases[] = {
      {"a job wins over everything",
       {.linked = true, .game = Game::ets2, .game_problem = "blocked", .current_job = job(),
        .queued = 3, .unreachable = true},
       "Tracking: Berlin to Praha"},
      {"a coach job", {.current_job = job(JobKind::passengers, 12)}, "Tracking: Berlin to Praha, 12 passengers"},
      {"a game problem", {.linked = true, .game_problem = "The plugin is too old", .queued = 2,
                          .unreachable = true},
       "Can't read the game. Open Quobe for details"},
      {"unreachable, nothing queued, a game running",
       {.linked = true, .game = Game::ats, .unreachable = true}, "Can't reach Quobe right now"},
      {"unreachable, one job", {.linked = true, .queued = 1, .unreachable = true},
       "Can't reach Quobe, 1 job waiting"},
      {"unreachable, jobs", {.linked = true, .queued = 12, .unreachable = true},
       "Can't reach Quobe, 12 jobs waiting"},
      {"unreachable but not linked", {.queued = 1, .unreachable = true}, "1 job waiting to send"},
      {"one job queued", {.linked = true, .game = Game::ets2, .queued = 1}, "1 job waiting to send"},
      {"not linked, two queued", {.queued = 2}, "2 jobs waiting to send"},
      {"ETS2 running", {.linked = true, .game = Game::ets2}, "ETS2 is running, no job yet"},
      {"ATS running", {.linked = true, .game = Game::ats}, "ATS is running, no job yet"},
      {"waiting for the game", {.linked = true}, "Waiting for the game"},
      {"not linked, a game running", {.game = Game::ets2}, "Not linked to an account"},
      {"not linked", {}, "Not linked to an account"},
  };
  // The name labels a failure, since every case runs inside this one test and EXPECT_EQ lets the
  // loop go on past a mismatch.
  for (const auto& c : cases) EXPECT_EQ(tray_status_text(c.status), c.text) << c.name;
}

// "Quobe: " takes 7 characters. So 93 characters of text make exactly 100 and stay whole, while 94
// make 101 and are cut to 7 + 92 characters plus the ellipsis, 100 in all.
TEST(TrayTooltip, IsCutAtOneHundredCharacters) {
  const std::string ellipsis = "\xE2\x80\xA6";
  // Only the lead byte of the four is counted, because char_count skips every byte of the form
  // 10xxxxxx.
  const std::string emoji = "\xF0\x9F\x9A\x9A";  // U+1F69A, four bytes, one character
  struct Case {
    const char* name;
    std::string text;
    std::string tooltip;
  };
  // With the emoji the text is 7 + 92 + 1 = 100 characters and stays whole. One more "b" makes
  // 101, so the cut keeps 99 characters and drops the whole emoji, not part of its bytes. The
  // stray byte becomes the three bytes EF BF BD, one character, so that text reaches exactly 100
  // and is not cut.
  const Case cases[] = {
      {"short", "Waiting for the game", "Quobe: Waiting for the game"},
      {"exactly 100", std::string(93, 'a'), "Quobe: " + std::string(93, 'a')},
      {"101", std::string(94, 'a'), "Quobe: " + std::string(92, 'a') + ellipsis},
      {"a character outside the basic plane counts once", std::string(92, 'a') + emoji,
       "Quobe: " + std::string(92, 'a') + emoji},
      {"cut before a long character", std::string(92, 'a') + emoji + "b",
       "Quobe: " + std::string(92, 'a') + ellipsis},
      {"a broken byte counts once", std::string(92, 'a') + "\xFF",
       "Quobe: " + std::string(92, 'a') + "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(tray_tooltip(c.text), c.tooltip) << c.name;
}

// The payload, byte for byte: every key present in its place, absent values as null.
TEST(SerializeStatus, WritesEveryKeyInOrder) {
  // Values that are not finite are written as null, as the third case expects for speed_kmh and x,
  // since JSON has no literal for them.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Status status;
    const char* json;
  };
  // Every key is written in a fixed order even when empty: absent values as null and no
  // achievements as []. Doubles such as x = 1 come out as 1.0, while income, queued and sequence
  // stay whole. The sequence 9007199254740991 is 2^53 - 1, the largest integer a double holds
  // exactly. The j delimiter on the last_result line lets that text contain )" without ending the
  // raw string.
  const Case cases[] = {
      {"no login, no game",
       {},
       R"({"linked":false,"driver_name":null,"game":null,"game_problem":null,"current_job":null,)"
       R"("live":null,"queued":0,"last_result":null,"last_job_id":null,"last_flag":null,)"
       R"("last_rank_up":null,"last_achievements":[],"unreachable":false,"last_error":null,)"
       R"("pairing":null,"testing":null,"sequence":0})"},
      {"a problem but no game, a link attempt",
       {.game_problem = "The plugin is not installed",
        .pairing = PairingInfo{"ABCD-1234", "https://quobe.test/link"}},
       R"({"linked":false,"driver_name":null,"game":null,"game_problem":"The plugin is not installed",)"
       R"("current_job":null,"live":null,"queued":0,"last_result":null,"last_job_id":null,)"
       R"("last_flag":null,"last_rank_up":null,"last_achievements":[],"unreachable":false,)"
       R"("last_error":null,"pairing":{"user_code":"ABCD-1234","verification_url":"https://quobe.test/link","open_failed":false},)"
       R"("testing":null,"sequence":0})"},
      {"a game without a job, values that are not finite",
       {.linked = true, .driver_name = "Anna", .game = Game::ats,
        .live = LiveInfo{.speed_kmh = nan, .cargo_damage = 0, .paused = true, .multiplayer = true,
                         .x = inf, .z = -12.5},
        .queued = 2, .unreachable = true, .last_error = "Quobe didn't answer"},
       R"({"linked":true,"driver_name":"Anna","game":"ats","game_problem":null,"current_job":null,)"
       R"("live":{"speed_kmh":null,"driven_km":null,"fuel_used_l":null,"cargo_damage":0.0,"paused":true,)"
       R"("multiplayer":true,"x":null,"z":-12.5},"queued":2,"last_result":null,"last_job_id":null,)"
       R"("last_flag":null,"last_rank_up":null,"last_achievements":[],"unreachable":true,)"
       R"("last_error":"Quobe didn't answer","pairing":null,"testing":null,"sequence":0})"},
      {"a job without a passenger count, the last verdict, a tester with copies off, the largest copy "
       "number a page reads exactly",
       {.linked = true, .driver_name = "Anna", .game = Game::ets2, .current_job = job(),
        .live = LiveInfo{.speed_kmh = 80.5, .driven_km = 12.25, .fuel_used_l = 3.5,
                         .cargo_damage = 0.125, .x = 1, .z = 2},
        .last_result = "Berlin to Praha: saved, flagged for review (speed)", .last_job_id = "j-9",
        .last_flag = FlagInfo{{"speed"}, "A person looks at it.", std::nullopt},
        .last_rank_up = RankUp{"Gold", std::nullopt},
        .last_achievements = {{"a1", "First", "Your first job"}},
        .testing = TestingInfo{.on = false, .queued = 2}, .sequence = 9007199254740991},
       R"({"linked":true,"driver_name":"Anna","game":"ets2","game_problem":null,)"
       R"("current_job":{"source_city":"Berlin","destination_city":"Praha","source_company":"Posped",)"
       R"("destination_company":"Kaarfor","cargo":"Steel","cargo_mass_kg":18400.0,)"
       R"("planned_distance_km":352.0,"income":12000,"kind":"cargo"},)"
       R"("live":{"speed_kmh":80.5,"driven_km":12.25,"fuel_used_l":3.5,"cargo_damage":0.125,)"
       R"("paused":false,"multiplayer":false,"x":1.0,"z":2.0},"queued":0,)"
       R"j("last_result":"Berlin to Praha: saved, flagged for review (speed)","last_job_id":"j-9",)j"
       R"("last_flag":{"notes":["speed"],"next":"A person looks at it.","fix":null},)"
       R"("last_rank_up":{"rank":"Gold","previous":null},)"
       R"("last_achievements":[{"id":"a1","title":"First","description":"Your first job"}],)"
       R"("unreachable":false,"last_error":null,"pairing":null,)"
       R"("testing":{"on":false,"queued":2,"last_sent_at":null,"problem":null},"sequence":9007199254740991})"},
      {"a coach job with its count, a tester's copies on",
       {.current_job = job(JobKind::passengers, 1),
        .last_rank_up = RankUp{"Gold", "Silver"},
        .testing = TestingInfo{.on = true, .last_sent_at = "2026-03-01T08:05:09Z",
                               .problem = "can't reach it"}},
       R"({"linked":false,"driver_name":null,"game":null,"game_problem":null,)"
       R"("current_job":{"source_city":"Berlin","destination_city":"Praha","source_company":"Posped",)"
       R"("destination_company":"Kaarfor","cargo":"Steel","cargo_mass_kg":18400.0,)"
       R"("planned_distance_km":352.0,"income":12000,"kind":"passengers","passengers":1},)"
       R"("live":null,"queued":0,"last_result":null,"last_job_id":null,"last_flag":null,)"
       R"("last_rank_up":{"rank":"Gold","previous":"Silver"},"last_achievements":[],)"
       R"("unreachable":false,"last_error":null,"pairing":null,)"
       R"("testing":{"on":true,"queued":0,"last_sent_at":"2026-03-01T08:05:09Z","problem":"can't reach it"},"sequence":0})"},
  };
  // Compared as whole strings, so a key that is moved, missing or formatted differently fails its
  // case.
  for (const auto& c : cases) EXPECT_EQ(serialize_status(c.status), c.json) << c.name;
}

}  // namespace
}  // namespace quobe::tracker
