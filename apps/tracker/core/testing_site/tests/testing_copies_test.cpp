#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/telemetry/records_json.hpp"
#include "quobe/tracker/server_records_json.hpp"
#include "testing_fixture.hpp"

namespace quobe::tracker::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string down_problem = "Testing site: can't reach it (Quobe had a server error (503))";

PositionReport position() {
  PositionReport r;
  r.x = 1000.5;
  r.z = -2000.25;
  r.speed_kmh = 72;
  r.at = "2026-01-01T00:00:00.000Z";
  r.crossings = 0;
  return r;
}

class TestingCopiesTest : public TestingTest {};

// A finished job while copies are on: the copy waits in testing-queue.json (compact, queued_at
// then upload) and in the status, then goes to the testing site with the login; the web service
// hears nothing of it.
TEST_F(TestingCopiesTest, AQueuedCopyIsSavedShownAndSent) {
  auto tracker = make_tester();
  site_.push("POST", jobs_path, accepted("t1").held());
  std::future<void> done = start([tracker] { return queue_testing_copy(tracker, {job_upload("c1")}); });
  ASSERT_TRUE(site_.wait_for_held(1));

  EXPECT_EQ(file("testing-queue.json"),
            R"([{"queued_at":1767225600,"upload":)" +
                json::serialize(job_upload("c1"), json::Form::compact) + "}]");
  ASSERT_EQ(pushes(), 1u);
  ASSERT_TRUE(last_push().testing);
  EXPECT_EQ(last_push().testing->queued, 1u);
  EXPECT_FALSE(last_push().testing->last_sent_at);

  site_.release_held();
  done.get();
  const auto sent = site_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, jobs_path);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + anna.token);
  EXPECT_EQ(sent[0].body, json::serialize(job_upload("c1"), json::Form::compact));
  EXPECT_EQ(file("testing-queue.json"), "[]");
  ASSERT_EQ(pushes(), 2u);
  EXPECT_EQ(last_push().testing, (TestingInfo{true, 0, "2026-01-01T00:00:00Z", std::nullopt}));
  EXPECT_EQ(log_lines(), Lines{});
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(last_push().queued, 0u);
}

// With copies off, or no login, nothing is sent, and the copies already waiting stay however old;
// with copies off nothing is queued, saved or pushed either, and testing-queue.json keeps its bytes.
struct QuietCase {
  const char* name;
  std::optional<Auth> auth;
  Prefs prefs;
  Ids waiting_after_a_job;
};

class QuietTest : public TestingTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietTest, NothingIsSent) {
  const QuietCase& c = GetParam();
  quobe::test::write_file(temp_ / "testing-queue.json", "left as it was");
  auto tracker = make_tester({copy("old", 400000)}, c.auth, c.prefs);
  block_on(queue_testing_copy(tracker, {job_upload("c1")}));
  send(tracker);
  block_on(send_testing_position(tracker, position()));
  EXPECT_EQ(waiting_ids(*tracker), c.waiting_after_a_job);
  if (c.waiting_after_a_job.size() == 1) {
    EXPECT_EQ(file("testing-queue.json"), "left as it was");
    EXPECT_EQ(pushes(), 0u);
  }
  EXPECT_TRUE(site_.requests().empty());
  EXPECT_EQ(log_lines(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(
    TestingCopies, QuietTest,
    ::testing::Values(QuietCase{"copies_off", anna, Prefs{.tester = true, .testing_copy = false}, {"old"}},
                      QuietCase{"not_a_tester", anna, Prefs{}, {"old"}},
                      QuietCase{"no_login", std::nullopt, tester_prefs, {"old", "c1"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(TestingCopiesTest, TheTwentyFirstCopyDropsTheOldest) {
  std::vector<QueuedCopy> twenty;
  Ids kept;
  for (int i = 1; i <= 20; ++i) twenty.push_back(copy("c" + std::to_string(i)));
  for (int i = 2; i <= 21; ++i) kept.push_back("c" + std::to_string(i));
  auto tracker = make_tester(twenty);
  site_.set_reply("POST", jobs_path, ScriptedReply(503, ""));

  block_on(queue_testing_copy(tracker, {job_upload("c21")}));
  EXPECT_EQ(waiting_ids(*tracker), kept);
  EXPECT_EQ(saved_copy_ids(), kept);
  EXPECT_EQ(log_lines(),
            (Lines{"Testing site: 1 old job copy dropped, more than 20 were waiting", down_problem}));
  EXPECT_EQ(posted_ids(), Ids{"c2"});
}

// Copies wait 3 days (259200 s) counted from queued_at by the clock at the start of a run.
TEST_F(TestingCopiesTest, CopiesOlderThanThreeDaysAreDropped) {
  auto tracker = make_tester({copy("d", 259201), copy("e", 259200), copy("f", 259199), copy("g", 259202)});
  site_.set_reply("POST", jobs_path, accepted("t"));
  send(tracker);
  EXPECT_EQ(posted_ids(), (Ids{"e", "f"}));
  EXPECT_EQ(log_lines(), Lines{"Testing site: 2 job copy dropped after waiting 3 days"});
  EXPECT_EQ(file("testing-queue.json"), "[]");
}

// A copy the testing site refuses is dropped, its problem logged once however often it repeats,
// and the run goes on; the login and the web service's state stay as they were.
struct RefusalCase {
  const char* name;
  ScriptedReply refusal;
  std::string problem;
};

class RefusalTest : public TestingTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, RefusedCopiesAreDroppedAndTheProblemLoggedOnce) {
  const RefusalCase& c = GetParam();
  site_.push("POST", jobs_path, c.refusal);
  site_.push("POST", jobs_path, c.refusal);
  site_.push("POST", jobs_path, accepted("t3"));
  auto tracker = make_tester(copies({"a", "b", "c"}));
  send(tracker);
  EXPECT_EQ(posted_ids(), (Ids{"a", "b", "c"}));
  EXPECT_EQ(waiting_ids(*tracker), Ids{});
  EXPECT_EQ(file("testing-queue.json"), "[]");
  EXPECT_EQ(log_lines(), (Lines{"Testing site: " + c.problem, "Testing site: reachable again"}));
  const Status status = status_snapshot(*tracker);
  EXPECT_TRUE(status.linked);
  EXPECT_TRUE(exists("auth.json"));
  EXPECT_FALSE(status.unreachable);
  EXPECT_FALSE(status.last_error);
  EXPECT_EQ(pushes(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    TestingCopies, RefusalTest,
    ::testing::Values(
        RefusalCase{"unlinked", ScriptedReply(401, ""),
                    "it doesn't accept this tracker (the real site doesn't know its login)"},
        // A site that repeats the login back never brings it into the log or the status.
        RefusalCase{"rejected", ScriptedReply(422, "no such driver " + anna.token),
                    "it refused a copy, dropped: the server rejected the request (422 Unprocessable "
                    "Entity: no such driver [login hidden])"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// While the site is down each run tries only the first copy, the problem is logged once, and the
// copies keep their order; when it answers again, the recovery is logged and all go out.
TEST_F(TestingCopiesTest, ADownSiteStopsEachRunAtTheFirstCopy) {
  auto tracker = make_tester(copies({"a", "b"}));
  site_.set_reply("POST", jobs_path, ScriptedReply(503, ""));
  for (int run = 0; run < 3; ++run) send(tracker);
  EXPECT_EQ(posted_ids(), (Ids{"a", "a", "a"}));
  EXPECT_EQ(waiting_ids(*tracker), (Ids{"a", "b"}));
  EXPECT_EQ(log_lines(), Lines{down_problem});
  EXPECT_EQ(pushes(), 1u);
  EXPECT_EQ(testing_status(*tracker).problem, "can't reach it (Quobe had a server error (503))");

  site_.set_reply("POST", jobs_path, accepted("t"));
  send(tracker);
  EXPECT_EQ(posted_ids(), (Ids{"a", "a", "a", "a", "b"}));
  EXPECT_EQ(log_lines(), (Lines{down_problem, "Testing site: reachable again"}));
  EXPECT_EQ(testing_status(*tracker), (TestingInfo{true, 0, "2026-01-01T00:00:00Z", std::nullopt}));
  EXPECT_EQ(pushes(), 2u);
  EXPECT_FALSE(status_snapshot(*tracker).unreachable);
}

// A run started while another works returns at once; the working run also sends the copy queued
// meanwhile.
TEST_F(TestingCopiesTest, OneSendRunAtATime) {
  auto tracker = make_tester(copies({"a"}));
  site_.push("POST", jobs_path, accepted("t1").held());
  site_.set_reply("POST", jobs_path, accepted("t2"));
  std::future<void> first = start([tracker] { return send_testing_copies(tracker); });
  ASSERT_TRUE(site_.wait_for_held(1));

  block_on(queue_testing_copy(tracker, {job_upload("b")}));
  send(tracker);
  EXPECT_EQ(site_.requests().size(), 1u);

  site_.release_held();
  first.get();
  EXPECT_EQ(posted_ids(), (Ids{"a", "b"}));
  EXPECT_EQ(waiting_ids(*tracker), Ids{});
}

// A send run has ended by the time it pushes the status, so a run asked for at that moment (a job
// that has just finished, the switch turned on) goes ahead instead of being turned away.
TEST_F(TestingCopiesTest, ASendRunEndsBeforeItsStatusPush) {
  TrackerSetup s = setup(anna, {}, tester_prefs);
  s.testing_site = ApiTarget{site_.base(), client_};
  s.testing_queue = copies({"a"});
  auto self = std::make_shared<std::weak_ptr<Tracker>>();
  auto turned_away = std::make_shared<std::atomic<int>>(0);
  s.status_listener = [self, turned_away](Status) {
    auto tracker = self->lock();
    if (tracker && !tracker->testing.send_lock.try_lock()) ++*turned_away;
  };
  add_testing_copies(s.link);
  auto tracker = Tracker::create(std::move(s));
  *self = tracker;
  site_.set_reply("POST", jobs_path, accepted("t"));

  send(tracker);
  EXPECT_EQ(posted_ids(), Ids{"a"});
  EXPECT_EQ(turned_away->load(), 0);
}

// After a transient failure of a position copy, none is tried for 30 s; a refusal pauses nothing.
// The web service's own posts are not the testing site's business.
TEST_F(TestingCopiesTest, AFailedPositionCopyPausesPositionCopiesFor30s) {
  auto tracker = make_tester();
  site_.push("POST", position_path, ScriptedReply(503, ""));
  site_.push("POST", position_path, ScriptedReply(204, ""));
  site_.push("POST", position_path, ScriptedReply(401, ""));
  site_.set_reply("POST", position_path, ScriptedReply(204, ""));
  auto post = [&] { block_on(send_testing_position(tracker, position())); };
  auto posts = [&] { return site_.requests("POST", position_path).size(); };

  post();
  EXPECT_EQ(posts(), 1u);
  EXPECT_EQ(site_.requests()[0].body, json::serialize(position(), json::Form::compact));
  EXPECT_EQ(site_.requests()[0].header("Authorization"), "Bearer " + anna.token);
  EXPECT_EQ(pushes(), 1u);
  post();
  clock_->advance(29s);
  post();
  EXPECT_EQ(posts(), 1u);
  clock_->advance(1s);
  post();
  EXPECT_EQ(posts(), 2u);
  EXPECT_EQ(log_lines(), (Lines{down_problem, "Testing site: reachable again"}));
  EXPECT_EQ(testing_status(*tracker).last_sent_at, "2026-01-01T00:00:30Z");

  post();  // 401
  post();
  EXPECT_EQ(posts(), 4u);
  EXPECT_EQ(pushes(), 4u);  // the problem, its end, the 401's problem, its end
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_TRUE(status_snapshot(*tracker).linked);
}

// Copies turned off with copies waiting and a problem shown: the queue is emptied and saved as
// [], the problem cleared, the time of the last copy sent kept.
TEST_F(TestingCopiesTest, ClearingDropsTheCopiesAndTheProblem) {
  auto tracker = make_tester(copies({"a", "b", "c"}));
  const platform::WallTime sent_at = clock_->wall_now() - 1h;
  tracker->testing.state.with([&](TestingQueueState& s) {
    s.problem = "can't reach it (Quobe had a server error (503))";
    s.last_sent_at = sent_at;
  });
  tracker->clear_testing_copies();
  EXPECT_EQ(file("testing-queue.json"), "[]");
  EXPECT_EQ(testing_status(*tracker), (TestingInfo{true, 0, "2025-12-31T23:00:00Z", std::nullopt}));
  EXPECT_EQ(pushes(), 0u);
  EXPECT_EQ(log_lines(), Lines{});

  fs::remove(temp_ / "testing-queue.json");
  tracker->clear_testing_copies();  // nothing waiting: nothing written
  EXPECT_FALSE(exists("testing-queue.json"));
}

// The tracking loop's calls reach the testing site once the copies are installed.
TEST_F(TestingCopiesTest, TheTrackingLoopsCallsReachTheTestingSite) {
  auto tracker = make_tester();
  site_.set_reply("POST", jobs_path, accepted("t"));
  site_.set_reply("POST", position_path, ScriptedReply(204, ""));
  tracker->spawn_testing_copies({job_upload("c1")});
  tracker->spawn_testing_position(position());
  ASSERT_TRUE(site_.wait_for_requests(2));
  EXPECT_EQ(posted_ids(), Ids{"c1"});
  EXPECT_EQ(site_.requests("POST", position_path).size(), 1u);
}

// testing-queue.json cannot be written: the log says so at each change, and the copies wait in
// memory all the same.
TEST_F(TestingCopiesTest, AQueueThatCannotBeSavedIsLoggedAndKeptInMemory) {
  fs::create_directories(temp_ / "testing-queue.tmp" / "in-the-way");
  auto tracker = make_tester();
  site_.set_reply("POST", jobs_path, ScriptedReply(503, ""));
  block_on(queue_testing_copy(tracker, {job_upload("c1")}));
  block_on(queue_testing_copy(tracker, {job_upload("c2")}));

  EXPECT_EQ(waiting_ids(*tracker), (Ids{"c1", "c2"}));
  EXPECT_FALSE(exists("testing-queue.json"));
  const std::string failed = "Testing site: couldn't save its queue: " +
                             std::make_error_code(std::errc::is_a_directory).message();
  EXPECT_EQ(log_lines(), (Lines{failed, down_problem, failed}));
  EXPECT_EQ(testing_status(*tracker).queued, 2u);
}

// A tracker whose testing-queue.json could not be read at start.
std::shared_ptr<Tracker> with_unread_file(TrackerSetup s, const fs::path& file) {
  fs::create_symlink(file.filename(), file);  // a loop: every read fails
  s.testing_queue_unread = true;
  add_testing_copies(s.link);
  return Tracker::create(std::move(s));
}

// testing-queue.json could not be read at start: the copies queued meanwhile do not replace it
// while it still cannot be read, and once it can, its copies are kept ahead of the newer ones.
TEST_F(TestingCopiesTest, AFileThatCouldNotBeReadIsNotWrittenOver) {
  const fs::path file_path = temp_ / "testing-queue.json";
  TrackerSetup s = setup(anna, {}, tester_prefs);
  s.testing_site = ApiTarget{site_.base(), client_};
  auto tracker = with_unread_file(std::move(s), file_path);
  site_.set_reply("POST", jobs_path, ScriptedReply(503, ""));

  block_on(queue_testing_copy(tracker, {job_upload("new")}));
  EXPECT_TRUE(fs::is_symlink(file_path));
  EXPECT_EQ(log_lines().at(0),
            "Testing site: couldn't save its queue: testing-queue.json can't be read (Too many levels "
            "of symbolic links), so it is kept as it is");

  fs::remove(file_path);
  quobe::test::write_file(file_path, json::serialize(std::vector<QueuedCopy>{copy("old", 60), copy("new")},
                                                     json::Form::compact));
  block_on(queue_testing_copy(tracker, {job_upload("newer")}));
  EXPECT_EQ(saved_copy_ids(), (Ids{"old", "new", "newer"}));
  EXPECT_EQ(waiting_ids(*tracker), (Ids{"old", "new", "newer"}));
}

// Turning copies off drops every copy waiting, those of a file that could not be read included.
TEST_F(TestingCopiesTest, ClearingAlsoDropsAFileThatCouldNotBeRead) {
  const fs::path file_path = temp_ / "testing-queue.json";
  auto tracker = with_unread_file(setup(anna, {}, tester_prefs), file_path);
  tracker->clear_testing_copies();
  EXPECT_FALSE(fs::is_symlink(file_path));
  EXPECT_EQ(file("testing-queue.json"), "[]");
}

}  // namespace
}  // namespace quobe::tracker::test
