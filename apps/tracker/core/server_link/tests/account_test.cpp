/*
 * Tests the account side of the server link against the scripted fake service. profile_from_reply
 * turns an account reply into a Profile. refresh_me and get_summary send the account request with
 * the current login. handle_unlinked and unlink_command withdraw a login, and the tester flag
 * drives prefs and the testing copies. AccountTest runs each coroutine to its end with block_on
 * and then reads what the fixture recorded: status pushes, log lines and the files in the
 * temporary folder. The race tests hold a reply, swap in a newer login under the state lock, then
 * release the reply, so that a late answer is checked against the login it was sent with.
 */
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link_fixture.hpp"
#include "quobe/tracker/account.hpp"

namespace quobe::tracker::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// nlohmann::json::parse throws on malformed text by default, so a typo in a case's literal fails
// the test loudly instead of becoming a quiet mismatch.
nlohmann::json parse(const char* text) { return nlohmann::json::parse(text); }

TEST(ProfileFromReply, KeepsOnlyWhatItsRulesAllow) {
  struct Case {
    const char* reply;
    Profile profile;
  };
  // The default Profile: the expected result for every reply none of whose fields pass.
  const Profile none{};
  const Case cases[] = {
      {R"({"driver":{"id":"d1","name":"Anna","unit":"mi"},
           "site":{"discordClientId":"1234","presenceLogoUrl":"https://quobe.app/logo.png"},
           "company":{"name":"Acme","slug":"acme"},"tester":true})",
       {"d1", "1234", "https://quobe.app/logo.png", Company{"Acme", "acme"}, true}},
      {R"({"driver":{"unit":"km"}})", none},
      {R"({"driver":{"unit":"MI"}})", none},
      {R"({"driver":{"unit":" mi"}})", none},
      {R"({"driver":{"id":""}})", {.driver_id = ""}},
      {R"({"driver":{"id":17}})", none},
      {R"({"driver":"d1"})", none},
      {R"({"site":{"discordClientId":""}})", none},
      {R"({"site":{"discordClientId":1234}})", none},
      {R"({"site":{"presenceLogoUrl":"http://quobe.app/logo.png"}})", none},
      {R"({"site":{"presenceLogoUrl":"HTTPS://quobe.app/logo.png"}})", none},
      {R"({"site":{"presenceLogoUrl":"https:/"}})", none},
      {R"({"site":{"presenceLogoUrl":"https://"}})", {.presence_logo_url = "https://"}},
      {R"({"company":{"name":"Acme","slug":""}})", none},
      {R"({"company":{"slug":"acme"}})", none},
      {R"({"company":{"name":"","slug":"a"}})", {.company = Company{"", "a"}}},
      {R"({"company":null})", none},
      {R"([{"driver":{"id":"d1"}}])", none},
      {R"("text")", none},
  };
  // The reply text goes into the failure message, so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(profile_from_reply(parse(c.reply)), c.profile) << c.reply;
}

// Adds blocking wrappers for the two account requests, plus helpers that set and read the login
// under the tracker's state lock, as the pairing code does.
class AccountTest : public LinkTest {
 protected:
  // As the tests read the result: empty when there is no login and no request went out; engaged
  // but false after a 401 unlinked the tracker; and holding the reply's JSON after a 200.
  MeRefresh refresh(const std::shared_ptr<Tracker>& tracker) { return block_on(refresh_me(tracker)); }
  // The reply's JSON as it came, JSON null when there is no login or the login was withdrawn, or
  // an error text for any other failure.
  tl::expected<nlohmann::json, std::string> summary(const std::shared_ptr<Tracker>& tracker) {
    return block_on(get_summary(tracker));
  }
  // As the approval of a link attempt replaces the login: in memory and in auth.json, under the lock.
  void approve(Tracker& tracker, const Auth& login) {
    // A fatal ASSERT inside the lambda only returns from the lambda; gtest still records the
    // failure, so the test fails even though the caller goes on.
    tracker.state.with([&](TrackerState& s) {
      s.auth = login;
      ASSERT_TRUE(save_auth(temp_.path(), s.auth));
    });
  }
  // Returns a copy taken under the lock, so the comparison never reads state that a runtime thread
  // is changing.
  std::optional<Auth> login(Tracker& tracker) {
    return tracker.state.with([](TrackerState& s) { return s.auth; });
  }
};

// The first reply comes back unchanged, with its unknown "stats" key, while the profile takes only
// the driver id and miles. The second reply lacks a unit, and miles drops back to false. A missing
// field therefore resets the profile's value rather than keeping the earlier one.
TEST_F(AccountTest, ARefreshKeepsTheProfileAndAnswersTheReply) {
  auto tracker = make();
  service_.push("GET", me_path, ScriptedReply(200, R"({"driver":{"id":"d1","name":"Anna","unit":"mi"},"stats":[1,2]})"));
  service_.push("GET", me_path, ScriptedReply(200, R"({"driver":{"id":"d1","name":"Anna"}})"));

  MeRefresh first = refresh(tracker);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, parse(R"({"driver":{"id":"d1","name":"Anna","unit":"mi"},"stats":[1,2]})"));
  EXPECT_EQ(tracker->state.with([](TrackerState& s) { return s.profile; }),
            (Profile{.driver_id = "d1", .miles = true}));
  ASSERT_TRUE(refresh(tracker));
  EXPECT_FALSE(tracker->state.with([](TrackerState& s) { return s.profile.miles; }));

  // Only the first request's method, path and bearer header are checked; both went to the same
  // path.
  const auto sent = service_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].path, me_path);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + anna.token);
  EXPECT_EQ(pushes(), 0u);  // nothing the status shows changed
  // A plain refresh with nothing new writes no log line.
  EXPECT_EQ(log_lines(), std::vector<std::string>{});
}

// A driver name that differs from the stored login's name replaces it in memory and in auth.json,
// keeps the store's file mode, and is pushed once to the status.
TEST_F(AccountTest, ANewDriverNameRewritesAuthJson) {
  auto tracker = make();
  service_.set_reply("GET", me_path, ScriptedReply(200, R"({"driver":{"name":"Bob"}})"));
  ASSERT_TRUE(refresh(tracker));
  EXPECT_EQ(login(*tracker), (Auth{anna.token, "Bob"}));
  EXPECT_EQ(file("auth.json"), R"({"token":")" + anna.token + R"(","driver_name":"Bob"})");
  EXPECT_EQ(std::filesystem::status(temp_ / "auth.json").permissions(), store_file_mode);
  ASSERT_EQ(pushes(), 1u);
  EXPECT_EQ(last_push().driver_name, "Bob");

  ASSERT_TRUE(refresh(tracker));  // the same name again: nothing to do
  EXPECT_EQ(pushes(), 1u);
}

// An account reply that repeats the login, whole or broken by markup, in any of its texts: the
// summary the pages get, the driver's name in the status and auth.json show it nowhere.
TEST_F(AccountTest, TheLoginShowsInNoTextOfTheAccount) {
  auto tracker = make();
  const std::string& token = anna.token;
  // The login is planted four ways: whole in the driver name, split by a markup tag in the company
  // name, as a leading part in a history note, and whole as an object key. Every one of them must
  // come back as the hidden marker; the trailing newline in the note survives.
  const std::string reply = R"({"driver":{"id":"d1","name":"Anna )" + token + R"(","unit":"km"},)"
                            R"("company":{"name":"Acme )" + token.substr(0, 3) + "<wbr>" + token.substr(3) +
                            R"(","slug":"acme"},"history":[{"note":")" + token.substr(0, 12) +
                            R"(\n"}],")" + token + R"(":1})";
  service_.set_reply("GET", me_path, ScriptedReply(200, reply));
  auto shown = summary(tracker);
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(*shown, parse(R"({"driver":{"id":"d1","name":"Anna [login hidden]","unit":"km"},)"
                          R"("company":{"name":"Acme [login hidden]","slug":"acme"},)"
                          R"("history":[{"note":"[login hidden]\n"}],"[login hidden]":1})"));
  // The masked name is the one that reaches both the status and auth.json, so the login never
  // lands in a shown or stored name.
  EXPECT_EQ(last_push().driver_name, "Anna [login hidden]");
  EXPECT_THAT(file("auth.json"), HasSubstr(R"("driver_name":"Anna [login hidden]")"));
}

// A reply to a request sent with the old login must not touch a login approved meanwhile.
TEST_F(AccountTest, ALateReplyLeavesANewerLoginAlone) {
  const Auth bob{"tok-new-bob", "Bob"};
  // The same race is run once with a 401 and once with a 200 that names another driver, each on a
  // fresh tracker. Neither answer may unlink the newer login or rename it.
  for (const ScriptedReply& reply : {ScriptedReply(401, ""), ScriptedReply(200, R"({"driver":{"name":"Carla"}})")}) {
    auto tracker = make();
    service_.push("GET", me_path, reply.held());
    std::future<void> refreshed = start([tracker]() -> asio::awaitable<void> { co_await refresh_me(tracker); });
    // Waiting for the held reply proves the request already left with the old login before the
    // newer one is approved.
    ASSERT_TRUE(service_.wait_for_held(1));
    approve(*tracker, bob);
    service_.release_held();
    // get() blocks until the spawned task has ended, so the checks below see everything the late
    // reply did.
    refreshed.get();

    // The reply's status code goes into each message, so a failure shows which of the two loop
    // rounds broke.
    EXPECT_EQ(login(*tracker), bob) << reply.status;
    EXPECT_EQ(load_auth(temp_.path()), bob) << reply.status;
    EXPECT_FALSE(status_snapshot(*tracker).last_error) << reply.status;
    EXPECT_EQ(log_lines(), std::vector<std::string>{}) << reply.status;
  }
}

// The player links again while a summary is asked for with the old login, and the service answers
// that old login with 401: the page gets the summary of the login it now has, not null.
TEST_F(AccountTest, GetSummaryAfterA401ForAnOlderLoginAnswersForTheCurrentOne) {
  const Auth bob{"tok-new-bob", "Bob"};
  auto tracker = make();
  service_.push("GET", me_path, ScriptedReply(401, "").held());
  service_.push("GET", me_path, ScriptedReply(200, R"({"driver":{"name":"Bob"}})"));
  // Shared so the task, which holds its own copy of the lambda, and the test both reach the same
  // result after asked.get().
  auto answer = std::make_shared<tl::expected<nlohmann::json, std::string>>();
  std::future<void> asked = start([tracker, answer]() -> asio::awaitable<void> {
    *answer = co_await get_summary(tracker);
  });
  ASSERT_TRUE(service_.wait_for_held(1));
  approve(*tracker, bob);
  service_.release_held();
  asked.get();

  // The 401 answered the old login, so get_summary asks once more with the current one instead of
  // returning null. That second request carries the new bearer token, and the tracker stays
  // linked.
  ASSERT_TRUE(*answer) << answer->error();
  EXPECT_EQ(**answer, parse(R"({"driver":{"name":"Bob"}})"));
  const auto sent = service_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + bob.token);
  EXPECT_EQ(login(*tracker), bob);
  EXPECT_TRUE(status_snapshot(*tracker).linked);
}

TEST_F(AccountTest, TheTesterFlagFollowsTheSite) {
  struct Case {
    const char* name;
    std::optional<bool> testing_copy;  // in prefs.json
    bool block_prefs = false;          // prefs.json cannot be written
    bool on;
  };
  // When the site says tester, testing->on is true unless prefs.json holds an explicit false. A
  // save failure that keeps the earlier choice on does not turn it off either.
  const Case cases[] = {
      {"never chose", std::nullopt, false, true},
      {"copies off", false, false, false},
      {"prefs.json cannot be saved", true, true, true},
  };
  for (const auto& c : cases) {
    int cleared = 0;
    TrackerSetup s = setup();
    // Counts calls of the hook that clears testing copies; the "tester" false reply must call it
    // exactly once.
    s.link.clear_testing_copies = [&cleared](TestingState&) { ++cleared; };
    auto tracker = make_from(std::move(s));
    ASSERT_TRUE(save_prefs(temp_.path(), Prefs{.testing_copy = c.testing_copy}));
    // A directory named prefs.tmp makes the prefs write fail, as the expected "Is a directory" log
    // line shows.
    if (c.block_prefs) std::filesystem::create_directory(temp_ / "prefs.tmp");

    service_.push("GET", me_path, ScriptedReply(200, R"({"tester":true})"));
    ASSERT_TRUE(refresh(tracker)) << c.name;
    // prefs.json records the tester flag only when it could be written.
    EXPECT_EQ(load_prefs(temp_.path()).tester, !c.block_prefs) << c.name;
    ASSERT_EQ(pushes(), 1u) << c.name;
    ASSERT_TRUE(last_push().testing) << c.name;
    EXPECT_EQ(last_push().testing->on, c.on) << c.name;

    service_.push("GET", me_path, ScriptedReply(200, R"({"tester":false})"));
    ASSERT_TRUE(refresh(tracker)) << c.name;
    EXPECT_FALSE(load_prefs(temp_.path()).tester) << c.name;
    // Clearing is counted per case; the counter is created anew at the top of each round.
    EXPECT_EQ(cleared, 1) << c.name;
    ASSERT_EQ(pushes(), 2u) << c.name;
    EXPECT_FALSE(last_push().testing) << c.name;

    std::vector<std::string> expected = {
        "The site says this driver is a tester: the testing site can get a copy of each job",
        "No longer a tester: nothing more goes to the testing site",
    };
    if (c.block_prefs) {
      // Not saved, so the file still says "not a tester" and the second reply finds nothing to do
      // there; the state follows the site all the same.
      expected.insert(expected.begin(), "Couldn't save the settings: Is a directory");
    }
    EXPECT_EQ(log_lines(), expected) << c.name;
    // Removes what this round left, so the next round starts with no blocking folder, an empty log
    // and no recorded pushes. prefs.json is rewritten by the next round's save_prefs.
    std::filesystem::remove_all(temp_ / "prefs.tmp");
    std::filesystem::remove(log_->file());
    pushed_.with([](auto& all) { all.clear(); });
  }
}

// The JSON string "true" is not a boolean: no prefs.json is written, no testing state is shown,
// and nothing is pushed.
TEST_F(AccountTest, ATesterFlagThatIsNoBooleanIsIgnored) {
  auto tracker = make();
  service_.push("GET", me_path, ScriptedReply(200, R"({"tester":"true"})"));
  ASSERT_TRUE(refresh(tracker));
  EXPECT_FALSE(exists("prefs.json"));
  EXPECT_FALSE(status_snapshot(*tracker).testing);
  EXPECT_EQ(pushes(), 0u);
}

TEST_F(AccountTest, A401UnlinksOnceAndKeepsTheQueue) {
  auto tracker = make(anna, {job_upload("c1")});
  const std::string queue = file("queue.json");
  service_.push("GET", me_path, ScriptedReply(401, ""));
  MeRefresh refreshed = refresh(tracker);
  ASSERT_TRUE(refreshed);
  EXPECT_FALSE(*refreshed);
  EXPECT_FALSE(login(*tracker));
  EXPECT_FALSE(exists("auth.json"));
  EXPECT_EQ(file("queue.json"), queue);
  ASSERT_EQ(pushes(), 1u);
  EXPECT_FALSE(last_push().linked);
  EXPECT_EQ(last_push().queued, 1u);
  EXPECT_EQ(last_push().last_error, "This tracker was unlinked. Link your account again.");

  // A second 401, from a request that was already out: no second line, the rest once more.
  tracker->state.with([](TrackerState& s) { s.last_error.reset(); });
  // A file planted where auth.json was shows that a second handle_unlinked deletes it again and
  // restores the error text. The log still holds only the first line.
  quobe::test::write_file(temp_ / "auth.json", "left behind");
  // Returns true here although the login is already gone; the next test shows false for a token
  // other than the current login.
  EXPECT_TRUE(handle_unlinked(*tracker, anna.token));
  EXPECT_FALSE(exists("auth.json"));
  EXPECT_EQ(status_snapshot(*tracker).last_error, "This tracker was unlinked. Link your account again.");
  EXPECT_EQ(log_lines(), std::vector<std::string>{
                             "The website no longer accepts this tracker's login: unlinked. 1 job kept on this PC."});
  // Not linked: no request at all.
  EXPECT_EQ(refresh(tracker), MeRefresh(std::nullopt));
  EXPECT_EQ(service_.requests().size(), 1u);
}

// A 401 for a token other than the current login is ignored: the login, auth.json, status, pushes
// and log all stay as they were.
TEST_F(AccountTest, A401ForAnOlderLoginChangesNothing) {
  auto tracker = make();
  EXPECT_FALSE(handle_unlinked(*tracker, "tok-old"));
  EXPECT_EQ(login(*tracker), anna);
  EXPECT_EQ(load_auth(temp_.path()), anna);
  EXPECT_FALSE(status_snapshot(*tracker).last_error);
  EXPECT_EQ(pushes(), 0u);
  EXPECT_EQ(log_lines(), std::vector<std::string>{});
}

TEST_F(AccountTest, UnlinkClearsTheVerdictsAndKeepsTheRest) {
  // Run with and without a login: both clear the verdicts the same way, and only the linked round
  // writes a log line.
  for (const bool linked : {true, false}) {
    auto tracker = make(linked ? std::optional<Auth>(anna) : std::nullopt,
                        {job_upload("c1"), job_upload("c2"), job_upload("c3")});
    tracker->state.with([](TrackerState& s) {
      s.last_result = "Berlin to Praha: saved as verified";
      s.last_job_id = "j1";
      s.last_flag = FlagInfo{{"Too fast"}, "Wait", std::nullopt};
      s.last_rank_up = RankUp{"Hauler", std::nullopt};
      s.last_achievements = {{"a1", "Coast", "Reach the sea"}};
      s.unreachable = true;
      s.last_error = "Quobe had a server error (503). Will retry.";
      s.profile.driver_id = "d1";
    });
    // unlink_command answers JSON null. It clears the last result, job id, flag, rank-up,
    // achievements and unreachable. It keeps the last error, the queued count and the profile's
    // driver id.
    EXPECT_EQ(unlink_command(*tracker), nlohmann::json(nullptr));

    EXPECT_FALSE(exists("auth.json"));
    ASSERT_EQ(pushes(), 1u);
    const Status status = last_push();
    EXPECT_FALSE(status.linked);
    EXPECT_FALSE(status.last_result);
    EXPECT_FALSE(status.last_job_id);
    EXPECT_FALSE(status.last_flag);
    EXPECT_FALSE(status.last_rank_up);
    EXPECT_TRUE(status.last_achievements.empty());
    EXPECT_FALSE(status.unreachable);
    EXPECT_EQ(status.last_error, "Quobe had a server error (503). Will retry.");
    EXPECT_EQ(status.queued, 3u);
    EXPECT_EQ(tracker->state.with([](TrackerState& s) { return s.profile.driver_id; }), "d1");
    // The log line counts the three queued jobs that stay on disk.
    EXPECT_EQ(log_lines(), linked ? std::vector<std::string>{"Unlinked from Settings. 3 jobs kept on this PC."}
                                  : std::vector<std::string>{});
    std::filesystem::remove(log_->file());
    pushed_.with([](auto& all) { all.clear(); });
  }
}

TEST_F(AccountTest, GetSummaryAnswersTheReplyNullOrTheErrorText) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::optional<nlohmann::json> answer;  // none: an error
    std::string error;                     // its beginning
    bool unreachable;
    std::size_t pushes;                    // in total so far
  };
  // One tracker runs through every row, so the unreachable state and the push count carry from row
  // to row. A 503 sets unreachable and pushes once. A 500 or 422 that finds it already set pushes
  // nothing. A 200 clears it with a second push. An unreadable reply sets it again with a third.
  // The 401 adds the unlinking push and answers null.
  const Case cases[] = {
      {"a reply", ScriptedReply(200, R"({"driver":{"name":"Anna"},"jobs":[{"id":"j1"}]})"),
       parse(R"({"driver":{"name":"Anna"},"jobs":[{"id":"j1"}]})"), "", false, 0},
      {"an array", ScriptedReply(200, "[1,2]"), parse("[1,2]"), "", false, 0},
      {"a server error", ScriptedReply(503, ""), std::nullopt, "Quobe had a server error (503)", true, 1},
      {"still down", ScriptedReply(500, ""), std::nullopt, "Quobe had a server error (500)", true, 1},
      {"refused", ScriptedReply(422, "nope"), std::nullopt,
       "the server rejected the request (422 Unprocessable Entity: nope)", true, 1},
      {"back", ScriptedReply(200, "{}"), parse("{}"), "", false, 2},
      {"not JSON", ScriptedReply::garbage(), std::nullopt, "couldn't reach Quobe: ", true, 3},
      {"the token repeated back", ScriptedReply(403, "bad " + anna.token), std::nullopt,
       "the server rejected the request (403 Forbidden: bad [login hidden])", true, 3},
      {"unlinked", ScriptedReply(401, ""), nlohmann::json(nullptr), "", true, 4},
  };
  auto tracker = make();
  for (const auto& c : cases) {
    service_.push("GET", me_path, c.reply);
    auto answer = summary(tracker);
    if (c.answer) {
      ASSERT_TRUE(answer) << c.name << ": " << answer.error();
      EXPECT_EQ(*answer, *c.answer) << c.name;
    } else {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_THAT(answer.error(), StartsWith(c.error)) << c.name;
      // No error text may carry the login; the 403 row plants it in the body to check this.
      EXPECT_THAT(answer.error(), Not(HasSubstr(anna.token))) << c.name;
    }
    EXPECT_EQ(status_snapshot(*tracker).unreachable, c.unreachable) << c.name;
    EXPECT_EQ(pushes(), c.pushes) << c.name;
  }
  // Not linked now: null, and no request.
  const std::size_t sent = service_.requests().size();
  // JSON null, not an error: an unlinked tracker answers the page without asking the service.
  EXPECT_EQ(summary(tracker), nlohmann::json(nullptr));
  EXPECT_EQ(service_.requests().size(), sent);
}

}  // namespace
}  // namespace quobe::tracker::test
