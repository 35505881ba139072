// The road of one delivery: the fake game plays a job through the real plug-in into the shared
// block; the tracker's core, started as the program starts it, follows it on its real 250 ms tick
// into queue.json and uploads it to the fake web service, to which it also posts the truck's
// position. The game and the service wait for the tracker where it must see a step (a position,
// an event, a request) before the next one, and nothing sleeps a fixed time.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "quobe/json/json.hpp"
#include "quobe/telemetry/records_json.hpp"
#include "quobe/test/fifo.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/test/game_host.hpp"
#include "quobe/test/web_service.hpp"
#include "quobe/tracker/core_startup.hpp"
#include "quobe/tracker/utc_time.hpp"

namespace quobe::e2e {
namespace {

namespace fs = std::filesystem;
using quobe::test::DriveState;
using quobe::test::GameHost;
using quobe::test::RecordedRequest;
using quobe::test::ScriptedReply;
using telemetry::JobUpload;
using telemetry::RoutePoint;
using tracker::Status;

// The truck at (x, z) in metres, with its speed, odometer and fuel.
DriveState truck(double x, double z, float speed_ms, float odometer_km, float fuel_l) {
  DriveState s;
  s.x = x;
  s.z = z;
  s.speed_ms = speed_ms;
  s.odometer_km = odometer_km;
  s.fuel_l = fuel_l;
  return s;
}

const std::regex job_id_form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// The service's verdict on every upload of these tests.
ScriptedReply accepted() { return verified_reply("job-881"); }

class RoadOfADelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.loaded()) << host_.load_error();
    service_.set_reply("GET", "/api/v1/tracker/me",
                       ScriptedReply(200, R"({"driver":{"id":"d-7","name":"Ana","unit":"km"}})"));
    service_.set_reply("POST", position_path, ScriptedReply(200, "{}"));
  }
  void TearDown() override {
    // First, so that a reply still held cannot keep the core's stop waiting.
    service_.stop();
    if (core_) core_->stop();
  }

  // The login a linked tracker left in its data folder.
  void write_login(std::string_view token) {
    fs::create_directories(folder());
    quobe::test::write_file(folder() / "auth.json",
                            R"({"token":")" + std::string(token) + R"(","driver_name":"Ana"})");
  }

  // The game runs, unpaused, the truck parked where the job will start.
  void start_game(const char* game_id, const DriveState& parked) {
    ASSERT_TRUE(quobe::test::name_process_as_game(game_id));
    const auto init = std::string(game_id) == "ats" ? quobe::test::game("ats", 1, 5)
                                                    : quobe::test::game("eut2", 1, 18);
    ASSERT_EQ(host_.init(init), 0);
    host_.resume();
    host_.drive(parked);
  }

  // The core as the program starts it, in a data folder of its own, reading the host's block.
  void start_tracker() {
    const std::string data_home = temp_.path().string();
    tracker::CoreOptions options;
    options.env = [data_home, api = service_.base()](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_DATA_HOME" || name == "HOME") return data_home;
      if (name == "QUOBE_API_URL") return api;
      return std::nullopt;
    };
    options.telemetry_shm = host_.mapping_name();
    options.status_listener = [this](Status s) {
      statuses_.with([&](auto& all) { all.push_back(std::move(s)); });
    };
    auto core = tracker::start_core(std::move(options));
    ASSERT_TRUE(core.has_value()) << core.error();
    core_ = std::move(*core);
  }

  // A status push for which `holds` is true comes within the deadline.
  bool status_shows(const std::function<bool(const Status&)>& holds) {
    return eventually([&] {
      return statuses_.with([&](auto& all) {
        return std::any_of(all.begin(), all.end(), holds);
      });
    });
  }
  bool truck_seen_at(double x, double z) {
    return status_shows([&](const Status& s) { return s.live && s.live->x == x && s.live->z == z; });
  }
  bool game_seen(telemetry::Game game) {
    return status_shows([&](const Status& s) { return s.game == game; });
  }
  bool job_saved_with_events(std::size_t count) {
    return eventually([&] {
      const auto saved = saved_job(folder());
      return saved && saved->job.events.size() == count;
    });
  }
  bool job_queued() {
    return eventually([&] {
      const auto queue = saved_queue(folder());
      return queue && queue->size() == 1 && !fs::exists(folder() / "current-job.json");
    });
  }

  // The finished job reaches the service, whose reply the test holds back until it has compared
  // the request with queue.json: the body is the queued job in its compact form, sent with the
  // login. Once the reply is let go, the job leaves queue.json. Gives the job as it was queued.
  std::optional<JobUpload> upload_arrives(std::string_view token) {
    if (!service_.wait_for_held(1, 30s)) {
      ADD_FAILURE() << "no upload";
      return std::nullopt;
    }
    if (!job_queued()) {
      ADD_FAILURE() << "no job in queue.json";
      return std::nullopt;
    }
    const JobUpload queued = saved_queue(folder())->at(0);
    const auto posted = service_.requests("POST", jobs_path);
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted.at(0).body, json::serialize(queued, json::Form::compact));
    EXPECT_EQ(posted.at(0).header("Authorization"), "Bearer " + std::string(token));
    service_.release_held();
    EXPECT_TRUE(eventually([&] { return quobe::test::read_file(folder() / "queue.json") == "[]"; }))
        << "the accepted job leaves the queue";
    return queued;
  }

  // The position posts so far: each carries the login; at least one carried the job.
  void positions_posted(std::string_view token, std::string_view job_cities) {
    const auto posts = service_.requests("POST", position_path);
    ASSERT_FALSE(posts.empty());
    for (const RecordedRequest& post : posts) {
      EXPECT_EQ(post.header("Authorization"), "Bearer " + std::string(token));
    }
    EXPECT_TRUE(std::any_of(posts.begin(), posts.end(), [&](const RecordedRequest& post) {
      return post.body.find(job_cities) != std::string::npos;
    }));
  }
  bool position_posted_with(std::string_view text) {
    return eventually([&] {
      const auto posts = service_.requests("POST", position_path);
      return std::any_of(posts.begin(), posts.end(), [&](const RecordedRequest& post) {
        return post.body.find(text) != std::string::npos;
      });
    });
  }

  void write_game_log(const std::string& game_folder, const std::string& text) {
    fs::create_directories(temp_ / game_folder);
    quobe::test::write_file(temp_ / game_folder / "game.log.txt", text);
  }

  fs::path folder() const { return temp_ / "app.quobe.tracker"; }

  // What the headless runner needs to find its data folder, the host's block and the service.
  std::vector<std::pair<std::string, std::string>> headless_env() const {
    return {{"XDG_DATA_HOME", temp_.path().string()},
            {"HOME", temp_.path().string()},
            {"QUOBE_TELEMETRY_SHM", host_.mapping_name()},
            {"QUOBE_API_URL", service_.base()}};
  }

  quobe::test::TempFolder temp_;
  GameHost host_;
  quobe::test::WebService service_;
  std::unique_ptr<tracker::Core> core_;
  tracker::Guarded<std::vector<Status>> statuses_;
};

constexpr const char* berlin_to_hamburg = R"("job":{"source_city":"Berlin","destination_city":"Hamburg"})";

TEST_F(RoadOfADelivery, FromTheGameToTheWebService) {
  write_game_log("Euro Truck Simulator 2",
                 "00:00:00.000 : [sys] Euro Truck Simulator 2 init\n"
                 "00:00:04.125 : [MOD] P0 promods-map : ProMods Europe 2.70\r\n");
  write_login("e2e-t0ken");
  service_.push("POST", jobs_path, accepted().held());
  start_game("eut2", truck(0, 0, 0, 1000, 400));
  start_tracker();
  ASSERT_TRUE(game_seen(telemetry::Game::ets2));

  host_.start_job();
  ASSERT_TRUE(eventually([&] { return saved_job(folder()).has_value(); })) << "the job starts";

  host_.drive(truck(500, 0, 22, 1000.5, 399.75));
  ASSERT_TRUE(truck_seen_at(500, 0));
  ASSERT_TRUE(position_posted_with(berlin_to_hamburg)) << "the live position, with the job";
  host_.fine(250, "speeding");
  ASSERT_TRUE(job_saved_with_events(1));

  host_.use_ferry("Calais", "Dover", 480);
  host_.drive(truck(500, 800, 0, 1000.5, 399.75));
  ASSERT_TRUE(job_saved_with_events(2));
  ASSERT_TRUE(truck_seen_at(500, 800));

  host_.drive(truck(0, 800, 25, 1001, 390));
  ASSERT_TRUE(truck_seen_at(0, 800));
  host_.drive(truck(0, 900, 0, 1001.125, 600));  // refuelled
  ASSERT_TRUE(truck_seen_at(0, 900));
  host_.drive(truck(0, 1500, -3, 1001.875, 597));
  ASSERT_TRUE(truck_seen_at(0, 1500));

  quobe::test::DeliverySpec delivery;
  delivery.revenue = 5120;
  delivery.cargo_damage = 0.25F;
  delivery.distance_km = 291.5F;
  host_.deliver(delivery);
  const std::optional<JobUpload> uploaded = upload_arrives("e2e-t0ken");
  ASSERT_TRUE(uploaded);
  core_->stop();
  positions_posted("e2e-t0ken", berlin_to_hamburg);

  const JobUpload& upload = *uploaded;
  EXPECT_TRUE(std::regex_match(upload.client_job_id, job_id_form)) << upload.client_job_id;
  EXPECT_EQ(upload.started_at.size(), 24u);
  EXPECT_TRUE(tracker::parse_utc_time(upload.started_at));
  EXPECT_LE(upload.started_at, upload.finished_at);
  EXPECT_FALSE(upload.multiplayer);
  EXPECT_TRUE(upload.promods);
  const auto& job = upload.job;
  EXPECT_EQ(job.status, telemetry::JobStatus::delivered);
  EXPECT_EQ(job.job.source_city, "Berlin");
  EXPECT_EQ(job.job.destination_city, "Hamburg");
  EXPECT_EQ(job.job.cargo, "Apples");
  EXPECT_EQ(job.odometer_start_km, 1000);
  EXPECT_EQ(job.odometer_end_km, 1001.875);
  EXPECT_EQ(job.driven_km, 1.875);
  EXPECT_EQ(job.fuel_used_l, 13) << "the drops, not the refuel";
  EXPECT_EQ(job.max_speed_kmh, 25 * 3.6);
  EXPECT_EQ(job.cargo_damage, 0.25);
  EXPECT_EQ(job.revenue, 5120);
  EXPECT_EQ(job.game_distance_km, 291.5);
  ASSERT_EQ(job.events.size(), 2u);
  EXPECT_EQ(job.events[0].event, (telemetry::JobEvent{telemetry::Fine{"speeding", 250}}));
  EXPECT_EQ(job.events[1].event, (telemetry::JobEvent{telemetry::Ferry{"Calais", "Dover", 480}}));
  EXPECT_LT(job.events[0].at_ms, job.events[1].at_ms);
  EXPECT_EQ(job.route, (std::vector<RoutePoint>{{0, 0}, {500, 0}, {500, 800}, {0, 800}, {0, 1500}}));

  EXPECT_EQ(log_messages(folder()),
            (std::vector<std::string>{
                "Quobe 0.7.1 started",
                "Game found: Euro Truck Simulator 2 (singleplayer)",
                "Job started: Euro Truck Simulator 2, Berlin to Hamburg (cargo: Apples, 12.0 t)",
                "Job delivered: Berlin to Hamburg, 1.9 km, 13.0 l of fuel, singleplayer",
                "Upload: Berlin to Hamburg: saved as verified",
            }));
  EXPECT_FALSE(fs::exists(folder() / "current-job.json"));
  const Status last = tracker::status_snapshot(*core_->tracker());
  EXPECT_TRUE(last.linked);
  EXPECT_EQ(last.queued, 0u);
  EXPECT_EQ(last.last_result, "Berlin to Hamburg: saved as verified");
  EXPECT_EQ(last.last_job_id, "job-881");
  EXPECT_EQ(last.current_job, std::nullopt);
}

TEST_F(RoadOfADelivery, ACancelledCarJobInAmericanTruckSimulator) {
  start_game("ats", truck(-100, 20, 0, 52000, 380));
  start_tracker();
  ASSERT_TRUE(game_seen(telemetry::Game::ats));

  quobe::test::JobSpec car;
  car.cargo = "Sports Car";
  car.source_city = "Sacramento";
  car.destination_city = "Reno";
  host_.start_car_job(car);
  ASSERT_TRUE(eventually([&] { return saved_job(folder()).has_value(); }));
  host_.drive(truck(2400, 20, 18, 52002.5, 379));
  ASSERT_TRUE(truck_seen_at(2400, 20));
  host_.cancel(1500);
  ASSERT_TRUE(job_queued());
  core_->stop();

  const auto queue = *saved_queue(folder());
  const auto& job = queue[0].job;
  EXPECT_EQ(job.game, telemetry::Game::ats);
  EXPECT_EQ(job.status, telemetry::JobStatus::cancelled);
  EXPECT_EQ(job.job.kind, telemetry::JobKind::car);
  EXPECT_EQ(job.driven_km, 2.5);
  EXPECT_EQ(job.revenue, std::nullopt);
  EXPECT_EQ(job.game_distance_km, std::nullopt);
  EXPECT_FALSE(queue[0].promods) << "no game log, no ProMods";
  EXPECT_EQ(log_messages(folder()),
            (std::vector<std::string>{
                "Quobe 0.7.1 started",
                "Game found: American Truck Simulator (singleplayer)",
                "Job started: American Truck Simulator, Sacramento to Reno by car (car: Sports Car)",
                "Job cancelled: Sacramento to Reno by car, 2.5 km, 1.0 l of fuel, singleplayer",
            }));
}

// The tracker stops in the middle of the job, once cleanly and once killed; each time it starts
// again it takes the job up from current-job.json, and the job ends as one. At the delivery
// queue.json cannot be saved, and the tracker is killed before it can try again: the job waits on
// disk, and the next run queues and uploads it, once.
TEST_F(RoadOfADelivery, ATrackerRestartedTwiceFinishesTheJobAsOne) {
  start_game("eut2", truck(0, 0, 0, 2000, 400));
  const auto env = headless_env();
  const auto output = temp_ / "headless.out";
  const auto runs_saw_the_game = [&](std::size_t runs) {
    return eventually([&] {
      return count_messages(log_messages(folder()), "Game found: Euro Truck Simulator 2 (singleplayer)") ==
             runs;
    });
  };

  std::optional<telemetry::SavedJob> first;
  {
    HeadlessTracker run(env, output);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(runs_saw_the_game(1));
    host_.start_job();
    ASSERT_TRUE(eventually([&] { return (first = saved_job(folder())).has_value(); }));
    host_.drive(truck(3000, 0, 20, 2003, 398));
    host_.fine(150, "no lights");
    ASSERT_TRUE(job_saved_with_events(1));
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 0) << "a clean stop";
  }
  host_.drive(truck(6000, 0, 20, 2006, 396));
  {
    HeadlessTracker run(env, output);
    ASSERT_TRUE(runs_saw_the_game(2));
    host_.pay_toll(35);
    ASSERT_TRUE(job_saved_with_events(2));
    run.signal(SIGKILL);
    EXPECT_EQ(run.wait(), -SIGKILL);
  }
  host_.drive(truck(10000, 0, 20, 2010, 394));
  const fs::path in_the_way = folder() / "queue.tmp" / "in-the-way";
  {
    HeadlessTracker run(env, output);
    ASSERT_TRUE(runs_saw_the_game(3));
    fs::create_directories(in_the_way);
    host_.deliver();
    // The failed save is logged on the writer's thread, maybe after the files changed: wait for it
    // too, so that the kill comes after it.
    ASSERT_TRUE(eventually([&] {
      return fs::exists(folder() / "finished-jobs.json") && !fs::exists(folder() / "current-job.json") &&
             count_messages(log_messages(folder()), "Couldn't save the job queue: Is a directory") >= 1;
    })) << quobe::test::read_file(output);
    run.signal(SIGKILL);
    EXPECT_EQ(run.wait(), -SIGKILL);
  }
  EXPECT_FALSE(fs::exists(folder() / "queue.json")) << "never saved";
  fs::remove_all(in_the_way.parent_path());
  write_login("e2e-t0ken");
  service_.push("POST", jobs_path, accepted());
  {
    HeadlessTracker run(env, output);
    ASSERT_TRUE(eventually([&] { return service_.requests("POST", jobs_path).size() == 1; }));
    ASSERT_TRUE(eventually([&] { return quobe::test::read_file(folder() / "queue.json") == "[]"; }));
    run.signal(SIGINT);
    EXPECT_EQ(run.wait(), 0);
  }
  const auto posted = service_.requests("POST", jobs_path);
  ASSERT_EQ(posted.size(), 1u) << "uploaded once";
  const auto upload = json::parse<JobUpload>(posted[0].body);
  ASSERT_TRUE(upload) << posted[0].body;
  const auto& job = upload->job;
  EXPECT_EQ(job.status, telemetry::JobStatus::delivered);
  EXPECT_EQ(job.odometer_start_km, 2000);
  EXPECT_EQ(job.driven_km, 10) << "the whole drive, across both restarts";
  ASSERT_EQ(job.events.size(), 2u);
  EXPECT_EQ(job.events[0].event, (telemetry::JobEvent{telemetry::Fine{"no lights", 150}}));
  EXPECT_EQ(job.events[1].event, (telemetry::JobEvent{telemetry::Toll{35}}));
  EXPECT_EQ(upload->started_at,
            tracker::format_utc_millis(tracker::add_millis(
                *tracker::parse_utc_time(first->clock_zero), first->job.started_at_ms)))
      << "the start of the first run";
  EXPECT_GE(*job.fuel_used_l, 2) << "at least what the first run saw";
  EXPECT_LE(*job.fuel_used_l, 6);
  EXPECT_FALSE(fs::exists(folder() / "finished-jobs.json"));

  const auto log = log_messages(folder());
  EXPECT_EQ(count_messages(log, "Quobe 0.7.1 started"), 4u);
  EXPECT_EQ(count_messages(log, "Picked up the job from before the restart: Berlin to Hamburg, started " +
                                    upload->started_at + ", last saved ",
                           true),
            2u);
  EXPECT_EQ(count_messages(log, "Job started: ", true), 1u);
  EXPECT_EQ(count_messages(log, "Job delivered: Berlin to Hamburg, 10.0 km, ", true), 1u);
  EXPECT_EQ(count_messages(log, "Job dropped: ", true), 0u);
  EXPECT_EQ(count_messages(log, "Couldn't save the job queue: Is a directory"), 1u);
  EXPECT_EQ(count_messages(log, "Queued 1 job that finished before the restart"), 1u);
  EXPECT_EQ(count_messages(log, "Upload: Berlin to Hamburg: saved as verified"), 1u);
}

// The tracker is killed (SIGKILL) at random moments of scripted deliveries, most of them close to
// the delivery itself, some a second time while it is starting again, and restarted at once each
// time: every delivery reaches the service once (a job posted twice under one client_job_id counts
// once, as the service keeps one job per id). The seed is printed; QUOBE_CRASH_SEED replays a run.
TEST_F(RoadOfADelivery, RandomKillsLeaveEveryDeliveryOnceOnTheService) {
  std::uint32_t seed = 20260301;
  if (const char* given = std::getenv("QUOBE_CRASH_SEED")) seed = static_cast<std::uint32_t>(std::atoll(given));
  std::cout << "[   seed   ] " << seed << " (QUOBE_CRASH_SEED=" << seed << " plays this run again)\n";
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);

  write_login("e2e-t0ken");
  service_.set_reply("POST", jobs_path, accepted());
  start_game("eut2", truck(0, 0, 0, 5000, 600));
  const auto output = temp_ / "headless.out";
  // The drive is played fast, and the tracker reads the block as often as it needs to follow it.
  const std::vector<std::string> args = {"--tick-ms", "50"};
  auto run = std::make_unique<HeadlessTracker>(headless_env(), output, args);
  ASSERT_TRUE(eventually([&] {
    return count_messages(log_messages(folder()), "Game found: ", true) == 1;
  }));

  const auto job_saved = [&](const std::string& destination) {
    const auto saved = saved_job(folder());
    return saved && saved->job.job.destination_city == destination;
  };
  using Clock = std::chrono::steady_clock;
  constexpr int deliveries = 32;
  constexpr auto deliver_at = 700ms;  // after the job's start
  int kills = 0;
  double odometer = 5000;
  double x = 0;
  for (int d = 0; d < deliveries; ++d) {
    SCOPED_TRACE("delivery " + std::to_string(d));
    // When the tracker is killed: mostly within 300 ms of the delivery, else early in the drive,
    // where a tracker started again still sees the job before it ends; now and then once more,
    // while it is starting.
    std::vector<Clock::duration> kill_times;
    const bool near = std::uniform_int_distribution<int>(0, 3)(random) != 0;
    const int first_ms = near ? std::uniform_int_distribution<int>(400, 1000)(random)
                              : std::uniform_int_distribution<int>(0, 250)(random);
    kill_times.push_back(std::chrono::milliseconds(first_ms));
    if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
      kill_times.push_back(std::chrono::milliseconds(first_ms + std::uniform_int_distribution<int>(5, 120)(random)));
    }

    quobe::test::JobSpec job;
    job.destination_city = "Town " + std::to_string(d);
    const Clock::time_point start = Clock::now();
    host_.start_job(job);
    std::size_t next_kill = 0;
    bool fined = false;
    bool delivered = false;
    while (next_kill < kill_times.size() || !delivered) {
      const auto now = Clock::now() - start;
      if (next_kill < kill_times.size() && now >= kill_times[next_kill]) {
        run->signal(SIGKILL);
        ASSERT_EQ(run->wait(), -SIGKILL);
        run = std::make_unique<HeadlessTracker>(headless_env(), output, args);
        ++next_kill;
        ++kills;
        continue;
      }
      // A job that no tracker has seen cannot be followed by any: the game delivers once the job
      // is in current-job.json.
      if (!delivered && now >= deliver_at && job_saved(job.destination_city)) {
        host_.deliver();
        delivered = true;
        continue;
      }
      if (!fined && now >= deliver_at / 2) {
        host_.fine(100, "speeding");
        fined = true;
      }
      x += 20;
      odometer += 0.02;
      host_.drive(truck(x, 0, 20, static_cast<float>(odometer), 500));
      std::this_thread::sleep_for(10ms);
    }
    const std::string town = R"("destination_city":"Town )" + std::to_string(d) + "\"";
    ASSERT_TRUE(eventually([&] {
      const auto posts = service_.requests("POST", jobs_path);
      return std::any_of(posts.begin(), posts.end(),
                         [&](const RecordedRequest& r) { return r.body.find(town) != std::string::npos; });
    })) << "the delivery reaches the service; seed " << seed;
  }
  // Every upload settled on disk too: nothing left in progress or waiting.
  EXPECT_TRUE(eventually([&] {
    return quobe::test::read_file(folder() / "queue.json") == "[]" &&
           !fs::exists(folder() / "current-job.json") && !fs::exists(folder() / "finished-jobs.json");
  })) << "seed " << seed;
  run->signal(SIGKILL);
  run->wait();
  EXPECT_GE(kills, deliveries);

  // Every delivery is on the service under exactly one id.
  std::map<std::string, std::set<std::string>> ids_by_town;
  for (const RecordedRequest& post : service_.requests("POST", jobs_path)) {
    const auto upload = json::parse<JobUpload>(post.body);
    ASSERT_TRUE(upload) << post.body;
    ids_by_town[upload->job.job.destination_city].insert(upload->client_job_id);
  }
  EXPECT_EQ(ids_by_town.size(), static_cast<std::size_t>(deliveries)) << "seed " << seed;
  for (const auto& [town, ids] : ids_by_town) {
    EXPECT_EQ(ids.size(), 1u) << town << " finished more than once; seed " << seed;
  }
}

// A second tracker on the same data folder would finish every delivery a second time: it says so
// and ends, and the first goes on.
TEST_F(RoadOfADelivery, ASecondHeadlessTrackerOnTheSameFolderEnds) {
  const auto output = temp_ / "headless.out";
  HeadlessTracker first(headless_env(), output);
  ASSERT_TRUE(eventually([&] { return count_messages(log_messages(folder()), "Quobe 0.7.1 started") == 1; }));
  const auto errors = temp_ / "second.err";
  HeadlessTracker second(headless_env(), temp_ / "second.out", {}, errors);
  EXPECT_EQ(second.wait(), 1);
  EXPECT_EQ(quobe::test::read_file(errors),
            "quobe-headless: Quobe is already running with the data folder " + folder().string() +
                ". Only one can track the deliveries.\n");
  EXPECT_EQ(count_messages(log_messages(folder()), "Quobe 0.7.1 started"), 1u);
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(), 0);
}

// FIFOs in the data folder where the stored files go: the runner starts all the same and says in
// its log what it set aside, and SIGTERM ends it within seconds. (A FIFO used to hold the start
// for ever, with the signal blocked.)
TEST_F(RoadOfADelivery, FifosInTheDataFolderHoldUpNeitherTheStartNorTheStop) {
  fs::create_directories(folder());
  const char* names[] = {"auth.json", "answered.txt", "queue.json", "prefs.json"};
  for (const char* name : names) ASSERT_TRUE(quobe::test::make_fifo(folder() / name)) << name;
  HeadlessTracker run(headless_env(), temp_ / "headless.out");
  const bool started = eventually(
      [&] {
        return count_messages(log_messages(folder()), "The settings in prefs.json can't be read (it is not a "
                                                      "regular file)", true) == 1;
      },
      20s);
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(10s), std::optional<int>(0)) << "SIGTERM ends it within seconds";
  ASSERT_TRUE(started) << "the start waited on a FIFO";
  const auto messages = log_messages(folder());
  for (const char* start : {"The login in auth.json can't be read (it is not a regular file)",
                            "The web service's answers in answered.txt can't be read",
                            "The job queue in queue.json can't be read"}) {
    EXPECT_EQ(count_messages(messages, start, true), 1u) << start;
  }
  for (const char* name : names) EXPECT_FALSE(fs::exists(folder() / name)) << name << " set aside";
}

// A person links the headless runner by hand: it prints the code and the page, the service
// approves at the first poll, and the next finished job goes out with the new login.
TEST_F(RoadOfADelivery, AHeadlessTrackerLinkedByHandUploadsTheNextJob) {
  service_.set_reply("POST", "/api/v1/tracker/pair/start",
                     ScriptedReply(200, R"({"device_code":"dev-7f3a","user_code":"WDJB-MJHT",)"
                                        R"("verification_url":"https://quobe.example/link",)"
                                        R"("expires_in":600,"interval":1})"));
  service_.push("POST", "/api/v1/tracker/pair/poll",
                ScriptedReply(200, R"({"status":"approved","token":"tok-l1nked","driver_name":"Mia"})"));
  service_.push("POST", jobs_path, accepted().held());
  start_game("eut2", truck(0, 0, 0, 3000, 400));
  const auto output = temp_ / "headless.out";
  const auto errors = temp_ / "headless.err";
  auto env = headless_env();
  env.emplace_back("COMPUTERNAME", "RIG-01");
  HeadlessTracker run(env, output, {"--link", "--no-browser"}, errors);
  ASSERT_TRUE(run.started());
  const auto printed = [&] { return quobe::test::read_file(output); };
  ASSERT_TRUE(eventually([&] { return printed().find("Linked to an account") != std::string::npos; }))
      << printed() << quobe::test::read_file(errors);
  EXPECT_EQ(printed(),
            "User code: WDJB-MJHT\n"
            "Verification address: https://quobe.example/link\n"
            "Linked to an account: Mia\n");
  EXPECT_EQ(quobe::test::read_file(folder() / "auth.json"),
            R"({"token":"tok-l1nked","driver_name":"Mia"})");
  const auto starts = service_.requests("POST", "/api/v1/tracker/pair/start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].body, R"({"app_version":"0.7.1","device_name":"RIG-01"})");
  EXPECT_EQ(starts[0].header("Authorization"), std::nullopt);
  const auto polls = service_.requests("POST", "/api/v1/tracker/pair/poll");
  ASSERT_EQ(polls.size(), 1u);
  EXPECT_EQ(polls[0].body, R"({"device_code":"dev-7f3a"})");

  ASSERT_TRUE(eventually([&] {
    return count_messages(log_messages(folder()), "Game found: ", true) == 1;
  }));
  host_.start_job();
  ASSERT_TRUE(eventually([&] { return saved_job(folder()).has_value(); }));
  host_.drive(truck(0, 700, 20, 3000.5, 399));
  ASSERT_TRUE(position_posted_with(berlin_to_hamburg));
  host_.deliver();
  const std::optional<JobUpload> uploaded = upload_arrives("tok-l1nked");
  ASSERT_TRUE(uploaded);
  EXPECT_EQ(uploaded->job.job.source_city, "Berlin");
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(), 0) << quobe::test::read_file(errors);
  positions_posted("tok-l1nked", berlin_to_hamburg);

  const auto log = log_messages(folder());
  for (const char* line : {"Linking started: waiting for approval in the browser",
                           "Linked to an account", "Upload: Berlin to Hamburg: saved as verified"}) {
    EXPECT_EQ(count_messages(log, line), 1u) << line;
  }
}

}  // namespace
}  // namespace quobe::e2e
