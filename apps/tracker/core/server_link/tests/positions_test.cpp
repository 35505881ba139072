/*
 * Tests for sending a position report to the web service. It checks the report's compact JSON form
 * and how `post_position` behaves. It sends the report with the login and sets or clears the
 * unreachable flag from the reply status. A second post is dropped while one is in flight, and the
 * tracker's own spawn path reaches the scripted service.
 */
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link_fixture.hpp"
#include "quobe/tracker/positions.hpp"
#include "quobe/tracker/server_link.hpp"
#include "quobe/tracker/server_records_json.hpp"

namespace quobe::tracker::test {
namespace {

// Baseline report that each case starts from: a moving ETS2 truck with a job, a two-point trail
// and zero crossings.
PositionReport driving() {
  PositionReport r;
  r.game = telemetry::Game::ets2;
  r.x = 1000.5;
  r.z = -2000.25;
  r.speed_kmh = 72;
  r.at = "2026-03-01T08:05:09.250Z";
  r.job = JobCities{"Berlin", "Praha"};
  r.path = {{999.5, -1990, 1500}, {1000, -1995, 750}};
  r.crossings = 0;
  return r;
}

// Key order is fixed; `job` and `path` appear only when set or non-empty, while `server` is
// written as null when unset.
TEST(PositionWireForm, KeysInOrderAndOptionalOnesOnlyWhenThere) {
  struct Case {
    const char* name;
    std::function<void(PositionReport&)> change;
    std::string body;
  };
  const Case cases[] = {
      {"driving with a job and a trail", [](PositionReport&) {},
       R"({"game":"ets2","multiplayer":false,"server":null,"x":1000.5,"z":-2000.25,"speed_kmh":72.0,)"
       R"("at":"2026-03-01T08:05:09.250Z","job":{"source_city":"Berlin","destination_city":"Praha"},)"
       R"("path":[[999.5,-1990.0,1500],[1000.0,-1995.0,750]],"crossings":0})"},
      {"standing without a job or a trail",
       [](PositionReport& r) {
         // Assigning a fresh report drops every field not named, so x, z and speed serialize as
         // 0.0 and job and path vanish.
         r = PositionReport{.game = telemetry::Game::ats, .multiplayer = true, .at = "2026-03-01T08:05:09.250Z",
                            .crossings = 0};
       },
       R"({"game":"ats","multiplayer":true,"server":null,"x":0.0,"z":0.0,"speed_kmh":0.0,)"
       R"("at":"2026-03-01T08:05:09.250Z","crossings":0})"},
      {"ProMods and two crossings",
       [](PositionReport& r) {
         r.job.reset();
         r.path.clear();
         r.crossings = 2;
         r.promods = true;
       },
       R"({"game":"ets2","multiplayer":false,"server":null,"x":1000.5,"z":-2000.25,"speed_kmh":72.0,)"
       R"("at":"2026-03-01T08:05:09.250Z","crossings":2,"promods":true})"},
      {"a server, no crossings, an x that is not a number",
       [](PositionReport& r) {
         r.server = "Simulation 1";
         // JSON has no NaN, so this x is expected to come out as null.
         r.x = std::numeric_limits<double>::quiet_NaN();
         r.job.reset();
         r.path.clear();
         // Unlike a crossings of 0, which is written, a reset crossings leaves the key out
         // entirely.
         r.crossings.reset();
       },
       R"({"game":"ets2","multiplayer":false,"server":"Simulation 1","x":null,"z":-2000.25,)"
       R"("speed_kmh":72.0,"at":"2026-03-01T08:05:09.250Z"})"},
  };
  // A fresh `driving()` per case keeps one case's changes out of the next.
  for (const auto& c : cases) {
    PositionReport report = driving();
    c.change(report);
    EXPECT_EQ(json::serialize(report, json::Form::compact), c.body) << c.name;
  }
}

class PositionsTest : public LinkTest {
 protected:
  void post(const std::shared_ptr<Tracker>& tracker) { block_on(post_position(tracker, driving())); }
};

TEST_F(PositionsTest, PostsTheWireFormWithTheLogin) {
  auto tracker = make();
  // A 204 with an empty body counts as success; the flag stays reachable, so no status is pushed.
  service_.push("POST", position_path, ScriptedReply(204, ""));
  post(tracker);
  const auto sent = service_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, position_path);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + anna.token);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].body, json::serialize(driving(), json::Form::compact));
  EXPECT_EQ(pushes(), 0u);  // reachable before, reachable now
}

// Only a change of the flag is pushed; a refusal of the report changes nothing; a 401 unlinks,
// and with no login nothing more is sent.
TEST_F(PositionsTest, RepliesSetTheReachability) {
  // One queued job lets the unlink message count the jobs kept on this PC.
  auto tracker = make(anna, {job_upload("c1")});
  struct Step {
    int status;
    std::size_t pushes;
    bool unreachable;
  };
  // Trace: the first 200 pushes nothing; 503 sets unreachable (push 1); a second 503 changes
  // nothing; the 422 refusal leaves the flag as it is; 200 clears it (push 2); a repeated 200 is
  // silent; 401 unlinks (push 3).
  const Step steps[] = {
      {200, 0, false}, {503, 1, true}, {503, 1, true}, {422, 1, true},
      {200, 2, false}, {200, 2, false}, {401, 3, false},
  };
  for (const auto& step : steps) {
    service_.push("POST", position_path, ScriptedReply(step.status, "{}"));
    post(tracker);
    EXPECT_EQ(pushes(), step.pushes) << step.status;
    EXPECT_EQ(status_snapshot(*tracker).unreachable, step.unreachable) << step.status;
  }
  EXPECT_FALSE(status_snapshot(*tracker).linked);
  EXPECT_FALSE(exists("auth.json"));
  EXPECT_EQ(queued_ids(*tracker), std::vector<std::string>{"c1"});
  EXPECT_EQ(log_lines(), std::vector<std::string>{
                             "The website no longer accepts this tracker's login: unlinked. 1 job kept on this PC."});

  // With the login gone, this post sends nothing: the request count stays at the seven steps and
  // no push follows.
  post(tracker);
  EXPECT_EQ(service_.requests().size(), std::size(steps));
  EXPECT_EQ(pushes(), 3u);
}

TEST_F(PositionsTest, NoSecondPostWhileOneIsOnItsWay) {
  auto tracker = make();
  // The held reply keeps the first post open until `release_held`, so the second post overlaps it.
  service_.push("POST", position_path, ScriptedReply(200, "{}").held());
  std::future<void> first = start([tracker] { return post_position(tracker, driving()); });
  ASSERT_TRUE(service_.wait_for_held(1));

  post(tracker);  // dropped: returns at once
  EXPECT_EQ(service_.requests().size(), 1u);

  service_.release_held();
  first.get();
  // Once the first post has ended, the in-flight guard is released and the next post goes out.
  service_.push("POST", position_path, ScriptedReply(200, "{}"));
  post(tracker);
  EXPECT_EQ(service_.requests().size(), 2u);
}

TEST_F(PositionsTest, TheTrackingLoopsPostReachesTheService) {
  TrackerSetup s = setup();
  add_server_link(s.link);
  auto tracker = make_from(std::move(s));
  service_.push("POST", position_path, ScriptedReply(200, "{}"));
  // `spawn_position_post` returns without waiting, so the test waits for the request to arrive.
  tracker->spawn_position_post(driving());
  ASSERT_TRUE(service_.wait_for_requests(1));
  EXPECT_EQ(service_.requests()[0].path, position_path);
}

}  // namespace
}  // namespace quobe::tracker::test
