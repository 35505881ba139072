// Writes the payloads the pages read, through the writers the tracker uses, one a line:
//
//   <type>\t<what it shows>\t<compact JSON>
//
// where <type> is the name of the pages' own type for it (Status, PopupNotice, GamesReport). The
// pages' contract check turns each line into TypeScript that must type-check against that type,
// so a key renamed, added or dropped on either side fails the build's tests. Between them the
// samples hold every optional value both present and absent and every value of every enumeration.

#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quobe/json/json.hpp"
#include "quobe/tracker/games.hpp"
#include "quobe/tracker/server_records_json.hpp"
#include "quobe/tracker/status_payload.hpp"

namespace {

using namespace quobe;
using namespace quobe::tracker;
using telemetry::Game;
using telemetry::JobInfo;
using telemetry::JobKind;

// %.*s takes an int length and a pointer, so the string_views print exactly their characters
// without needing a terminating NUL. Tabs separate the three fields, so type and what must not
// contain a tab.
void line(std::string_view type, std::string_view what, const std::string& json) {
  std::printf("%.*s\t%.*s\t%s\n", static_cast<int>(type.size()), type.data(), static_cast<int>(what.size()),
              what.data(), json.c_str());
}

// Every sample job shares one route and one set of figures. Only the kind and the passenger count
// change, so lines differ just in the enumeration value and in the optional count being present or
// absent.
JobInfo job(JobKind kind, std::optional<std::uint32_t> passengers) {
  return {"Rotterdam", "Hamburg", "Tradeaux", "Nordlicht", "Steel coils", 18500, 482, 12840, kind, passengers};
}

// The first line is a default Status, so every optional key comes out null and last_achievements
// comes out as []. The lines after it cover the other value of each optional and of each
// enumeration.
void statuses() {
  line("Status", "not linked, no game", serialize_status({}));

  // Every optional member of Status is set here, so this line shows each key with a value. The
  // designated initializers must follow the member order of Status, or the file does not compile.
  Status driving{
      .linked = true,
      .driver_name = "Marta K.",
      .game = Game::ets2,
      .current_job = job(JobKind::cargo, std::nullopt),
      .live = LiveInfo{.speed_kmh = 81.5, .driven_km = 240.25, .fuel_used_l = 80.5, .cargo_damage = 0.01,
                       .x = -31240, .z = 12880},
      .queued = 2,
      .last_result = "Berlin to Praha: saved, flagged for review (speed)",
      .last_job_id = "j-301",
      .last_flag = FlagInfo{{"The route jumped 41 km."}, "A moderator looks at it.", "Keep Quobe running."},
      .last_rank_up = RankUp{"Senior driver", "Driver"},
      .last_achievements = {{"long-haul", "Long haul", "A delivery of more than 450 km."}},
      .unreachable = true,
      .last_error = "Couldn't reach Quobe.",
      .testing = TestingInfo{.on = true, .queued = 1, .last_sent_at = "2026-03-01T08:05:09Z", .problem = "offline"},
      .sequence = 41,
  };
  line("Status", "a cargo job on the road, every verdict, a tester", serialize_status(driving));

  // Per status_payload.hpp, a number that is not finite is written as null. This checks that the
  // pages' type accepts null for speed, damage and position even though those are set.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // This line complements the one above it: the other game, a passenger job with a count, paused
  // and multiplayer true, a flag with an empty list and no third text, a rank up with no second
  // name, a pairing with its flag true, and a default TestingInfo.
  line("Status", "a coach job with its count, values that are not finite, a link under way",
       serialize_status({.game = Game::ats,
                         .game_problem = "The plugin is too old.",
                         .current_job = job(JobKind::passengers, 38),
                         .live = LiveInfo{.speed_kmh = nan, .cargo_damage = nan, .paused = true,
                                          .multiplayer = true, .x = nan, .z = nan},
                         .last_flag = FlagInfo{{}, "A moderator looks at it.", std::nullopt},
                         .last_rank_up = RankUp{"Driver", std::nullopt},
                         .pairing = PairingInfo{"QK7-M2P", "https://quobe.app/link", true},
                         .testing = TestingInfo{},
                         .sequence = 42}));
  // The same pairing with its flag false, so the pages' type sees both values of that bool.
  line("Status", "a car job, a link whose page opened",
       serialize_status({.current_job = job(JobKind::car, std::nullopt),
                         .pairing = PairingInfo{"QK7-M2P", "https://quobe.app/link", false}}));
  // A passenger job with nullopt as its count, against the 38 used above.
  line("Status", "a coach job without a count", serialize_status({.current_job = job(JobKind::passengers, std::nullopt)}));
}

// Two notices between them cover a delivery with rank and achievements, and a flagged job with
// empty facts and a flag but no rank.
void notices() {
  line("PopupNotice", "a delivery with a new rank and an achievement",
       json::serialize(PopupNotice{.status = "delivered",
                                   .job_id = "j-301",
                                   .from = "Rotterdam",
                                   .to = "Hamburg",
                                   .facts = {"482 km", "€ 12 840", "Singleplayer"},
                                   .rank = "Senior driver",
                                   .achievements = {{"long-haul", "Long haul", "A delivery of more than 450 km."}},
                                   .summary = "Rotterdam → Hamburg, new rank: Senior driver"},
                       json::Form::compact));
  line("PopupNotice", "a job held for review",
       json::serialize(PopupNotice{.status = "flagged",
                                   .job_id = "j-300",
                                   .from = "Kraków",
                                   .to = "Brno",
                                   .facts = {},
                                   .flag = FlagInfo{{"The route jumped 41 km."}, "A moderator looks at it.", std::nullopt},
                                   .summary = "Kraków → Brno, held for review"},
                       json::Form::compact));
}

// The paths are only sample text for the reports.
void games_reports() {
  const std::filesystem::path ets2 = "/home/marta/.steam/steam/steamapps/common/Euro Truck Simulator 2";
  const std::filesystem::path ats = "/home/marta/.steam/steam/steamapps/common/American Truck Simulator";
  line("GamesReport", "not installed, no Steam",
       serialize_games_report({.supported = true,
                               .steam_found = false,
                               .games = {{Game::ets2, std::nullopt, std::nullopt, false},
                                         {Game::ats, std::nullopt, std::nullopt, false}}}));
  // One report per PluginState gives four lines, and both games carry the same state. The last
  // member is true for one game and false for the other, so both values appear.
  for (const PluginState state : {PluginState::missing, PluginState::ours, PluginState::other_build,
                                  PluginState::unreadable}) {
    line("GamesReport", "both installed, one plug-in state",
         serialize_games_report({.supported = true,
                                 .steam_found = true,
                                 .games = {{Game::ets2, ets2, state, true}, {Game::ats, ats, state, false}}}));
  }
  // Every other member keeps its default.
  line("GamesReport", "a platform the games do not run on", serialize_games_report({.supported = false}));
}

}  // namespace

int main() {
  statuses();
  notices();
  games_reports();
  // fflush returns nonzero when buffered output cannot be written. The program then exits with 1,
  // so the contract check does not go on with a truncated list.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
