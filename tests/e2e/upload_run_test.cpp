// A long upload run cut short: the headless runner sends a queue of jobs left from an earlier run
// to the fake web service and is killed (SIGKILL) at random moments of the run, once while the
// service holds its answer, and started again each time. Whatever the moment, a restarted tracker
// posts again at most the job whose answer it was waiting for when it was killed.

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "quobe/json/json.hpp"
#include "quobe/telemetry/records_json.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/test/web_service.hpp"
#include "quobe/tracker/job_files.hpp"

namespace quobe::e2e {
namespace {

namespace fs = std::filesystem;
using quobe::test::RecordedRequest;
using quobe::test::ScriptedReply;
using telemetry::JobUpload;

JobUpload waiting_job(int n) {
  std::string number = std::to_string(n);
  JobUpload u;
  u.client_job_id = "00000000-0000-4000-8000-" + std::string(12 - number.size(), '0') + number;
  u.started_at = "2026-03-01T07:00:00.000Z";
  u.finished_at = "2026-03-01T08:00:00.000Z";
  u.job.job = {"Berlin", "Town " + number, "A", "B", "Cargo", 1000, 100, 500,
               telemetry::JobKind::cargo, std::nullopt};
  u.job.driven_km = 100;
  return u;
}

// The client_job_ids of the posts so far, in their order.
std::vector<std::string> posted_ids(const quobe::test::WebService& service) {
  std::vector<std::string> ids;
  for (const RecordedRequest& post : service.requests("POST", jobs_path)) {
    const auto upload = json::parse<JobUpload>(post.body);
    ids.push_back(upload ? upload->client_job_id : "<unreadable>");
  }
  return ids;
}

TEST(UploadRunCutShort, AKillAtAnyMomentPostsAgainAtMostTheJobInFlight) {
  std::uint32_t seed = 20260302;
  if (const char* given = std::getenv("QUOBE_CRASH_SEED")) seed = static_cast<std::uint32_t>(std::atoll(given));
  std::cout << "[   seed   ] " << seed << " (QUOBE_CRASH_SEED=" << seed << " plays this run again)\n";
  std::mt19937 random(seed);

  quobe::test::TempFolder temp;
  quobe::test::WebService service;
  service.set_reply("GET", "/api/v1/tracker/me",
                    ScriptedReply(200, R"({"driver":{"id":"d-7","name":"Ana","unit":"km"}})"));
  service.set_reply("POST", jobs_path, verified_reply("job-1"));
  const fs::path folder = temp / "app.quobe.tracker";
  fs::create_directories(folder);
  quobe::test::write_file(folder / "auth.json", R"({"token":"e2e-t0ken","driver_name":"Ana"})");
  constexpr int jobs = 60;
  std::vector<JobUpload> queue;
  for (int n = 0; n < jobs; ++n) queue.push_back(waiting_job(n));
  ASSERT_TRUE(tracker::save_queue(folder, queue));

  const std::vector<std::pair<std::string, std::string>> env = {
      {"XDG_DATA_HOME", temp.path().string()},
      {"HOME", temp.path().string()},
      {"QUOBE_TELEMETRY_SHM", "/quobe-e2e-no-game-" + std::to_string(::getpid())},
      {"QUOBE_API_URL", service.base()}};
  const auto output = temp / "headless.out";

  constexpr int kills = 8;
  for (int k = 0; k < kills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k) + ", seed " + std::to_string(seed));
    const bool held = k == kills / 2;
    if (held) service.push("POST", jobs_path, verified_reply("job-1").held());
    HeadlessTracker run(env, output);
    ASSERT_TRUE(run.started());
    if (held) {
      ASSERT_TRUE(service.wait_for_held(1, 30s)) << "the run posts while the answer is held";
    } else {
      // A few posts into the run, then at a moment anywhere in a post, its answer or what
      // follows it.
      const std::size_t target = posted_ids(service).size() + std::uniform_int_distribution<std::size_t>(1, 3)(random);
      ASSERT_TRUE(eventually([&] { return posted_ids(service).size() >= target; }));
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 10000)(random)));
    }
    run.signal(SIGKILL);
    ASSERT_EQ(run.wait(), -SIGKILL);
    if (held) service.release_held();
  }

  HeadlessTracker last(env, output);
  ASSERT_TRUE(eventually([&] {
    return quobe::test::read_file(folder / "queue.json") == "[]" && !fs::exists(folder / "answered.txt");
  })) << "the queue drains and the answers go with it; seed " << seed;
  last.signal(SIGTERM);
  EXPECT_EQ(last.wait(), 0);

  // Every job went out, and a job went out again only right after its first post: the first post
  // of the tracker started after a kill that came while its answer was pending. Once per kill at
  // most.
  const std::vector<std::string> posted = posted_ids(service);
  std::map<std::string, std::size_t> last_posted_at;
  std::size_t repeats = 0;
  for (std::size_t i = 0; i < posted.size(); ++i) {
    const auto earlier = last_posted_at.find(posted[i]);
    if (earlier != last_posted_at.end()) {
      ++repeats;
      EXPECT_EQ(earlier->second + 1, i) << posted[i] << " posted again later on; seed " << seed;
    }
    last_posted_at[posted[i]] = i;
  }
  EXPECT_EQ(last_posted_at.size(), static_cast<std::size_t>(jobs)) << "seed " << seed;
  EXPECT_LE(repeats, static_cast<std::size_t>(kills)) << "seed " << seed;
  EXPECT_GE(repeats, 1u) << "the kill while the answer was held";
}

}  // namespace
}  // namespace quobe::e2e
