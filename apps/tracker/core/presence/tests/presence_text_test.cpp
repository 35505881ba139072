/*
 * Checks how a tracker Status turns into presence text and buttons. The helpers build a linked
 * Status for a game, with an optional job and optional live values. The parameterised cases fix
 * the details line, state line and key that presence_text returns for each unit choice. Further
 * cases fix the buttons that presence_buttons derives from a profile and a base URL, including the
 * 32-character limit on a company label.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quobe/tracker/presence.hpp"

namespace quobe::tracker {
namespace {

using telemetry::Game;
using telemetry::JobInfo;
using telemetry::JobKind;

// A fixed Berlin to Paris cargo job in which only the kind and the planned distance vary between
// cases; planned_km defaults to 1250.
JobInfo job(JobKind kind = JobKind::cargo, double planned_km = 1250) {
  return {"Berlin", "Paris", "Posped", "Kaarfor", "Steel coils", 18400, planned_km, 12840, kind,
          std::nullopt};
}

// Live values with a fixed speed, where an empty driven_km stands for a distance not yet known.
LiveInfo live(std::optional<double> driven_km, bool multiplayer = false, bool paused = false) {
  return LiveInfo{.speed_kmh = 80, .driven_km = driven_km, .paused = paused,
                  .multiplayer = multiplayer};
}

// linked is set so that each case reaches the text rules. Passing no live values models the state
// before the first telemetry tick.
Status playing(Game game, std::optional<JobInfo> current_job, std::optional<LiveInfo> live_values) {
  Status status;
  status.linked = true;
  status.game = game;
  status.current_job = std::move(current_job);
  status.live = live_values;
  return status;
}

// One presence case: a status, whether distances show in miles, and the expected details, state
// and key.
struct TextCase {
  std::string name;
  Status status;
  bool miles;
  PresenceText expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class PresenceTexts : public ::testing::TestWithParam<TextCase> {};

// Only the unit choice varies per case; preferences stay at their defaults, which leave the
// presence on.
TEST_P(PresenceTexts, FollowTheStatus) {
  const auto& c = GetParam();
  PresenceProfile profile;
  profile.miles = c.miles;
  EXPECT_EQ(presence_text(c.status, profile, Prefs{}), c.expected);
}

const std::string berlin_paris_route = "Berlin → Paris";

// Distances round to whole units with a space between thousands: 412.4 km shows as 412, and in
// miles 412.4 km and 1250 km become 256 and 777. The driven distance is clamped to the range from
// 0 to the planned distance, so 1318.9 shows 1 250 and -2.5 shows 0. When the planned distance is
// zero or the driven distance is unknown, the cargo shows instead, or the job kind for car and
// coach jobs. Paused replaces the Singleplayer or TruckersMP label, and while freeroaming it
// replaces the whole state line. The key keeps the planned distance unrounded, as 352.25.
INSTANTIATE_TEST_SUITE_P(
    Status, PresenceTexts,
    ::testing::Values(
        TextCase{"FreeroamingAts", playing(Game::ats, {}, live({})), false,
                 {"Freeroaming in ATS", "Looking for a job · Singleplayer", ""}},
        TextCase{"FreeroamingPaused", playing(Game::ats, {}, live({}, true, true)), false,
                 {"Freeroaming in ATS", "Paused", ""}},
        TextCase{"FreeroamingOnTruckersMP", playing(Game::ets2, {}, live({}, true)), false,
                 {"Freeroaming in ETS2", "Looking for a job · TruckersMP", ""}},
        TextCase{"FreeroamingBeforeTheFirstTick", playing(Game::ets2, {}, {}), false,
                 {"Freeroaming in ETS2", "Looking for a job · Singleplayer", ""}},
        TextCase{"JobInKm", playing(Game::ets2, job(), live(412.4, true)), false,
                 {berlin_paris_route, "412 km of 1 250 km · TruckersMP", "Berlin|Paris|1250"}},
        TextCase{"JobInMiles", playing(Game::ets2, job(), live(412.4, true)), true,
                 {berlin_paris_route, "256 mi of 777 mi · TruckersMP", "Berlin|Paris|1250"}},
        TextCase{"JobPaused", playing(Game::ets2, job(), live(412.4, true, true)), false,
                 {berlin_paris_route, "412 km of 1 250 km · Paused", "Berlin|Paris|1250"}},
        TextCase{"DrivenAbovePlanned", playing(Game::ets2, job(), live(1318.9)), false,
                 {berlin_paris_route, "1 250 km of 1 250 km · Singleplayer", "Berlin|Paris|1250"}},
        TextCase{"DrivenBelowZero", playing(Game::ets2, job(), live(-2.5)), false,
                 {berlin_paris_route, "0 km of 1 250 km · Singleplayer", "Berlin|Paris|1250"}},
        TextCase{"PlannedZero", playing(Game::ets2, job(JobKind::cargo, 0), live(412.4)), false,
                 {berlin_paris_route, "Steel coils · Singleplayer", "Berlin|Paris|0"}},
        TextCase{"DrivenUnknown", playing(Game::ets2, job(), live({})), false,
                 {berlin_paris_route, "Steel coils · Singleplayer", "Berlin|Paris|1250"}},
        TextCase{"JobBeforeTheFirstTick", playing(Game::ets2, job(), {}), false,
                 {berlin_paris_route, "Steel coils · Singleplayer", "Berlin|Paris|1250"}},
        TextCase{"CarJob", playing(Game::ets2, job(JobKind::car, 0), live(3)), false,
                 {berlin_paris_route, "Delivery by car · Singleplayer", "Berlin|Paris|0"}},
        TextCase{"CoachRoutePaused", playing(Game::ets2, job(JobKind::passengers, 0), live(3, false, true)),
                 false, {berlin_paris_route, "Coach route · Paused", "Berlin|Paris|0"}},
        TextCase{"KeyKeepsTheFraction", playing(Game::ats, job(JobKind::cargo, 352.25), live(1e5)),
                 false, {berlin_paris_route, "352 km of 352 km · Singleplayer", "Berlin|Paris|352.25"}}),
    [](const auto& test) { return test.param.name; });

// presence_text yields nothing when quiet_discord is set, the status is unlinked or no game is
// running, even with a job in progress.
TEST(PresenceTexts, NoneWhileThePresenceIsOff) {
  const Status driving = playing(Game::ets2, job(), live(412.4));
  Prefs quiet;
  quiet.quiet_discord = true;
  Status unlinked = driving;
  unlinked.linked = false;
  Status no_game = driving;
  no_game.game.reset();

  EXPECT_TRUE(presence_text(driving, {}, Prefs{}));
  EXPECT_FALSE(presence_text(driving, {}, quiet));
  EXPECT_FALSE(presence_text(unlinked, {}, Prefs{}));
  EXPECT_FALSE(presence_text(no_game, {}, Prefs{}));
}

// One button case, where an empty company or driver_id leaves that part of the profile unset.
struct ButtonCase {
  std::string name;
  std::optional<std::string> company;  // the name; the slug is always "vtc-7"
  std::optional<std::string> driver_id;
  std::vector<PresenceButton> expected;
};

void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class PresenceButtons : public ::testing::TestWithParam<ButtonCase> {};

// A company button, when a company is set, replaces the driver profile button, and the download
// button always comes last.
TEST_P(PresenceButtons, CompanyOrDriverThenDownload) {
  const auto& c = GetParam();
  PresenceProfile profile;
  if (c.company) profile.company = Company{*c.company, "vtc-7"};
  profile.driver_id = c.driver_id;
  EXPECT_THAT(presence_buttons(profile, "https://quobe.test"), ::testing::ElementsAreArray(c.expected));
}

// Both URLs are built from the base URL passed to presence_buttons.
const PresenceButton download{"Get Quobe", "https://quobe.test/download"};
const std::string vtc_url = "https://quobe.test/vtc/vtc-7";

// The label is "Join " plus the name, at most 32 characters long. A 27-character name plus the
// 5-character prefix stays whole. Longer labels keep 31 characters and end in an ellipsis, so
// "Northern Lights Heavy Haul" keeps 26 name characters. Whitespace left at the cut is trimmed
// first, giving 29 characters plus the ellipsis. Characters are counted, not UTF-8 bytes, and an
// empty name still gives "Join ".
INSTANTIATE_TEST_SUITE_P(
    Profile, PresenceButtons,
    ::testing::Values(
        ButtonCase{"Nothing", {}, {}, {download}},
        ButtonCase{"Driver", {}, "d-42", {{"Quobe profile", "https://quobe.test/driver/d-42"}, download}},
        ButtonCase{"CompanyBeforeDriver", "Blue Ridge Logistics VTC", "d-42",
                   {{"Join Blue Ridge Logistics VTC", vtc_url}, download}},
        ButtonCase{"ThirtyTwoCharactersStayWhole", "Blue Ridge Logistics Groups", {},
                   {{"Join Blue Ridge Logistics Groups", vtc_url}, download}},
        ButtonCase{"LongerIsCut", "Northern Lights Heavy Haulage Company", {},
                   {{"Join Northern Lights Heavy Haul…", vtc_url}, download}},
        // Characters 30 and 31 are a space and a no-break space.
        ButtonCase{"WhiteSpaceBeforeTheCutGoes", "Abcdefghijklmnopqrstuvwx \xC2\xA0Tail end", {},
                   {{"Join Abcdefghijklmnopqrstuvwx…", vtc_url}, download}},
        // Counted in characters: a cut by bytes would end earlier.
        ButtonCase{"CharactersNotBytes", "Żegluga Śródlądowa i Morska Spółka Akcyjna", {},
                   {{"Join Żegluga Śródlądowa i Morsk…", vtc_url}, download}},
        ButtonCase{"EmptyCompanyName", "", {}, {{"Join ", vtc_url}, download}}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace quobe::tracker
