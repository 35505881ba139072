// The headless runner against a web service that misbehaves in every way it can think of, in an
// order drawn from a seed: slow answers, none at all, server errors, a redirect to another host,
// garbage, a 100 MB body, a body cut in the middle, and at last a refused login. Deliveries go on
// all the while: each one is tracked and queued, none is lost or doubled, the login stays out of
// every file and output but its own, and the runner's memory and threads stay bounded.

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "quobe/json/json.hpp"
#include "quobe/telemetry/records_json.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/test/game_host.hpp"
#include "quobe/test/web_service.hpp"

namespace quobe::e2e {
namespace {

namespace fs = std::filesystem;
using quobe::test::DriveState;
using quobe::test::RecordedRequest;
using quobe::test::ScriptedReply;

constexpr std::string_view login = "h0stile-l0gin-5ecret";

struct Misbehaviour {
  std::string name;
  ScriptedReply reply;
  bool takes_the_job = false;  // the tracker reads it as the job accepted
};

std::vector<Misbehaviour> misbehaviours() {
  return {
      {"slow", verified_reply("job-1").delayed(std::chrono::seconds(2)), true},
      {"never", verified_reply("job-1").held()},
      {"500", ScriptedReply(500, R"({"error":"internal"})")},
      {"503", ScriptedReply(503, "<html>busy</html>").typed("text/html")},
      {"302 to another host",
       ScriptedReply(302, "").with_header("Location", "http://127.0.0.2:9/api/v1/tracker/jobs")},
      {"garbage", ScriptedReply::garbage()},
      {"100 MB", ScriptedReply(201, std::string(std::size_t{100} << 20, ' ') + verified_reply("job-1").body)},
      {"cut", verified_reply("job-1").cut_short()},
  };
}

DriveState truck(double x, float odometer_km) {
  DriveState s;
  s.x = x;
  s.speed_ms = 20;
  s.odometer_km = odometer_km;
  s.fuel_l = 500;
  return s;
}

std::string town_of(const std::string& body) {
  const auto upload = json::parse<telemetry::JobUpload>(body);
  return upload ? upload->job.job.destination_city : std::string();
}

// Peak memory and threads of a process, sampled until stopped.
class UsageWatch {
 public:
  explicit UsageWatch(int pid)
      : thread_([this, pid] {
          while (!stop_) {
            if (const auto usage = process_usage(pid)) {
              peak_rss_kib_ = std::max(peak_rss_kib_.load(), usage->peak_rss_kib);
              most_threads_ = std::max(most_threads_.load(), usage->threads);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~UsageWatch() {
    stop_ = true;
    thread_.join();
  }
  std::size_t peak_rss_kib() const { return peak_rss_kib_; }
  std::size_t most_threads() const { return most_threads_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> peak_rss_kib_{0};
  std::atomic<std::size_t> most_threads_{0};
  std::thread thread_;
};

TEST(HostileService, TrackingGoesOnAndNothingQueuedIsLostOrDoubled) {
  std::uint32_t seed = 20260414;
  if (const char* given = std::getenv("QUOBE_HOSTILE_SEED")) {
    seed = static_cast<std::uint32_t>(std::atoll(given));
  }
  std::cout << "[   seed   ] " << seed << " (QUOBE_HOSTILE_SEED=" << seed << " plays this run again)\n";
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);

  quobe::test::TempFolder temp;
  quobe::test::GameHost host;
  ASSERT_TRUE(host.loaded()) << host.load_error();
  quobe::test::WebService service;
  const fs::path folder = temp / "app.quobe.tracker";
  fs::create_directories(folder);
  quobe::test::write_file(folder / "auth.json",
                          R"({"token":")" + std::string(login) + R"(","driver_name":"Ana"})");

  // The service: its jobs answers in the seed's order, then the refused login; the position posts
  // meet a few of the same before they are taken.
  std::vector<Misbehaviour> order = misbehaviours();
  std::shuffle(order.begin(), order.end(), random);
  order.push_back({"401", ScriptedReply(401, R"({"error":"unauthorized"})")});
  std::string order_text;
  for (const Misbehaviour& m : order) {
    service.push("POST", jobs_path, m.reply);
    order_text += (order_text.empty() ? "" : ", ") + m.name;
  }
  std::cout << "[  order   ] " << order_text << "\n";
  for (const ScriptedReply& reply :
       {ScriptedReply::garbage(), ScriptedReply(502, "").typed("text/plain"), verified_reply("job-1").cut_short()}) {
    service.push("POST", position_path, reply);
  }
  service.set_reply("POST", position_path, ScriptedReply(200, "{}"));
  service.set_reply("GET", "/api/v1/tracker/me",
                    ScriptedReply(200, R"({"driver":{"id":"d-7","name":"Ana","unit":"km"}})"));

  ASSERT_TRUE(quobe::test::name_process_as_game("eut2"));
  ASSERT_EQ(host.init(quobe::test::game("eut2", 1, 18)), 0);
  host.resume();
  host.drive(truck(0, 5000));

  const fs::path output = temp / "headless.out";
  HeadlessTracker run({{"XDG_DATA_HOME", temp.path().string()},
                       {"HOME", temp.path().string()},
                       {"QUOBE_TELEMETRY_SHM", host.mapping_name()},
                       {"QUOBE_API_URL", service.base()}},
                      output, {"--tick-ms", "50"});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(eventually([&] {
    return count_messages(log_messages(folder), "Game found: ", true) == 1;
  }));
  const auto at_start = process_usage(run.pid());
  ASSERT_TRUE(at_start);
  UsageWatch usage(run.pid());

  // Deliveries one after the other until the service has given every answer, and one more after
  // the login was refused: tracking does not wait for the service.
  std::vector<std::string> delivered;
  double x = 0;
  double odometer = 5000;
  const auto deliver = [&](const std::string& town) {
    quobe::test::JobSpec job;
    job.destination_city = town;
    host.start_job(job);
    ASSERT_TRUE(eventually([&] {
      x += 20;
      odometer += 0.02;
      host.drive(truck(x, static_cast<float>(odometer)));
      const auto saved = saved_job(folder);
      return saved && saved->job.job.destination_city == town;
    })) << town << " is tracked; seed " << seed;
    host.deliver();
    ASSERT_TRUE(eventually([&] {
      const auto queue = saved_queue(folder);
      const auto posts = service.requests("POST", jobs_path);
      const bool queued = queue && std::any_of(queue->begin(), queue->end(), [&](const auto& u) {
        return u.job.job.destination_city == town;
      });
      const bool posted = std::any_of(posts.begin(), posts.end(), [&](const RecordedRequest& r) {
        return town_of(r.body) == town;
      });
      return queued || posted;
    })) << town << " is queued; seed " << seed;
    delivered.push_back(town);
  };
  const auto posts_so_far = [&] { return service.requests("POST", jobs_path).size(); };
  const auto all_answered = [&] { return posts_so_far() >= order.size(); };
  // Each delivery starts an upload run unless one is still waiting for its answer; the next
  // delivery comes once the run has posted, or after a second while the service keeps it waiting.
  constexpr int most_deliveries = 60;
  for (int d = 0; d < most_deliveries && !all_answered(); ++d) {
    const std::size_t posted = posts_so_far();
    ASSERT_NO_FATAL_FAILURE(deliver("Town " + std::to_string(d)));
    (void)eventually([&] { return posts_so_far() > posted; }, 1s);
  }
  ASSERT_TRUE(eventually(all_answered)) << "seed " << seed;
  ASSERT_NO_FATAL_FAILURE(deliver("After the refused login"));

  // Settled: the refused login was let go, the last delivery is on disk.
  ASSERT_TRUE(eventually([&] { return !fs::exists(folder / "auth.json"); })) << "seed " << seed;
  const std::size_t peak_kib = usage.peak_rss_kib();
  const std::size_t threads = usage.most_threads();
  std::cout << "[   peak   ] " << peak_kib / 1024 << " MiB resident at most ("
            << at_start->peak_rss_kib / 1024 << " MiB once the game was found), " << threads
            << " threads at most\n";
  RecordProperty("peak_rss_kib", std::to_string(peak_kib));
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(), 0);
  service.stop();

  // Each post got the next answer in order: the towns of the posts the tracker took as accepted
  // left the queue, every other delivered town is in it exactly once.
  const auto posts = service.requests("POST", jobs_path);
  std::set<std::string> taken;
  std::map<std::string, std::set<std::string>> ids_by_town;
  for (std::size_t i = 0; i < posts.size(); ++i) {
    const auto upload = json::parse<telemetry::JobUpload>(posts[i].body);
    ASSERT_TRUE(upload) << posts[i].body;
    const std::string town = upload->job.job.destination_city;
    ids_by_town[town].insert(upload->client_job_id);
    if (i < order.size() && order[i].takes_the_job) taken.insert(town);
    EXPECT_EQ(posts[i].header("Authorization"), "Bearer " + std::string(login));
  }
  const auto queue = saved_queue(folder);
  ASSERT_TRUE(queue);
  std::multiset<std::string> queued;
  for (const auto& upload : *queue) {
    queued.insert(upload.job.job.destination_city);
    ids_by_town[upload.job.job.destination_city].insert(upload.client_job_id);
  }
  for (const std::string& town : delivered) {
    EXPECT_EQ(queued.count(town), taken.count(town) == 0 ? 1u : 0u) << town << "; seed " << seed;
    EXPECT_EQ(ids_by_town[town].size(), 1u) << town << " under more than one id; seed " << seed;
  }
  EXPECT_EQ(queued.size() + taken.size(), delivered.size()) << "seed " << seed;

  // The login only ever stood in its own file, which the refusal removed.
  for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(quobe::test::read_file(entry.path()).find(login), std::string::npos)
        << entry.path() << " holds the login";
  }

  // Bounded: the 100 MB reply was never held whole (the growth stays below its size, sanitizer
  // bookkeeping included), and the threads are the runner's own few.
  EXPECT_LT(peak_kib - at_start->peak_rss_kib, std::size_t{100} << 10) << "seed " << seed;
  EXPECT_LE(threads, 24u) << "seed " << seed;
}

}  // namespace
}  // namespace quobe::e2e
