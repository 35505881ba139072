// The update state, its payload and the three commands, against the fake updater facility.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quobe/test/fake_updater.hpp"
#include "quobe/platform/clock.hpp"
#include "quobe/tracker/runtime.hpp"
#include "quobe/tracker/update.hpp"
#include "update_fixture.hpp"

namespace quobe::tracker {
namespace {

using namespace update_state;
using namespace std::chrono_literals;
using quobe::test::FakeUpdater;
using test::EventLog;
using test::payload;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Expected payloads are built through payload, so every one starts with the running version 0.7.1;
// they are compared as exact strings, so field order matters.
const std::string idle = payload(R"("state":"idle")");
const std::string checking = payload(R"("state":"checking")");
const std::string up_to_date = payload(R"("state":"up_to_date")");
const std::string installing = payload(R"("state":"installing")");
// notes_json is spliced in raw, so callers pass either a quoted JSON string or null.
std::string available(std::string_view version, std::string_view notes_json) {
  return payload(fmt::format(R"("state":"available","version":"{}","notes":{})", version, notes_json));
}
// Both counts are raw JSON as well: a number, or null for an unknown total.
std::string downloading(std::string_view downloaded, std::string_view total) {
  return payload(fmt::format(R"("state":"downloading","downloaded":{},"total":{})", downloaded, total));
}
std::string failed(std::string_view message) {
  return payload(fmt::format(R"("state":"failed","message":"{}")", message));
}

// Each test starts from fresh shared state and a fresh fake updater; looping cases replace
// updates_ (and sometimes updater_) so one case's result cannot leak into the next.
class UpdateTest : public ::testing::Test {
 protected:
  // Runs a check to completion before returning. report=true stands for a check the player asked
  // for and false for a scheduled one; the cases below treat these differently on failure.
  UpdateInfo check(bool report = true) {
    return block_on(check_for_update(updates_, updater_, events_.listener(), report));
  }
  // The lambda reports whether a job is tracked; when it returns true, the install is refused with
  // job_in_progress_text.
  tl::expected<void, std::string> install(bool job = false) {
    return block_on(install_update(updates_, updater_, [job] { return job; }, events_.listener()));
  }
  // Queues an offer, runs one reported check so the state becomes available, then clears the log
  // so later assertions see only their own events.
  void find_update(std::string version = "0.8.0") {
    updater_->push_check(FakeUpdater::offer(std::move(version)));
    check();
    events_.clear();
  }
  std::string now() { return test::json_of(get_update(*updates_)); }

  std::shared_ptr<Updates> updates_ = std::make_shared<Updates>();
  std::shared_ptr<FakeUpdater> updater_ = std::make_shared<FakeUpdater>();
  EventLog events_;
};

// Serializes each state with no updater involved; the cases cover escaped notes, absent optionals
// written as null, and a counter of 18446744073709551615 written in full.
TEST(UpdateInfoJson, WritesEachStateWithItsFieldsInOrder) {
  const std::vector<std::pair<UpdateState, std::string>> cases{
      {Idle{}, idle},
      {Checking{}, checking},
      {UpToDate{}, up_to_date},
      {Available{"0.8.0-beta.1+7", "Line one\n\"two\""}, available("0.8.0-beta.1+7", R"("Line one\n\"two\"")")},
      {Available{"0.8.0", std::nullopt}, available("0.8.0", "null")},
      {Downloading{0, std::nullopt}, downloading("0", "null")},
      {Downloading{18446744073709551615u, 18446744073709551615u},
       downloading("18446744073709551615", "18446744073709551615")},
      {Installing{}, installing},
      {Failed{"Couldn't check for updates: no"}, failed("Couldn't check for updates: no")},
  };
  for (const auto& [state, json] : cases) {
    EXPECT_EQ(test::json_of(UpdateInfo{"0.7.1", state}), json) << state_name(state);
  }
}

TEST_F(UpdateTest, StartsIdleWithTheRunningVersionAndNothingElse) {
  EXPECT_EQ(now(), idle);
  EXPECT_THAT(events_.events(), IsEmpty());
}

TEST_F(UpdateTest, ACheckShowsCheckingThenWhatItFound) {
  struct Case {
    std::string name;
    FakeUpdater::CheckAnswer answer;
    bool report;
    std::string outcome;
  };
  // Notes made only of white space, including a no-break space, an ideographic space and the line
  // separator, become null, while notes with text keep their spacing. A scheduled failure falls
  // back to idle because nothing was found before it.
  const std::vector<Case> cases{
      {"no update", std::optional<UpdateOffer>(), true, up_to_date},
      {"an update", FakeUpdater::offer("0.8.0", "Faster uploads."), true, available("0.8.0", R"("Faster uploads.")")},
      {"notes kept untrimmed", FakeUpdater::offer("0.8.0", "\n  Fixes\n"), true,
       available("0.8.0", R"("\n  Fixes\n")")},
      {"no notes", FakeUpdater::offer("0.8.0"), true, available("0.8.0", "null")},
      {"notes of spaces and line breaks", FakeUpdater::offer("0.8.0", " \r\n\t \n"), true, available("0.8.0", "null")},
      {"notes of other white space", FakeUpdater::offer("0.8.0", "\u00A0\u3000\u2028"), true,
       available("0.8.0", "null")},
      {"a failure the player asked about", tl::unexpected(std::string("the feed is down")), true,
       failed("Couldn't check for updates: the feed is down")},
      {"a scheduled failure", tl::unexpected(std::string("the feed is down")), false, idle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    updates_ = std::make_shared<Updates>();
    events_.clear();
    updater_->push_check(c.answer);
    EXPECT_EQ(test::json_of(check(c.report)), c.outcome);
    // Every check emits exactly two events, checking and then its outcome, and the returned info
    // equals the stored state.
    EXPECT_THAT(events_.events(), ElementsAre(checking, c.outcome));
    EXPECT_EQ(now(), c.outcome);
  }
}

// A listener that throws must not undo the state change; the check still returns and stores
// up_to_date.
TEST_F(UpdateTest, AnEventThatCannotBeDeliveredLeavesTheNewStateStanding) {
  UpdateListener broken = [](const UpdateInfo&) { throw std::runtime_error("no window to emit to"); };
  EXPECT_EQ(test::json_of(block_on(check_for_update(updates_, updater_, broken, true))), up_to_date);
  EXPECT_EQ(now(), up_to_date);
}

TEST_F(UpdateTest, AScheduledFailureAfterAnUpdateWasFoundPutsItBack) {
  find_update();
  updater_->push_check(tl::unexpected(std::string("timed out")));
  // A scheduled failure restores the available state the check started from, instead of showing an
  // error.
  EXPECT_EQ(test::json_of(check(false)), available("0.8.0", "null"));
  EXPECT_THAT(events_.events(), ElementsAre(checking, available("0.8.0", "null")));

  // The same failure asked for by the player shows; the update found is still there to install.
  updater_->push_check(tl::unexpected(std::string("timed out")));
  // A reported failure replaces the card with the error, yet install still finds the 0.8.0 offer
  // kept underneath.
  EXPECT_EQ(test::json_of(check(true)), failed("Couldn't check for updates: timed out"));
  updater_->set_download({.chunks = {10}, .total = 10});
  ASSERT_TRUE(install());
  ASSERT_EQ(updater_->installs().size(), 1u);
  EXPECT_EQ(updater_->installs()[0].first.version, "0.8.0");
}

// The feed's newest version is one that was installed here and didn't start: it is not the newest
// version for this computer, and there is none to install. The player who asks hears why; the
// schedule leaves the card as it was; whatever was found before stays as it was.
TEST_F(UpdateTest, AVersionThatDidNotStartHereIsNamedAndNeverInstalled) {
  // An offer flagged as having failed to start here must be treated by the check as no update at
  // all.
  auto passed_over = [] {
    UpdateOffer offer = FakeUpdater::offer("0.8.5");
    offer.did_not_start_here = true;
    return offer;
  };
  const std::string said = failed("Version 0.8.5 didn't start on this computer, so Quobe won't install it again.");
  struct Case {
    std::string name;
    bool report;
    std::string before;  // "" for a card that found nothing yet
    std::string after;
  };
  const std::vector<Case> cases{
      {"asked for", true, "", said},
      {"asked for, after an update was found", true, "0.8.0", said},
      {"scheduled", false, "", idle},
      {"scheduled, after an update was found", false, "0.8.0", available("0.8.0", "null")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    updates_ = std::make_shared<Updates>();
    // A fresh fake per case keeps downloads() and installs() counting only this case.
    updater_ = std::make_shared<FakeUpdater>();
    events_.clear();
    if (!c.before.empty()) find_update(c.before);
    updater_->push_check(passed_over());
    EXPECT_EQ(test::json_of(check(c.report)), c.after);
    EXPECT_THAT(events_.events(), ElementsAre(checking, c.after));
    events_.clear();
    updater_->set_download({.chunks = {10}, .total = 10});
    const auto installed = install();
    // Without an earlier find there is nothing to install and no download starts; with one, the
    // earlier version is installed, never 0.8.5.
    if (c.before.empty()) {
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error(), no_update_text);
      EXPECT_THAT(updater_->downloads(), IsEmpty());
    } else {
      ASSERT_TRUE(installed) << installed.error();
      EXPECT_EQ(updater_->installs().at(0).first.version, c.before);
    }
  }
}

TEST_F(UpdateTest, AnUpdateFoundEarlierStaysInstallableAfterAnUpToDateCheck) {
  find_update("0.8.0");
  // An up_to_date answer changes the card but keeps the earlier offer; install then hands the
  // whole offer, not just its version, to the updater.
  EXPECT_EQ(test::json_of(check()), up_to_date);
  ASSERT_TRUE(install());
  EXPECT_EQ(updater_->installs().at(0).first, FakeUpdater::offer("0.8.0"));

  // A newer find replaces it.
  updates_ = std::make_shared<Updates>();
  find_update("0.8.0");
  find_update("0.9.0");
  ASSERT_TRUE(install());
  EXPECT_EQ(updater_->installs().at(1).first.version, "0.9.0");
}

// A tracked job takes precedence over every other reason, even when an update was found. No
// refusal emits an event, changes the state or starts a download.
TEST_F(UpdateTest, InstallRefusesWhileAJobIsTrackedBeforeItLooksForAnUpdate) {
  struct Case {
    bool job;
    bool found;
    std::string_view refusal;
  };
  for (const Case& c : {Case{true, false, job_in_progress_text}, Case{false, false, no_update_text},
                        Case{true, true, job_in_progress_text}}) {
    SCOPED_TRACE(std::string(c.refusal));
    updates_ = std::make_shared<Updates>();
    if (c.found) find_update();
    const std::string before = now();
    const auto result = install(c.job);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.refusal);
    EXPECT_THAT(events_.events(), IsEmpty());
    EXPECT_EQ(now(), before);
    EXPECT_THAT(updater_->downloads(), IsEmpty());
  }
}

TEST_F(UpdateTest, DownloadProgressIsReportedEvery256KiBAndAtTheAnnouncedSize) {
  struct Case {
    std::string name;
    FakeUpdater::Download download;
    std::vector<std::string> events;
  };
  // Every install first emits 0 downloaded of an unknown total, before any byte arrives.
  const std::string first = downloading("0", "null");
  // Ten 100000-byte chunks with no size report at 300000, 600000 and 900000: each is the first
  // count at least 262144 bytes past the previous report. The final 1000000 is never reported
  // because no announced size is reached. With a total of 450000, reaching it adds a last report.
  const std::vector<Case> cases{
      {"100000 bytes, size announced", {.chunks = {100000}, .total = 100000},
       {first, downloading("100000", "100000"), installing}},
      {"100000 bytes, no size", {.chunks = {100000}}, {first, installing}},
      {"chunks of 100000 bytes, no size",
       {.chunks = std::vector<std::uint64_t>(10, 100000)},
       {first, downloading("300000", "null"), downloading("600000", "null"), downloading("900000", "null"),
        installing}},
      {"chunks of 100000 bytes up to the announced 450000",
       {.chunks = {100000, 100000, 100000, 100000, 50000}, .total = 450000},
       {first, downloading("300000", "450000"), downloading("450000", "450000"), installing}},
      {"an error after some chunks",
       {.chunks = {200000, 200000}, .total = 1000000, .error = "the connection broke"},
       {first, downloading("400000", "1000000"),
        failed("The update couldn't be installed: the connection broke")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    updates_ = std::make_shared<Updates>();
    find_update();
    updater_->set_download(c.download);
    const auto result = install();
    EXPECT_THAT(events_.events(), ElementsAreArray(c.events));
    EXPECT_EQ(result.has_value(), !c.download.error);
  }
}

TEST_F(UpdateTest, AFailedInstallShowsAndReturnsTheSameTextAndKeepsTheUpdate) {
  find_update();
  updater_->set_download({.chunks = {5}, .total = 5});
  updater_->set_install(tl::unexpected(std::string("the package's signature doesn't match the package")));
  const auto result = install();
  ASSERT_FALSE(result);
  const std::string text = "The update couldn't be installed: the package's signature doesn't match the package";
  EXPECT_EQ(result.error(), text);
  // After a full download the sequence is progress, installing, then failed carrying exactly the
  // returned text.
  EXPECT_THAT(events_.events(), ElementsAre(downloading("0", "null"), downloading("5", "5"), installing, failed(text)));

  // The failed install kept the offer, so clearing the install error lets a second attempt
  // succeed.
  updater_->set_install({});
  ASSERT_TRUE(install());
  EXPECT_EQ(updater_->installs().size(), 2u);
}

// Work that runs on a runtime of its own, so the test can act while it is held.
class UpdateRaceTest : public UpdateTest {
 protected:
  // The held command runs on this runtime while the test body calls check and install directly.
  Runtime runtime_;
};

TEST_F(UpdateRaceTest, ASecondCheckDuringACheckAnswersAtOnceAndChangesNothing) {
  // With checks held, the spawned check stops inside the updater; wait_for_held(1) returns once it
  // is stuck there, so the state is checking when the test acts.
  updater_->hold_checks(true);
  updater_->push_check(FakeUpdater::offer("0.8.0"));
  runtime_.spawn([this]() -> asio::awaitable<void> {
    co_await check_for_update(updates_, updater_, events_.listener(), true);
  });
  ASSERT_TRUE(updater_->wait_for_held(1));

  // A second check, reported or scheduled, returns the current checking state without calling the
  // updater or emitting anything.
  EXPECT_EQ(test::json_of(check()), checking);
  EXPECT_EQ(test::json_of(check(false)), checking);
  EXPECT_EQ(updater_->checks(), 1u);
  EXPECT_THAT(events_.events(), ElementsAre(checking));
  updater_->release_held();
}

TEST_F(UpdateRaceTest, ACheckAndAnInstallNeverRunTogether) {
  find_update();
  updater_->set_download({.chunks = {10}, .total = 10});

  // An install while a check runs is refused, with nothing changed.
  updater_->hold_checks(true);
  runtime_.spawn([this]() -> asio::awaitable<void> {
    co_await check_for_update(updates_, updater_, events_.listener(), true);
  });
  ASSERT_TRUE(updater_->wait_for_held(1));
  auto refused = install();
  ASSERT_FALSE(refused);
  // Install is refused with check_running_text and starts no download while the spawned check is
  // held.
  EXPECT_EQ(refused.error(), check_running_text);
  EXPECT_THAT(updater_->downloads(), IsEmpty());
  updater_->hold_checks(false);
  updater_->release_held();
  runtime_.shutdown();
}

TEST_F(UpdateRaceTest, AnInstallUnderWayTurnsAwayChecksAndASecondInstall) {
  find_update();
  updater_->set_download({.chunks = {10}, .total = 10});
  // Holding downloads stops the spawned install just after it emitted 0 downloaded, so the state
  // stays there.
  updater_->hold_downloads(true);
  runtime_.spawn([this]() -> asio::awaitable<void> {
    co_await install_update(updates_, updater_, [] { return false; }, events_.listener());
  });
  ASSERT_TRUE(updater_->wait_for_held(1));

  const auto second = install();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), install_running_text);
  // A check during an install returns the install's current state and never reaches the updater,
  // which still counts only the check from find_update.
  EXPECT_EQ(test::json_of(check()), downloading("0", "null"));
  EXPECT_EQ(updater_->checks(), 1u);  // the one that found the update
  EXPECT_EQ(updater_->downloads().size(), 1u);
  EXPECT_THAT(events_.events(), ElementsAre(downloading("0", "null")));
  updater_->release_held();
  runtime_.shutdown();
}

// A manual clock ends sleeps only when the test advances it; wait_for_sleepers(1) waits until the
// schedule sleeps again, which orders each assertion after the schedule's step.
TEST(UpdateSchedule, ChecksAfterAMinuteThenSixHoursAfterEachCheckHasEnded) {
  auto clock = std::make_shared<platform::ManualClock>();
  auto updates = std::make_shared<Updates>();
  auto updater = std::make_shared<FakeUpdater>();
  EventLog events;
  Runtime runtime;
  updater->push_check(FakeUpdater::offer("0.8.0"));
  updater->push_check(tl::unexpected(std::string("the feed is down")));
  runtime.spawn(update_check_schedule(updates, updater, events.listener(), clock));

  ASSERT_TRUE(clock->wait_for_sleepers(1));
  // The first check is due 60 s after start: 59 s triggers nothing, and one more second runs it.
  clock->advance(59s);
  EXPECT_EQ(updater->checks(), 0u);
  clock->advance(1s);
  // The first check ran (and found the update), and the schedule sleeps again.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(updater->checks(), 1u);
  EXPECT_EQ(test::json_of(get_update(*updates)), available("0.8.0", "null"));

  // The second check is held for two hours: the next one counts from its end.
  updater->hold_checks(true);
  // Six hours after the first check ended, the second one starts and is held; two more hours pass
  // before it is released.
  clock->advance(21600s);
  ASSERT_TRUE(updater->wait_for_held(1));
  clock->advance(7200s);
  updater->hold_checks(false);
  updater->release_held();
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  // A scheduled failure keeps what the check began with.
  EXPECT_EQ(test::json_of(get_update(*updates)), available("0.8.0", "null"));
  EXPECT_EQ(updater->checks(), 2u);
  // The next check counts from the second one's end, so it is due 21600 s after release: after
  // 21599 s the count is still 2.
  clock->advance(21599s);
  EXPECT_EQ(updater->checks(), 2u);
  clock->advance(1s);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(updater->checks(), 3u);
  runtime.shutdown();
}

}  // namespace
}  // namespace quobe::tracker
