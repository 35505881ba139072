#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link_fixture.hpp"
#include "quobe/telemetry/records_json.hpp"
#include "quobe/test/fifo.hpp"
#include "quobe/tracker/account.hpp"
#include "quobe/tracker/grouped.hpp"
#include "quobe/tracker/server_link.hpp"
#include "quobe/tracker/server_records_json.hpp"
#include "quobe/tracker/uploads.hpp"

namespace quobe::tracker::test {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

class UploadsTest : public LinkTest {
 protected:
  // An upload run on the runtime; the future is ready once it has ended.
  std::future<void> start_run(std::shared_ptr<Tracker> tracker) {
    return start([tracker] { return upload_queue(tracker); });
  }

  static void run(const std::shared_ptr<Tracker>& tracker) { block_on(upload_queue(tracker)); }

  std::vector<std::string> posted_bodies() {
    std::vector<std::string> bodies;
    for (const auto& r : service_.requests("POST", jobs_path)) bodies.push_back(r.body);
    return bodies;
  }
};

TEST_F(UploadsTest, SendsTheQueueOneJobAtATimeOldestFirst) {
  telemetry::JobUpload reno = job_upload("c3", "Reno", "Elko");
  reno.multiplayer = true;
  reno.job.game = telemetry::Game::ats;
  reno.job.revenue.reset();  // the job's income stands in
  const std::vector<telemetry::JobUpload> queue = {job_upload("c1"), job_upload("c2", "Wien", "Linz"), reno};
  auto tracker = make(anna, queue);
  service_.push("POST", jobs_path, accepted("j1").held());
  service_.push("POST", jobs_path,
                accepted("j2", "flagged",
                         R"(,"flag":{"notes":["Too fast"],"next":"A reviewer looks at it"})")
                    .held());
  service_.push("POST", jobs_path,
                accepted("j3", "verified",
                         R"(,"rank_up":{"rank":"Hauler","previous":"Rookie"},)"
                         R"("achievements":[{"id":"a1","title":"Coast","description":"Reach the sea"}])")
                    .held());

  std::future<void> ended = start_run(tracker);
  for (std::size_t k = 1; k <= 3; ++k) {
    ASSERT_TRUE(service_.wait_for_requests(k));
    ASSERT_TRUE(service_.wait_for_held(1));
    // Only this job is on its way, and the ones before it are settled, in memory and on disk.
    EXPECT_EQ(service_.requests().size(), k);
    const std::vector<std::string> all = ids(queue);
    const std::vector<std::string> waiting(all.begin() + static_cast<long>(k - 1), all.end());
    EXPECT_EQ(queued_ids(*tracker), waiting);
    EXPECT_EQ(saved_ids(), waiting);
    EXPECT_EQ(notices().size(), k - 1);
    service_.release_held();
  }
  ended.get();

  std::vector<std::string> sent;
  for (const auto& u : queue) sent.push_back(json::serialize(u, json::Form::compact));
  EXPECT_EQ(posted_bodies(), sent);
  for (const auto& r : service_.requests()) EXPECT_EQ(r.header("Authorization"), "Bearer " + anna.token);

  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "Upload: Berlin to Praha: saved as verified",
                             "Upload: Wien to Linz: saved, waiting for review",
                             "Upload: Reno to Elko: saved as verified",
                         }));
  std::vector<std::string> popups;
  for (const auto& n : notices()) popups.push_back(json::serialize(n, json::Form::compact));
  EXPECT_EQ(popups, (std::vector<std::string>{
      R"({"status":"verified","job_id":"j1","from":"Berlin","to":"Praha",)"
      R"("facts":["352 km","€ 12 840","Singleplayer"],"rank":null,"flag":null,"achievements":[],)"
      R"("summary":"Berlin → Praha, verified"})",
      R"({"status":"flagged","job_id":"j2","from":"Wien","to":"Linz",)"
      R"("facts":["352 km","€ 12 840","Singleplayer"],"rank":null,)"
      R"("flag":{"notes":["Too fast"],"next":"A reviewer looks at it","fix":null},"achievements":[],)"
      R"("summary":"Wien → Linz, waiting for review"})",
      R"({"status":"verified","job_id":"j3","from":"Reno","to":"Elko",)"
      R"("facts":["352 km","$ 12 000","TruckersMP"],"rank":"Hauler","flag":null,)"
      R"("achievements":[{"id":"a1","title":"Coast","description":"Reach the sea"}],)"
      R"("summary":"Reno → Elko, new rank: Hauler"})",
  }));

  EXPECT_EQ(pushes(), 3u);
  const Status status = last_push();
  EXPECT_EQ(status.queued, 0u);
  EXPECT_EQ(status.last_result, "Reno to Elko: saved as verified");
  EXPECT_EQ(status.last_job_id, "j3");
  EXPECT_EQ(status.last_rank_up, (RankUp{"Hauler", "Rookie"}));
  EXPECT_FALSE(status.last_flag);  // the second job's flag belonged to that job
  EXPECT_EQ(status.last_achievements, (std::vector<Achievement>{{"a1", "Coast", "Reach the sea"}}));
  EXPECT_EQ(file("queue.json"), "[]");
}

TEST_F(UploadsTest, ARejectedJobMovesToRejectedJsonlAndTheRunGoesOn) {
  auto tracker = make(anna, {job_upload("c1"), job_upload("c2", "Wien", "Linz")});
  tracker->state.with([](TrackerState& s) { s.unreachable = true; });
  service_.push("POST", jobs_path, ScriptedReply(422, "route is empty"));
  service_.push("POST", jobs_path, accepted("j2"));
  run(tracker);

  const std::string reason = "the server rejected the request (422 Unprocessable Entity: route is empty)";
  EXPECT_EQ(file("rejected.jsonl"),
            R"({"reason":")" + reason + R"(","upload":{"client_job_id":"c1",)"
            R"("finished_at":"2026-03-01T08:00:00.250Z","job":{"cargo_damage":0.0,"driven_km":352.4,)"
            R"("events":[],"finished_at_ms":3601250,"fuel_used_l":101.5,"game":"ets2",)"
            R"("job":{"cargo":"Steel","cargo_mass_kg":18400.0,"destination_city":"Praha",)"
            R"("destination_company":"Kaarfor","income":12000,"kind":"cargo",)"
            R"("planned_distance_km":352.0,"source_city":"Berlin","source_company":"Posped"},)"
            R"("max_speed_kmh":90.0,"odometer_end_km":1352.4,"odometer_start_km":1000.0,)"
            R"("revenue":12840,"route":[[1.0,2.0],[3.0,4.0]],"started_at_ms":1000,)"
            R"("status":"delivered"},"multiplayer":false,"started_at":"2026-03-01T07:00:00.000Z"}})"
            "\n");
  EXPECT_EQ(service_.requests().size(), 2u);
  EXPECT_EQ(queued_ids(*tracker), std::vector<std::string>{});
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "Upload of Berlin to Praha rejected, not retried (kept in rejected.jsonl): " + reason,
                             "Upload: Wien to Linz: saved as verified",
                         }));
  ASSERT_EQ(pushes(), 2u);
  pushed_.with([&](auto& all) {
    EXPECT_EQ(all[0].last_error, "A job was rejected: " + reason);
    EXPECT_TRUE(all[0].unreachable);  // a refusal says nothing about the connection
    EXPECT_FALSE(all[1].last_error);  // the accepted job clears it
    EXPECT_FALSE(all[1].unreachable);
  });
}

TEST_F(UploadsTest, AnUnreachableServiceIsLoggedOncePerJobAndText) {
  service_.stop();
  auto tracker = make(anna, {job_upload("c1")});
  const std::string before = file("queue.json");
  run(tracker);
  tracker->state.with([](TrackerState& s) { s.last_error.reset(); });
  run(tracker);

  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], MatchesRegex("Upload of Berlin to Praha failed, will retry every 30 s: "
                                     "couldn't reach Quobe: .+\\. 1 job waiting\\."));
  ASSERT_EQ(pushes(), 2u);
  const Status status = last_push();
  ASSERT_TRUE(status.last_error);
  EXPECT_THAT(*status.last_error, MatchesRegex("couldn't reach Quobe: .+\\. Will retry\\."));
  EXPECT_TRUE(status.unreachable);
  EXPECT_EQ(status.queued, 1u);
  EXPECT_EQ(file("queue.json"), before);
}

TEST_F(UploadsTest, ANewFailureTextIsLoggedAgain) {
  auto tracker = make(anna, {job_upload("c1"), job_upload("c2")});
  service_.push("POST", jobs_path, ScriptedReply(503, ""));
  service_.push("POST", jobs_path, ScriptedReply(503, ""));
  service_.push("POST", jobs_path, ScriptedReply(502, ""));
  for (int i = 0; i < 3; ++i) run(tracker);
  EXPECT_EQ(service_.requests().size(), 3u);  // each run ends at the first failure
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "Upload of Berlin to Praha failed, will retry every 30 s: "
                             "Quobe had a server error (503). 2 jobs waiting.",
                             "Upload of Berlin to Praha failed, will retry every 30 s: "
                             "Quobe had a server error (502). 2 jobs waiting.",
                         }));
  EXPECT_EQ(last_push().last_error, "Quobe had a server error (502). Will retry.");
}

TEST_F(UploadsTest, A401UnlinksAndKeepsTheQueue) {
  auto tracker = make(anna, {job_upload("c1"), job_upload("c2")});
  const std::string before = file("queue.json");
  service_.push("POST", jobs_path, ScriptedReply(401, ""));
  run(tracker);
  run(tracker);  // no login: nothing is sent

  EXPECT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(queued_ids(*tracker), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(file("queue.json"), before);
  EXPECT_FALSE(exists("auth.json"));
  EXPECT_FALSE(exists("rejected.jsonl"));
  EXPECT_EQ(log_lines(), std::vector<std::string>{
                             "The website no longer accepts this tracker's login: unlinked. 2 jobs kept on this PC."});
  ASSERT_EQ(pushes(), 1u);
  EXPECT_FALSE(last_push().linked);
  EXPECT_EQ(last_push().last_error, "This tracker was unlinked. Link your account again.");
}

// A 401 that answers a login replaced while the request was out says nothing about the new one.
TEST_F(UploadsTest, ALate401KeepsALoginApprovedMeanwhileAndTheRunGoesOnWithIt) {
  auto tracker = make(anna, {job_upload("c1")});
  service_.push("POST", jobs_path, ScriptedReply(401, "").held());
  service_.push("POST", jobs_path, accepted("j1"));
  std::future<void> ended = start_run(tracker);
  ASSERT_TRUE(service_.wait_for_held(1));
  const Auth bob{"tok-new-bob", "Bob"};
  tracker->state.with([&](TrackerState& s) {  // as the approval of a link attempt does
    s.auth = bob;
    ASSERT_TRUE(save_auth(temp_.path(), s.auth));
  });
  service_.release_held();
  ended.get();

  EXPECT_EQ(tracker->state.with([](TrackerState& s) { return s.auth; }), bob);
  EXPECT_EQ(load_auth(temp_.path()), bob);
  const auto sent = service_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer tok-new-bob");
  EXPECT_EQ(log_lines(), std::vector<std::string>{"Upload: Berlin to Praha: saved as verified"});
  EXPECT_FALSE(last_push().last_error);
}

TEST_F(UploadsTest, RetryDuringARunAnswersAtOnceWithoutASecondPost) {
  auto tracker = make(anna, {job_upload("c1")});
  service_.push("POST", jobs_path, accepted("j1").held());
  std::future<void> ended = start_run(tracker);
  ASSERT_TRUE(service_.wait_for_held(1));

  EXPECT_EQ(block_on(retry_uploads(tracker)), nlohmann::json(nullptr));
  EXPECT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(queued_ids(*tracker), std::vector<std::string>{"c1"});  // the first run's post is still out

  service_.release_held();
  ended.get();
  EXPECT_EQ(service_.requests().size(), 1u);
  EXPECT_EQ(queued_ids(*tracker), std::vector<std::string>{});
  // Once the run is over, a retry runs again (and finds nothing to send).
  EXPECT_EQ(block_on(retry_uploads(tracker)), nlohmann::json(nullptr));
  EXPECT_EQ(service_.requests().size(), 1u);
}

// rejected.jsonl cannot take a refused job: the job stays queued (and in queue.json), the status
// names the file, and the jobs behind it still go out. The next run sends it again; once the file
// can be written, the refusal is kept there and the job leaves the queue.
TEST_F(UploadsTest, ARefusedJobThatCannotBeKeptStaysQueuedWhileTheJobsBehindItGoOut) {
  const std::filesystem::path rejected = temp_ / "rejected.jsonl";
  std::filesystem::create_directory(rejected);  // cannot be appended to
  auto tracker = make(anna, {job_upload("c1"), job_upload("c2", "Wien", "Linz"), job_upload("c3", "Graz", "Linz")});
  service_.push("POST", jobs_path, ScriptedReply(422, "route is empty"));
  service_.push("POST", jobs_path, accepted("j2"));
  service_.push("POST", jobs_path, accepted("j3"));
  run(tracker);

  EXPECT_EQ(service_.requests().size(), 3u);
  EXPECT_EQ(queued_ids(*tracker), std::vector<std::string>{"c1"});
  EXPECT_EQ(saved_ids(), std::vector<std::string>{"c1"});
  const std::string refusal = "the server rejected the request (422 Unprocessable Entity: route is empty)";
  const std::string held = refusal + ". It stays queued because " + rejected.string() + " couldn't be written (";
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("Upload of Berlin to Praha rejected: " + held));
  EXPECT_THAT(lines[0], ::testing::EndsWith("); Quobe tries again at the next upload."));
  EXPECT_EQ(lines[2], "Upload: Graz to Linz: saved as verified");
  // The jobs accepted after it do not wipe out what the status says about it.
  const Status status = last_push();
  ASSERT_TRUE(status.last_error);
  EXPECT_THAT(*status.last_error, ::testing::StartsWith("A job was rejected: " + held));
  EXPECT_EQ(status.last_result, "Graz to Linz: saved as verified");
  EXPECT_EQ(status.queued, 1u);
  EXPECT_FALSE(status.unreachable);

  // The next run: refused again, the same failure is not logged again.
  service_.push("POST", jobs_path, ScriptedReply(422, "route is empty"));
  run(tracker);
  EXPECT_EQ(service_.requests().size(), 4u);
  EXPECT_EQ(log_lines().size(), 3u);
  EXPECT_EQ(queued_ids(*tracker), std::vector<std::string>{"c1"});

  std::filesystem::remove(rejected);
  service_.push("POST", jobs_path, ScriptedReply(422, "route is empty"));
  run(tracker);
  EXPECT_THAT(file("rejected.jsonl"), HasSubstr(R"("client_job_id":"c1")"));
  EXPECT_EQ(queued_ids(*tracker), std::vector<std::string>{});
  EXPECT_EQ(saved_ids(), std::vector<std::string>{});
  EXPECT_EQ(last_push().last_error, "A job was rejected: " + refusal);
}

// A FIFO in place of rejected.jsonl is refused at once, as any file that cannot be written: the
// run neither waits on it for ever nor loses the refused job, and the jobs behind it go out.
TEST_F(UploadsTest, AFifoInPlaceOfTheRejectedJobsHoldsUpNoRun) {
  const std::filesystem::path rejected = temp_ / "rejected.jsonl";
  ASSERT_TRUE(quobe::test::make_fifo(rejected));
  auto tracker = make(anna, {job_upload("c1"), job_upload("c2", "Wien", "Linz")});
  service_.push("POST", jobs_path, ScriptedReply(422, "route is empty"));
  service_.push("POST", jobs_path, accepted("j2"));
  ASSERT_TRUE(quobe::test::returns_in_time([&] { run(tracker); }, {rejected})) << "the run waited on a FIFO";
  EXPECT_EQ(queued_ids(*tracker), std::vector<std::string>{"c1"});
  EXPECT_THAT(log_lines().at(0), HasSubstr(rejected.string() + " couldn't be written (it is not a regular file)"));
}

// The player unlinks, or links another login, while a job is on its way, and the service then
// accepts it: the job leaves the queue, but the old login's verdict does not come back into the
// status, and no popup announces it.
TEST_F(UploadsTest, AnAcceptanceForALoginDroppedMeanwhileShowsNoVerdict) {
  const Auth bob{"tok-new-bob", "Bob"};
  for (const bool relinked : {false, true}) {
    auto tracker = make(anna, {job_upload("c1")});
    service_.push("POST", jobs_path,
                  accepted("j1", "verified", R"(,"rank_up":{"rank":"Hauler","previous":"Rookie"})").held());
    std::future<void> ended = start_run(tracker);
    ASSERT_TRUE(service_.wait_for_held(1));
    unlink_command(*tracker);
    if (relinked) tracker->state.with([&](TrackerState& s) { s.auth = bob; });
    service_.release_held();
    ended.get();

    const Status status = status_snapshot(*tracker);
    EXPECT_FALSE(status.last_result) << relinked;
    EXPECT_FALSE(status.last_job_id) << relinked;
    EXPECT_FALSE(status.last_rank_up) << relinked;
    EXPECT_EQ(status.queued, 0u) << relinked;
    EXPECT_EQ(saved_ids(), std::vector<std::string>{}) << relinked;
    EXPECT_TRUE(notices().empty()) << relinked;
    EXPECT_EQ(log_lines().back(), "Upload: Berlin to Praha: saved as verified") << relinked;
    std::filesystem::remove(log_->file());
  }
}

// An append cut short earlier (a full disk, a crash) left the start of a line at the end of
// rejected.jsonl: the next rejected job still gets a whole line of its own.
TEST_F(UploadsTest, ARejectedJobIsNotGluedOntoALineCutShort) {
  const std::string cut = R"({"reason":"the server rejected the request (422 Unproc)";
  quobe::test::write_file(temp_ / "rejected.jsonl", cut);
  auto tracker = make(anna, {job_upload("c1")});
  service_.push("POST", jobs_path, ScriptedReply(422, "route is empty"));
  run(tracker);

  const std::string text = file("rejected.jsonl");
  ASSERT_TRUE(text.starts_with(cut + "\n")) << text;
  const std::string kept = text.substr(cut.size() + 1);
  ASSERT_TRUE(kept.ends_with("\n")) << kept;
  const auto line = nlohmann::json::parse(kept.substr(0, kept.size() - 1), nullptr, false);
  ASSERT_FALSE(line.is_discarded()) << kept;
  EXPECT_EQ(line["upload"]["client_job_id"], "c1");
  EXPECT_EQ(queued_ids(*tracker), std::vector<std::string>{});
}

// queue.json cannot be rewritten after the answers: the queue in memory is right all the same, the
// run goes on, and the failure is neither logged nor shown.
TEST_F(UploadsTest, AQueueJsonThatCannotBeRewrittenStaysBehindTheMemory) {
  auto tracker = make(anna, {job_upload("c1"), job_upload("c2", "Wien", "Linz")});
  const std::string before = file("queue.json");
  std::filesystem::create_directories(temp_ / "queue.tmp" / "in-the-way");
  service_.push("POST", jobs_path, ScriptedReply(422, "route is empty"));
  service_.push("POST", jobs_path, accepted("j2"));
  run(tracker);

  EXPECT_EQ(service_.requests().size(), 2u);
  EXPECT_EQ(queued_ids(*tracker), std::vector<std::string>{});
  EXPECT_EQ(file("queue.json"), before);
  EXPECT_THAT(file("rejected.jsonl"), HasSubstr(R"("client_job_id":"c1")"));
  ASSERT_EQ(log_lines().size(), 2u);
  EXPECT_EQ(log_lines()[1], "Upload: Wien to Linz: saved as verified");
  EXPECT_FALSE(last_push().last_error);
  EXPECT_EQ(last_push().queued, 0u);
}

// answered.txt cannot take the answer of the job just sent (here it is a folder; a full disk or a
// read-only file system fail the same way): the run posts nothing more, says so once in the log
// and in the status as long as it lasts, and every later run tries that answer again before it
// posts. Once it is kept, the run goes on by itself and the status clears. Whether queue.json
// could still be saved decides only what a restart meanwhile would send again: that job at most.
TEST_F(UploadsTest, AnAnswerThatCannotBeKeptHoldsThePostsBackUntilOneCanBe) {
  struct Case {
    const char* name;
    ScriptedReply first;
    bool queue_saved;  // queue.json can still be written
    std::string first_line;
    bool link = false;  // answered.txt is a symbolic link rather than a folder
  };
  const std::string refusal = "the server rejected the request (422 Unprocessable Entity: route is empty)";
  const Case cases[] = {
      {"accepted", accepted("j1"), true, "Upload: Berlin to Praha: saved as verified"},
      {"accepted, queue.json unwritable too", accepted("j1"), false,
       "Upload: Berlin to Praha: saved as verified"},
      {"rejected", ScriptedReply(422, "route is empty"), true,
       "Upload of Berlin to Praha rejected, not retried (kept in rejected.jsonl): " + refusal},
      {"accepted, answered.txt a link", accepted("j1"), true, "Upload: Berlin to Praha: saved as verified",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither is a matter of room or rights: the log and the status name the file in the way.
    const std::string waiting = "Couldn't keep the server's answers: " + (temp_ / "answered.txt").string() +
                                " can't be written (" +
                                (c.link ? std::string("the file is a symbolic link")
                                        : std::make_error_code(std::errc::is_a_directory).message()) +
                                "); uploads wait until it is moved away, as Quobe does at its next start";
    std::filesystem::remove_all(temp_.path());
    if (c.link) {
      std::filesystem::create_directories(temp_.path());
      std::filesystem::create_symlink(temp_ / "elsewhere.txt", temp_ / "answered.txt");
    } else {
      std::filesystem::create_directories(temp_ / "answered.txt");
    }
    auto tracker = make(anna, {job_upload("c1"), job_upload("c2", "Wien", "Linz"), job_upload("c3", "Graz", "Linz")});
    if (!c.queue_saved) std::filesystem::create_directories(temp_ / "queue.tmp");
    service_.push("POST", jobs_path, c.first);
    service_.push("POST", jobs_path, accepted("j2"));
    service_.push("POST", jobs_path, accepted("j3"));
    const std::size_t posted_before = service_.requests().size();
    const auto posted = [&] { return service_.requests().size() - posted_before; };
    run(tracker);

    EXPECT_EQ(posted(), 1u);
    EXPECT_EQ(queued_ids(*tracker), (std::vector<std::string>{"c2", "c3"}));
    EXPECT_EQ(saved_ids(), (c.queue_saved ? std::vector<std::string>{"c2", "c3"}
                                          : std::vector<std::string>{"c1", "c2", "c3"}));
    EXPECT_EQ(log_lines(), (std::vector<std::string>{c.first_line, waiting}));
    EXPECT_EQ(last_push().last_error, waiting);

    // Still no room: nothing posted, nothing logged again, the status still says why.
    run(tracker);
    run(tracker);
    EXPECT_EQ(posted(), 1u);
    EXPECT_EQ(log_lines().size(), 2u);
    EXPECT_EQ(status_snapshot(*tracker).last_error, waiting);

    std::filesystem::remove(temp_ / "answered.txt");
    std::filesystem::remove(temp_ / "queue.tmp");
    run(tracker);
    EXPECT_FALSE(exists("elsewhere.txt")) << "nothing written through the link";
    EXPECT_EQ(posted(), 3u);
    EXPECT_EQ(queued_ids(*tracker), std::vector<std::string>{});
    EXPECT_EQ(saved_ids(), std::vector<std::string>{});
    EXPECT_FALSE(last_push().last_error);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{c.first_line, waiting,
                                                     "The server's answers can be kept again; uploads go on",
                                                     "Upload: Wien to Linz: saved as verified",
                                                     "Upload: Graz to Linz: saved as verified"}));
    // Every answer leaves answered.txt once queue.json holds none of their jobs, the one that
    // came late too.
    EXPECT_FALSE(exists("answered.txt"));
  }
}

// A job that no file could take (the data folder full) goes out even while the jobs on disk wait
// because the server's answers cannot be kept: its answer needs no keeping, and the web service is
// the only place left for it. Whether the service takes it or refuses it, the status keeps saying
// why the others wait (the log and rejected.jsonl have the refusal).
struct UnfiledVerdict {
  const char* name;
  ScriptedReply reply;  // to the job in no file
  std::string line;     // what the log says of it
  bool refused;
  friend void PrintTo(const UnfiledVerdict& v, std::ostream* os) { *os << v.name; }
};

class AJobInNoFile : public UploadsTest, public ::testing::WithParamInterface<UnfiledVerdict> {};

TEST_P(AJobInNoFile, GoesOutWhileTheJobsOnDiskWaitForTheirAnswers) {
  const UnfiledVerdict& c = GetParam();
  auto tracker = make(anna, {job_upload("c1"), job_upload("c2", "Wien", "Linz")});
  std::filesystem::create_directories(temp_ / "answered.txt");
  service_.set_reply("POST", jobs_path, accepted("j"));
  run(tracker);
  ASSERT_EQ(queued_ids(*tracker), std::vector<std::string>{"c2"}) << "c1's answer could not be kept";
  const std::string waiting = last_push().last_error.value_or("");
  ASSERT_THAT(waiting, HasSubstr("Couldn't keep the server's answers: "));

  // The data folder full for the job files, once c1 has left queue.json.
  ASSERT_EQ(saved_ids(), std::vector<std::string>{"c2"});
  for (const char* tmp : {"queue.tmp", "finished-jobs.tmp"}) {
    std::filesystem::create_directories(temp_ / tmp / "in-the-way");
  }
  const QueuedJob done = std::make_shared<const telemetry::JobUpload>(job_upload("done", "Graz", "Linz"));
  tracker->state.with([&](TrackerState& s) {
    s.queue.push_back(done);
    tracker->job_files().job_finished(done);
  });
  settle_files();
  ASSERT_EQ(tracker->job_files().filed("done"), JobFileWriter::Filed::unfiled);
  service_.set_reply("POST", jobs_path, c.reply);
  run(tracker);

  std::vector<std::string> posted;
  for (const std::string& body : posted_bodies()) {
    const auto upload = json::parse<telemetry::JobUpload>(body);
    posted.push_back(upload ? upload->client_job_id : "<unreadable>");
  }
  EXPECT_EQ(posted, (std::vector<std::string>{"c1", "done"})) << "c2 waits for the answers";
  EXPECT_EQ(queued_ids(*tracker), std::vector<std::string>{"c2"});
  EXPECT_EQ(saved_ids(), std::vector<std::string>{"c2"}) << "queue.json never held it";
  EXPECT_EQ(last_push().last_error, waiting);
  EXPECT_EQ(last_push().last_result,
            c.refused ? "Berlin to Praha: saved as verified" : "Graz to Linz: saved as verified");
  EXPECT_EQ(exists("rejected.jsonl"), c.refused);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"Upload: Berlin to Praha: saved as verified", waiting,
                                                   "Couldn't save the job queue: Is a directory", c.line}));
  EXPECT_TRUE(tracker->job_files().finish().empty()) << "nothing left for the end to lose";
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, AJobInNoFile,
    ::testing::Values(
        UnfiledVerdict{"Taken", accepted("j"), "Upload: Graz to Linz: saved as verified", false},
        UnfiledVerdict{"Refused", ScriptedReply(422, "route is empty"),
                       "Upload of Graz to Linz rejected, not retried (kept in rejected.jsonl): the server "
                       "rejected the request (422 Unprocessable Entity: route is empty)",
                       true}),
    [](const ::testing::TestParamInfo<UnfiledVerdict>& p) { return std::string(p.param.name); });

// The popup of an accepted job comes after the status push that holds its verdict, never before.
TEST_F(UploadsTest, EachPopupFollowsTheStatusPushOfItsJob) {
  auto tracker = make(anna, {job_upload("c1"), job_upload("c2", "Wien", "Linz")});
  service_.push("POST", jobs_path, accepted("j1"));
  service_.push("POST", jobs_path, accepted("j2"));
  run(tracker);
  EXPECT_EQ(heard(), (std::vector<std::string>{"status j1", "popup j1", "status j2", "popup j2"}));
}

TEST_F(UploadsTest, OneAcceptanceRemovesEveryEntryWithItsId) {
  auto tracker = make(anna, {job_upload("same"), job_upload("same", "Wien", "Linz"), job_upload("c3")});
  service_.set_reply("POST", jobs_path, accepted("j"));
  run(tracker);
  EXPECT_EQ(service_.requests().size(), 2u);
  EXPECT_EQ(saved_ids(), std::vector<std::string>{});
}

TEST_F(UploadsTest, NothingHappensWithoutALoginOrAQueue) {
  for (auto tracker : {make(std::nullopt, {job_upload("c1")}), make(anna, {})}) {
    run(tracker);
  }
  EXPECT_EQ(service_.requests().size(), 0u);
  EXPECT_EQ(pushes(), 0u);
  EXPECT_EQ(log_lines(), std::vector<std::string>{});
}

// A service that repeats the login back in a refusal must not carry it into the log, the status
// or rejected.jsonl.
TEST_F(UploadsTest, TheLoginNeverShowsInWhatTheRunWrites) {
  auto tracker = make(anna, {job_upload("c1"), job_upload("c2")});
  service_.push("POST", jobs_path, ScriptedReply(422, "bad token " + anna.token));
  service_.push("POST", jobs_path, ScriptedReply(400, anna.token).typed("text/plain"));
  run(tracker);
  EXPECT_THAT(file("rejected.jsonl"), Not(HasSubstr(anna.token)));
  EXPECT_THAT(file("rejected.jsonl"), HasSubstr("bad token [login hidden]"));
  EXPECT_THAT(file("tracker.log"), Not(HasSubstr(anna.token)));
  pushed_.with([&](auto& all) {
    for (const Status& s : all) EXPECT_THAT(s.last_error.value_or(""), Not(HasSubstr(anna.token)));
  });
}

// Whether a text that is shown still holds the login, however the reply broke it: what is left
// once tags, white space and escaped line feeds are taken out.
bool shows_login(const std::string& shown) {
  static const std::regex breaks(R"(<[^>]*>|\s|\\n)");
  return std::regex_replace(shown, breaks, "").find(anna.token) != std::string::npos;
}

// A verdict that carries the login, whole or broken anywhere, in any of its texts: the login shows
// nowhere the verdict goes (the log, the status, the popup), and the marker stands where it was.
TEST_F(UploadsTest, TheLoginShowsInNoTextOfAVerdict) {
  // Each text of a verdict, with @ where the login goes.
  const std::vector<std::string> verdicts = {
      R"({"id":"@","status":"verified","flag_reasons":[]})",
      R"({"id":"j","status":"@","flag_reasons":[]})",
      R"({"id":"j","status":"flagged","flag_reasons":["speed","@"]})",
      R"({"id":"j","status":"verified","flag_reasons":[],"rank_up":{"rank":"@","previous":"Rookie"}})",
      R"({"id":"j","status":"verified","flag_reasons":[],"rank_up":{"rank":"Hauler","previous":"@"}})",
      R"({"id":"j","status":"flagged","flag_reasons":[],"flag":{"notes":["@"],"next":"n"}})",
      R"({"id":"j","status":"flagged","flag_reasons":[],"flag":{"notes":[],"next":"@"}})",
      R"({"id":"j","status":"flagged","flag_reasons":[],"flag":{"notes":[],"next":"n","fix":"@"}})",
      R"({"id":"j","status":"verified","flag_reasons":[],"achievements":[{"id":"@","title":"t","description":"d"}]})",
      R"({"id":"j","status":"verified","flag_reasons":[],"achievements":[{"id":"a","title":"@","description":"d"}]})",
      R"({"id":"j","status":"verified","flag_reasons":[],"achievements":[{"id":"a","title":"t","description":"@"}]})",
  };
  const std::string& login = anna.token;
  const std::vector<std::string> echoes = {
      "Driver " + login + " did well",
      login.substr(0, 2) + "\\n" + login.substr(2),
      login.substr(0, 9) + "\\u003cwbr\\u003e" + login.substr(9),
      "<b>" + login.substr(0, 14) + "</b><i>" + login.substr(14) + "</i>",
  };
  std::vector<telemetry::JobUpload> queue;
  for (std::size_t n = 0; n < verdicts.size() * echoes.size(); ++n) queue.push_back(job_upload("c" + std::to_string(n)));
  auto tracker = make(anna, queue);
  for (const std::string& verdict : verdicts) {
    for (const std::string& echo : echoes) {
      std::string reply = verdict;
      reply.replace(reply.find('@'), 1, echo);
      service_.push("POST", jobs_path, ScriptedReply(201, reply));
    }
  }
  run(tracker);
  ASSERT_EQ(service_.requests().size(), queue.size());
  ASSERT_EQ(notices().size(), queue.size());

  std::vector<std::string> shown = {file("tracker.log")};
  pushed_.with([&](auto& all) {
    for (const Status& s : all) {
      shown.push_back(s.last_result.value_or("") + " " + s.last_job_id.value_or("") + " " +
                      json::serialize(s.last_flag, json::Form::compact) + " " +
                      json::serialize(s.last_rank_up, json::Form::compact) + " " +
                      json::serialize(s.last_achievements, json::Form::compact));
    }
  });
  for (const PopupNotice& n : notices()) shown.push_back(json::serialize(n, json::Form::compact));
  ASSERT_EQ(shown.size(), 1 + 2 * queue.size());
  for (std::size_t k = 0; k < shown.size(); ++k) {
    EXPECT_FALSE(shows_login(shown[k])) << shown[k];
    // The log and every push carry the marker where the login stood (a popup shows fewer texts).
    if (k <= queue.size()) {
      EXPECT_THAT(shown[k], HasSubstr("[login hidden]")) << shown[k];
    }
  }
}

TEST_F(UploadsTest, TheTrackingLoopsRunReachesTheUploadRun) {
  TrackerSetup s = setup(anna, {job_upload("c1")});
  add_server_link(s.link);
  auto tracker = make_from(std::move(s));
  service_.push("POST", jobs_path, accepted("j1"));
  tracker->spawn_upload_run();
  ASSERT_TRUE(service_.wait_for_requests(1));
}

// What the result line and the popup say about each kind of verdict.
TEST(UploadVerdicts, ResultTextAndPopup) {
  struct Case {
    const char* name;
    JobAccepted verdict;
    bool miles = false;
    std::function<void(telemetry::JobUpload&)> change = {};
    std::string result;
    std::vector<std::string> facts;
    std::string summary;
  };
  const FlagInfo flag{{"Too fast"}, "A reviewer looks at it", std::nullopt};
  const Case cases[] = {
      {"verified", {"j", "verified", {}, {}, {}, {}}, false, {},
       "Berlin to Praha: saved as verified", {"352 km", "€ 12 840", "Singleplayer"},
       "Berlin → Praha, verified"},
      {"flagged with a flag", {"j", "flagged", {"speed"}, {}, flag, {}}, false, {},
       "Berlin to Praha: saved, waiting for review", {"352 km", "€ 12 840", "Singleplayer"},
       "Berlin → Praha, waiting for review"},
      {"flagged without a flag", {"j", "flagged", {"speed", "route"}, {}, {}, {}}, false, {},
       "Berlin to Praha: saved, flagged for review (speed, route)",
       {"352 km", "€ 12 840", "Singleplayer"}, "Berlin → Praha, waiting for review"},
      {"flagged, no reasons", {"j", "flagged", {}, {}, {}, {}}, false, {},
       "Berlin to Praha: saved, flagged for review ()", {"352 km", "€ 12 840", "Singleplayer"},
       "Berlin → Praha, waiting for review"},
      {"flagged with a rank change", {"j", "flagged", {}, RankUp{"Hauler", {}}, flag, {}}, false, {},
       "Berlin to Praha: saved, waiting for review", {"352 km", "€ 12 840", "Singleplayer"},
       "Berlin → Praha, new rank: Hauler"},
      {"cancelled", {"j", "cancelled", {}, {}, {}, {}}, false,
       [](telemetry::JobUpload& u) { u.multiplayer = true; },
       "Berlin to Praha: saved as cancelled", {"352 km", "TruckersMP"}, "Berlin → Praha, cancelled"},
      {"miles", {"j", "verified", {}, {}, {}, {}}, true,
       [](telemetry::JobUpload& u) { u.job.driven_km = 1609.344; },
       "Berlin to Praha: saved as verified", {"1 000 mi", "€ 12 840", "Singleplayer"},
       "Berlin → Praha, verified"},
      {"kilometres", {"j", "verified", {}, {}, {}, {}}, false,
       [](telemetry::JobUpload& u) { u.job.driven_km = 12345.6; },
       "Berlin to Praha: saved as verified", {"12 346 km", "€ 12 840", "Singleplayer"},
       "Berlin → Praha, verified"},
      {"distance not a number", {"j", "verified", {}, {}, {}, {}}, true,
       [](telemetry::JobUpload& u) { u.job.driven_km = std::numeric_limits<double>::quiet_NaN(); },
       "Berlin to Praha: saved as verified", {"0 mi", "€ 12 840", "Singleplayer"},
       "Berlin → Praha, verified"},
      {"dollars from the revenue", {"j", "verified", {}, {}, {}, {}}, false,
       [](telemetry::JobUpload& u) {
         u.job.game = telemetry::Game::ats;
         u.job.revenue = 45210;
       },
       "Berlin to Praha: saved as verified", {"352 km", "$ 45 210", "Singleplayer"},
       "Berlin → Praha, verified"},
      {"euros from the income", {"j", "verified", {}, {}, {}, {}}, false,
       [](telemetry::JobUpload& u) {
         u.job.revenue.reset();
         u.job.job.income = 800;
       },
       "Berlin to Praha: saved as verified", {"352 km", "€ 800", "Singleplayer"},
       "Berlin → Praha, verified"},
      {"a car job", {"j", "verified", {}, {}, {}, {}}, false,
       [](telemetry::JobUpload& u) { u.job.job.kind = telemetry::JobKind::car; },
       "Berlin to Praha by car: saved as verified", {"352 km", "€ 12 840", "Singleplayer"},
       "Berlin → Praha, verified"},
  };
  for (const auto& c : cases) {
    telemetry::JobUpload upload = job_upload("c1");
    if (c.change) c.change(upload);
    EXPECT_EQ(accepted_result_text(telemetry::job_summary(upload.job.job), c.verdict), c.result) << c.name;
    const PopupNotice notice = make_popup_notice(upload, c.verdict, c.miles);
    EXPECT_EQ(notice.facts, c.facts) << c.name;
    EXPECT_EQ(notice.summary, c.summary) << c.name;
    EXPECT_EQ(notice.rank, c.verdict.rank_up ? std::optional<std::string>(c.verdict.rank_up->rank)
                                             : std::nullopt) << c.name;
    EXPECT_EQ(notice.flag, c.verdict.flag) << c.name;
  }
}

TEST(FormatGrouped, RoundsHalfToEvenAndGroupsEveryDigit) {
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {0.5, "0"},
      {2.5, "2"},
      {3.5, "4"},
      {-0.4, "0"},
      {-0.5, "0"},
      {-0.6, "-1"},
      {999, "999"},
      {1000, "1 000"},
      {-1234, "-1 234"},
      {1234567.5, "1 234 568"},
      {1e21, "1 000 000 000 000 000 000 000"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_grouped(c.x), c.text) << c.x;
}

}  // namespace
}  // namespace quobe::tracker::test
