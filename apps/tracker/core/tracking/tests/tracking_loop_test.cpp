// The tracking loop, one tick at a time: a scripted source hands it the snapshots, a manual clock
// moves a tick's period between them, and the server link's calls record what they are given.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "quobe/tracker/job_files.hpp"
#include "quobe/tracker/job_id.hpp"
#include "quobe/tracker/tracking_loop.hpp"
#include "quobe/tracker/utc_time.hpp"
#include "tracking_test_support.hpp"

namespace quobe::tracker {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using telemetry::Fine;
using telemetry::Ferry;
using telemetry::Game;
using telemetry::JobInfo;
using telemetry::JobKind;
using telemetry::JobResult;
using telemetry::JobSnapshot;
using telemetry::JobStatus;
using telemetry::JobUpload;
using telemetry::TelemetrySnapshot;
using telemetry::Toll;
using telemetry::Train;

// Hands out the snapshot the test put in front of each read.
class ScriptedSource final : public telemetry::TelemetrySource {
 public:
  TelemetrySnapshot read() override {
    ++*reads;
    if (auto what = fail.with([](auto& f) { return f; })) throw std::runtime_error(*what);
    return next;
  }
  bool is_finished() const override { return finished; }
  std::optional<std::string> last_error() const override { return error; }
  // With a clock to wait on: no game shown, the source waits for one, which comes an hour later.
  bool can_wait_for_game() const override {
    return wait_clock != nullptr && next.state == telemetry::SnapshotState::none;
  }
  asio::awaitable<void> wait_for_game() override {
    ++*waits;
    co_await platform::sleep_for(*wait_clock, std::chrono::hours(1));
  }

  TelemetrySnapshot next{};
  platform::Clock* wait_clock = nullptr;
  std::shared_ptr<std::atomic<int>> waits = std::make_shared<std::atomic<int>>(0);
  std::atomic<bool> finished = false;
  std::optional<std::string> error{};
  Guarded<std::optional<std::string>> fail;  // read() throws this while it is set
  // Outlives the source, which the loop destroys when it ends.
  std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
};

// Euro Truck Simulator 2 running, unpaused, showing `job`; the truck at 1000 km with 300 l.
TelemetrySnapshot showing(std::optional<JobInfo> job = test::cargo_job()) {
  TelemetrySnapshot s;
  s.state = telemetry::SnapshotState::running;
  s.game = Game::ets2;
  s.speed_ms = 20;
  s.odometer_km = 1000;
  s.fuel_l = 300;
  s.job = std::move(job);
  return s;
}

TelemetrySnapshot ended(JobResult result, TelemetrySnapshot s = showing(std::nullopt)) {
  s.result = result;
  if (result == JobResult::delivered) s.delivery = telemetry::DeliveryResult{5120, 351.5, std::nullopt};
  return s;
}

// The tables' cases show as their names when a test fails.
template <class Case>
  requires requires(const Case& c) { std::string(c.name); }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// 2026-03-01T08:05:09Z: the clock zero of the jobs below.
const platform::WallTime zero = test::log_time;

class TrackingLoopTest : public ::testing::Test {
 protected:
  // The server link's calls, recording what they are given.
  TrackerLink recording_link() {
    return {.upload_run = [this](std::shared_ptr<Tracker>) -> asio::awaitable<void> {
              ++upload_runs_;
              co_return;
            },
            .post_position = [this](std::shared_ptr<Tracker>, PositionReport r) -> asio::awaitable<void> {
              posts_.push_back(std::move(r));
              co_return;
            },
            .queue_testing_copies =
                [this](std::shared_ptr<Tracker>, std::vector<JobUpload> jobs) -> asio::awaitable<void> {
              testing_copies_.push_back(std::move(jobs));
              co_return;
            },
            .send_testing_position =
                [this](std::shared_ptr<Tracker>, PositionReport r) -> asio::awaitable<void> {
              testing_posts_.push_back(std::move(r));
              co_return;
            }};
  }

  void start(TrackingStart from = {.clock_zero = zero}) {
    auto source = std::make_unique<ScriptedSource>();
    source_ = source.get();
    loop_.emplace(std::move(from), tracker_, std::move(source), env_);
  }

  // One tick that reads `s` (at the loop's own time unless the test gave one), then the files it
  // handed over are written, the spawned calls run and the clock moves on by a tick's period.
  void tick(TelemetrySnapshot s, std::optional<std::uint64_t> at_ms = std::nullopt) {
    s.at_ms = at_ms.value_or(at_ms_);
    source_->next = std::move(s);
    EXPECT_TRUE(loop_->tick());
    settle();
    clock_->advance(tracking_period);
    at_ms_ += 250;
  }
  void settle() {
    tracker_->job_files().wait_idle();
    io_.restart();
    io_.poll();
  }

  // `count` ticks of the same reading, the truck moving `step_m` along x on each.
  void ticks(int count, TelemetrySnapshot s, double step_m = 0) {
    for (int i = 0; i < count; ++i) {
      tick(s);
      s.x += step_m;
    }
  }

  const JobSnapshot& tracked() const { return *loop_->tracked(); }
  std::vector<JobUpload> queue() {
    return tracker_->state.with([](auto& s) {
      std::vector<JobUpload> copies;
      for (const QueuedJob& job : s.queue) copies.push_back(telemetry::clone_job_upload(*job));
      return copies;
    });
  }
  std::vector<std::string> log() const { return test::log_lines(*log_); }
  fs::path file(const char* name) const { return temp_ / name; }
  Status last_push() { return pushed_.with([](auto& all) { return all.back(); }); }

  quobe::test::TempFolder temp_;
  std::shared_ptr<Log> log_ = test::make_log(temp_.path());
  std::shared_ptr<platform::ManualClock> clock_ =
      std::make_shared<platform::ManualClock>(zero + 3600s);
  asio::io_context io_;
  // The job file writer's thread pushes a status too (a failed save of queue.json, its recovery).
  Guarded<std::vector<Status>> pushed_;
  std::function<void(const Status&)> on_push_;
  std::shared_ptr<Tracker> tracker_ = Tracker::create({.folder = temp_.path(),
                                                       .log = log_,
                                                       .clock = clock_,
                                                       .executor = io_.get_executor(),
                                                       .link = recording_link(),
                                                       .status_listener = [this](Status s) {
                                                         if (on_push_) on_push_(s);
                                                         pushed_.with([&](auto& all) {
                                                           all.push_back(std::move(s));
                                                         });
                                                       }});
  // No game log anywhere: ProMods is never found.
  platform::EnvLookup env_ = [](std::string_view) -> std::optional<std::string> { return {}; };
  ScriptedSource* source_ = nullptr;
  std::optional<TrackingLoop> loop_;
  std::uint64_t at_ms_ = 0;
  int upload_runs_ = 0;
  std::vector<std::vector<JobUpload>> testing_copies_;
  std::vector<PositionReport> posts_;
  std::vector<PositionReport> testing_posts_;
};

// ---- a job from start to end -------------------------------------------------------------------

TEST_F(TrackingLoopTest, DeliversAJobIntoTheQueue) {
  start();
  auto s = showing();
  s.events = {Toll{12}};  // events of the starting tick are not the job's
  tick(s);
  ASSERT_TRUE(loop_->tracked());
  EXPECT_TRUE(tracked().events.empty());
  EXPECT_TRUE(fs::exists(file("current-job.json"))) << "written in the tick the job starts";

  s = showing();
  s.speed_ms = 25;
  s.odometer_km = 1010;
  s.fuel_l = 296;
  s.x = 500;
  s.events = {Fine{"speeding", 250}};
  tick(s);
  s.events = {};
  s.odometer_km = 1012.5;
  s.fuel_l = 295.5;
  s.x = 1000;
  tick(s);

  auto done = ended(JobResult::delivered);
  done.odometer_km = 1012.625;
  done.fuel_l = 295.375;
  done.cargo_damage = 0.03;
  done.x = 1000;
  done.z = 40;
  done.events = {Toll{18}};
  tick(done);

  EXPECT_FALSE(loop_->tracked());
  const auto queued = queue();
  ASSERT_EQ(queued.size(), 1u);
  const JobUpload& u = queued[0];
  EXPECT_EQ(u.started_at, "2026-03-01T08:05:09.000Z");
  EXPECT_EQ(u.finished_at, "2026-03-01T08:05:09.750Z");
  EXPECT_FALSE(u.multiplayer);
  EXPECT_FALSE(u.promods);
  const telemetry::FinishedJob& job = u.job;
  EXPECT_EQ(job.game, Game::ets2);
  EXPECT_EQ(job.job, test::cargo_job());
  EXPECT_EQ(job.status, JobStatus::delivered);
  EXPECT_EQ(job.driven_km, 12.625);
  EXPECT_EQ(job.odometer_start_km, 1000);
  EXPECT_EQ(job.odometer_end_km, 1012.625);
  EXPECT_EQ(job.max_speed_kmh, 25 * 3.6);
  EXPECT_EQ(job.cargo_damage, 0.03);
  EXPECT_EQ(job.started_at_ms, 0u);
  EXPECT_EQ(job.finished_at_ms, 750u);
  EXPECT_EQ(job.fuel_used_l, 4.625);
  EXPECT_EQ(job.revenue, 5120);
  EXPECT_EQ(job.game_distance_km, 351.5);
  EXPECT_EQ(job.passenger_satisfaction, std::nullopt);
  EXPECT_EQ(job.events, (std::vector<telemetry::TimedEvent>{{250, Fine{"speeding", 250}},
                                                           {750, Toll{18}}}));
  EXPECT_EQ(job.route, (std::vector<telemetry::RoutePoint>{{0, 0}, {1000, 0}, {1000, 40}}));

  EXPECT_EQ(read_queue(quobe::test::read_file(file("queue.json"))).value(), queued);
  EXPECT_FALSE(fs::exists(file("current-job.json")));
  EXPECT_EQ(upload_runs_, 1);
  ASSERT_EQ(testing_copies_.size(), 1u);
  EXPECT_EQ(testing_copies_[0], queued) << "the testing copy is the same job, same id";
  // The job's lines come before the status push of their tick, which logs the game.
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "Job started: Euro Truck Simulator 2, Berlin to Praha (cargo: Steel, 18.4 t)",
                       "Game found: Euro Truck Simulator 2 (singleplayer)",
                       "Job delivered: Berlin to Praha, 12.6 km, 4.6 l of fuel, singleplayer",
                   }));
}

// A cancelled job has no revenue of its own, whatever the block says; the times go on from the
// clock zero of a job taken up after a restart, shifted by its offset.
TEST_F(TrackingLoopTest, CancelsATakenUpJobOnItsOwnClock) {
  JobSnapshot saved = test::driven_job();
  saved.job = test::cargo_job();
  saved.odometer_start_km = 900;
  saved.fuel_used_l = 12.3;
  start({.job = saved, .restored = true, .clock_zero = zero - 3600s, .at_ms_offset = 3600000});
  auto online = showing();
  online.multiplayer = true;
  tick(online);
  tick(online);
  auto cancelled = ended(JobResult::cancelled);
  cancelled.delivery = telemetry::DeliveryResult{999, 1, 0.5};
  cancelled.multiplayer = true;
  tick(cancelled);

  const auto queued = queue();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].started_at, "2026-03-01T07:05:14.000Z");  // the saved job's own start
  EXPECT_EQ(queued[0].finished_at, "2026-03-01T08:05:09.500Z");
  EXPECT_TRUE(queued[0].multiplayer);
  EXPECT_EQ(queued[0].job.status, JobStatus::cancelled);
  EXPECT_EQ(queued[0].job.revenue, std::nullopt);
  EXPECT_EQ(queued[0].job.game_distance_km, std::nullopt);
  EXPECT_EQ(queued[0].job.passenger_satisfaction, std::nullopt);
  EXPECT_EQ(queued[0].job.events.size(), 2u) << "the saved events stay with the job";
  EXPECT_EQ(log().back(), "Job cancelled: Berlin to Praha, 100.0 km, 12.3 l of fuel, TruckersMP");
}

// A finished job is on disk from the pass after its tick: in queue.json, else in finished-jobs.json.
// When neither can take it, current-job.json lets it go too and the job is uploaded from memory,
// the web service being the only place left to keep it. A failed save is tried again at each tick.
TEST_F(TrackingLoopTest, AFinishedJobThatNoFileTakesIsUploadedFromMemory) {
  const auto block = [&](const char* tmp) { fs::create_directories(file(tmp) / "in-the-way"); };
  const auto unblock = [&](const char* tmp) { fs::remove_all(file(tmp)); };
  const auto in_file = [&](const char* name) -> std::size_t {
    const auto saved = read_queue(quobe::test::read_file(file(name)));
    return saved ? saved->size() : 0;
  };
  const std::string text = "Couldn't save the job queue: " +
                           std::make_error_code(std::errc::is_a_directory).message();
  block("queue.tmp");
  block("finished-jobs.tmp");
  start();
  tick(showing());
  ASSERT_TRUE(fs::exists(file("current-job.json")));
  tick(ended(JobResult::delivered));

  EXPECT_EQ(queue().size(), 1u) << "queued in memory";
  EXPECT_FALSE(fs::exists(file("current-job.json"))) << "a restart must not finish it again";
  EXPECT_EQ(upload_runs_, 1) << "uploaded from memory";
  EXPECT_EQ(log().back(), text);
  ASSERT_FALSE(pushed_.with([](auto& all) { return all.empty(); }));
  EXPECT_EQ(last_push().last_error, text);
  EXPECT_EQ(last_push().queued, 1u);

  unblock("finished-jobs.tmp");
  tick(TelemetrySnapshot{});
  EXPECT_EQ(in_file("finished-jobs.json"), 1u);
  EXPECT_FALSE(fs::exists(file("queue.json")));
  EXPECT_EQ(upload_runs_, 2) << "on disk: a run again, for a job on disk now";

  unblock("queue.tmp");
  tick(TelemetrySnapshot{});
  EXPECT_EQ(in_file("queue.json"), 1u);
  EXPECT_FALSE(fs::exists(file("finished-jobs.json")));
  EXPECT_EQ(last_push().last_error, std::nullopt) << "the failure is over";
  const auto lines = log();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), text), 1) << "one line for the failure";
}

TEST_F(TrackingLoopTest, EachJobGetsAFreshVersion4Id) {
  start();
  for (int i = 0; i < 2; ++i) {
    tick(showing());
    tick(ended(JobResult::delivered));
  }
  const auto queued = queue();
  ASSERT_EQ(queued.size(), 2u);
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const auto& u : queued) EXPECT_TRUE(std::regex_match(u.client_job_id, form)) << u.client_job_id;
  EXPECT_NE(queued[0].client_job_id, queued[1].client_job_id);
}

TEST(JobId, SetsTheVersionAndVariantBitsOnly) {
  std::array<std::uint8_t, 16> ones;
  ones.fill(0xFF);
  EXPECT_EQ(uuid_v4({}), "00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(uuid_v4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(uuid_v4({0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78, 0x9a,
                     0xbc, 0xde, 0xf0}),
            "12345678-9abc-4ef0-9234-56789abcdef0");
}

// ---- what is counted while a job runs ----------------------------------------------------------

struct FuelCase {
  const char* name;
  std::vector<double> levels;  // the first one at the job's start
  double used;
};

class FuelTest : public TrackingLoopTest, public ::testing::WithParamInterface<FuelCase> {};

TEST_P(FuelTest, CountsOnlyDropsOfUpTo25Litres) {
  start();
  for (double level : GetParam().levels) {
    auto s = showing();
    s.fuel_l = level;
    tick(s);
  }
  EXPECT_EQ(tracked().fuel_used_l, GetParam().used);
  EXPECT_EQ(tracked().last_fuel_l, GetParam().levels.back());
}

INSTANTIATE_TEST_SUITE_P(
    Drops, FuelTest,
    ::testing::Values(FuelCase{"small", {300, 299.5}, 0.5}, FuelCase{"exactly_25", {300, 275}, 25},
                      FuelCase{"over_25", {300, 260}, 0}, FuelCase{"refuelling", {260, 400}, 0},
                      FuelCase{"unchanged", {300, 300}, 0},
                      FuelCase{"on_after_a_refuel", {300, 299.5, 600, 598.5}, 2}),
    [](const auto& p) { return std::string(p.param.name); });

// While the game shows no job, fuel taken or burnt is not the job's, but its events are.
TEST_F(TrackingLoopTest, AGapWithoutTheJobShownCountsEventsButNoFuel) {
  start();
  tick(showing());
  auto gap = showing(std::nullopt);
  gap.fuel_l = 290;
  gap.events = {Fine{"red light", 100}};
  tick(gap);
  EXPECT_EQ(tracked().last_fuel_l, std::nullopt);
  EXPECT_EQ(tracked().events.size(), 1u);
  auto back = showing();
  back.fuel_l = 289;
  tick(back);
  back.fuel_l = 288.5;
  tick(back);
  EXPECT_EQ(tracked().fuel_used_l, 0.5);
}

TEST_F(TrackingLoopTest, ReversingNeverRaisesTheTopSpeed) {
  start();
  auto s = showing();
  s.speed_ms = 12;
  tick(s);  // the start: the top speed begins at 0
  EXPECT_EQ(tracked().max_speed_ms, 0);
  tick(s);
  s.speed_ms = -5;
  tick(s);
  s.speed_ms = 30;
  s.paused = true;
  tick(s);
  EXPECT_EQ(tracked().max_speed_ms, 12);

  // The status shows how fast the truck goes either way; the map post shows a reversing truck
  // standing.
  start();
  s = showing();
  s.speed_ms = -5;
  tick(s);
  ASSERT_FALSE(pushed_.with([](auto& all) { return all.empty(); }));
  EXPECT_EQ(last_push().live->speed_kmh, 5 * 3.6);
  ASSERT_FALSE(posts_.empty());
  EXPECT_EQ(posts_.back().speed_kmh, 0);
}

// ---- how jobs start, end, and are dropped ------------------------------------------------------

struct LineCase {
  const char* name;
  JobInfo job;
  std::string started;
};

class JobLineTest : public TrackingLoopTest, public ::testing::WithParamInterface<LineCase> {};

JobInfo of_kind(JobKind kind, std::string cargo, std::optional<std::uint32_t> passengers = {}) {
  JobInfo job = test::cargo_job();
  job.kind = kind;
  job.cargo = std::move(cargo);
  job.cargo_mass_kg = 0;
  job.passengers = passengers;
  return job;
}

TEST_P(JobLineTest, LogsTheJobsStartAndEnd) {
  start();
  auto s = showing(GetParam().job);
  tick(s);
  s.odometer_km = 1012.34;
  s.fuel_l = 296.46;
  tick(s);
  auto done = ended(JobResult::delivered);
  done.odometer_km = 1012.34;
  done.fuel_l = 296.46;
  tick(done);

  EXPECT_EQ(log(), (std::vector<std::string>{
                       "Job started: Euro Truck Simulator 2, " + GetParam().started,
                       "Game found: Euro Truck Simulator 2 (singleplayer)",
                       "Job delivered: " + telemetry::job_summary(GetParam().job) +
                           ", 12.3 km, 3.5 l of fuel, singleplayer",
                   }));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, JobLineTest,
    ::testing::Values(
        LineCase{"cargo", test::cargo_job(), "Berlin to Praha (cargo: Steel, 18.4 t)"},
        LineCase{"car", of_kind(JobKind::car, "Sports Car"), "Berlin to Praha by car (car: Sports Car)"},
        LineCase{"coach", of_kind(JobKind::passengers, "Passengers", 12),
                 "Berlin to Praha, 12 passengers (coach)"},
        LineCase{"coach_without_count", of_kind(JobKind::passengers, "Passengers"),
                 "Berlin to Praha by coach (coach)"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(JobLines, TellAJobWithoutAFuelFigure) {
  telemetry::FinishedJob job;
  job.job = test::cargo_job();
  job.status = JobStatus::cancelled;
  job.driven_km = 0.05;
  EXPECT_EQ(job_finished_line(job, false), "Job cancelled: Berlin to Praha, 0.1 km, fuel unknown, singleplayer");
  job.fuel_used_l = 0;
  EXPECT_EQ(job_finished_line(job, true), "Job cancelled: Berlin to Praha, 0.1 km, 0.0 l of fuel, TruckersMP");
}

// Another job or another game in the same tick replaces the tracked job, which never ended.
struct ReplaceCase {
  const char* name;
  TelemetrySnapshot next;
  std::vector<std::string> lines;  // after the first job's start
};

class ReplaceTest : public TrackingLoopTest, public ::testing::WithParamInterface<ReplaceCase> {};

TelemetrySnapshot in_ats(TelemetrySnapshot s) {
  s.game = Game::ats;
  return s;
}

const std::string dropped_line =
    "Job dropped: Berlin to Praha. It never ended, and the game now shows another job or truck.";

TEST_P(ReplaceTest, AnotherJobOrGameDropsTheTrackedJob) {
  const auto& c = GetParam();
  start();
  tick(showing());
  tick(c.next);
  EXPECT_EQ(tracked().job, *c.next.job);
  EXPECT_EQ(tracked().game, c.next.game);
  const auto lines = log();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.lines);
  EXPECT_TRUE(queue().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Replaced, ReplaceTest,
    ::testing::Values(
        ReplaceCase{"another_job",
                    showing(test::cargo_job("Wien", "Linz")),
                    {dropped_line, "Job started: Euro Truck Simulator 2, Wien to Linz (cargo: Steel, 18.4 t)"}},
        ReplaceCase{"the_same_job_in_the_other_game",
                    in_ats(showing()),
                    {dropped_line, "Job started: American Truck Simulator, Berlin to Praha (cargo: Steel, 18.4 t)",
                     "Game found: American Truck Simulator (singleplayer)"}}),
    [](const auto& p) { return std::string(p.param.name); });

// A result while nothing is tracked, and a result of another game than the tracked job's, finish
// nothing: the other game's revenue and odometer are not the job's.
TEST_F(TrackingLoopTest, AResultOfAnotherGameLeavesTheJobTracked) {
  start();
  tick(ended(JobResult::delivered));
  EXPECT_TRUE(queue().empty());

  tick(showing());
  auto other = ended(JobResult::delivered);
  other.game = Game::ats;
  other.odometer_km = 250000;
  other.events = {Toll{7}};
  tick(other);
  ASSERT_TRUE(loop_->tracked());
  EXPECT_TRUE(queue().empty());
  EXPECT_TRUE(tracked().events.empty()) << "the other game's events are not the job's";
  EXPECT_EQ(log().size(), 3u) << "game found, job started, the other game found; nothing more";

  auto own = ended(JobResult::delivered);
  own.odometer_km = 1020;
  tick(own);
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_EQ(queue()[0].job.game, Game::ets2);
  EXPECT_EQ(queue()[0].job.driven_km, 20);
}

// A job saved before the restart whose start lies beyond the odometer the game shows now was
// driven with another truck or profile.
struct DiscardCase {
  const char* name;
  TelemetrySnapshot next;
  std::vector<std::string> lines;
  bool tracked;  // a new job
};

class DiscardTest : public TrackingLoopTest, public ::testing::WithParamInterface<DiscardCase> {};

TelemetrySnapshot at_odometer(TelemetrySnapshot s, double km) {
  s.odometer_km = km;
  return s;
}

TEST_P(DiscardTest, ARestoredJobAheadOfTheOdometerGoesSilently) {
  const auto& c = GetParam();
  JobSnapshot saved = test::driven_job();
  saved.odometer_start_km = 900;
  ASSERT_TRUE(write_current_job(temp_.path(),
                                telemetry::SavedJob{.saved_at = "x", .clock_zero = "y", .job = saved}));
  start({.job = saved, .restored = true, .clock_zero = zero});
  tick(c.next);
  EXPECT_EQ(log(), c.lines);
  EXPECT_TRUE(queue().empty());
  EXPECT_EQ(upload_runs_, 0);
  ASSERT_EQ(loop_->tracked().has_value(), c.tracked);
  if (c.tracked) {
    EXPECT_EQ(tracked().odometer_start_km, 500);
  }
  EXPECT_EQ(fs::exists(file("current-job.json")), c.tracked);
}

INSTANTIATE_TEST_SUITE_P(
    Restored, DiscardTest,
    ::testing::Values(
        DiscardCase{"with_a_result",
                    at_odometer(ended(JobResult::delivered), 500),
                    {"Game found: Euro Truck Simulator 2 (singleplayer)"},
                    false},
        DiscardCase{"with_the_same_job_shown",
                    at_odometer(showing(), 500),
                    {dropped_line, "Job started: Euro Truck Simulator 2, Berlin to Praha (cargo: Steel, 18.4 t)",
                     "Game found: Euro Truck Simulator 2 (singleplayer)"},
                    true}),
    [](const auto& p) { return std::string(p.param.name); });

// Once the game has shown the restored job again, it is an ordinary job: a later result ahead of
// its start odometer is not a reason to drop it.
TEST_F(TrackingLoopTest, ARestoredJobSeenAgainIsFinishedNormally) {
  JobSnapshot saved = test::driven_job();
  saved.odometer_start_km = 900;
  start({.job = saved, .restored = true, .clock_zero = zero});
  auto s = showing();
  s.odometer_km = 950;
  tick(s);
  auto done = ended(JobResult::delivered);
  done.odometer_km = 800;  // the odometer went back: only driven_km notices
  tick(done);
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_EQ(queue()[0].job.driven_km, 0);
}

// ---- without a game ----------------------------------------------------------------------------

TEST_F(TrackingLoopTest, AJobWaitsForTheGameToComeBack) {
  start();
  tick(showing());
  auto moved = showing();
  moved.odometer_km = 1001;
  moved.x = 40;
  tick(moved);
  const std::string written = quobe::test::read_file(file("current-job.json"));

  source_->error = "The telemetry plugin's memory could not be read.";
  tick(TelemetrySnapshot{});
  EXPECT_NE(quobe::test::read_file(file("current-job.json")), written)
      << "what changed since the last save is written when the game goes";
  const std::string gone = quobe::test::read_file(file("current-job.json"));
  clock_->advance(60s);
  tick(TelemetrySnapshot{});
  EXPECT_EQ(quobe::test::read_file(file("current-job.json")), gone) << "once";
  ASSERT_TRUE(loop_->tracked());
  EXPECT_EQ(last_push().game, std::nullopt);
  EXPECT_EQ(last_push().current_job, std::nullopt);
  EXPECT_EQ(last_push().game_problem, source_->error);

  source_->error.reset();
  auto back = showing();
  back.odometer_km = 1005;
  tick(back);
  EXPECT_EQ(last_push().current_job, test::cargo_job());
  EXPECT_EQ(last_push().live->driven_km, 5);
  EXPECT_EQ(log().back(), "Game found: Euro Truck Simulator 2 (singleplayer)");
}

TEST_F(TrackingLoopTest, AFinishedSourceEndsTheLoopWithAnEmptyStatus) {
  start();
  tick(showing());
  source_->next = TelemetrySnapshot{};
  source_->finished = true;
  EXPECT_FALSE(loop_->tick());
  EXPECT_EQ(last_push().game, std::nullopt);
  EXPECT_EQ(last_push().live, std::nullopt);
  EXPECT_EQ(log().back(), "Game gone");
}

// The task's own rhythm: the first tick at once, missed ticks caught up without waiting.
TEST(RunTracker, TicksOnTheClockAndEndsWithTheSource) {
  quobe::test::TempFolder temp;
  auto clock = std::make_shared<platform::ManualClock>();
  Runtime runtime(RuntimeOptions{.task_threads = 1});
  auto tracker = Tracker::create(
      {.folder = temp.path(), .log = test::make_log(temp.path()), .clock = clock, .executor = runtime.executor()});
  auto source = std::make_unique<ScriptedSource>();
  ScriptedSource& script = *source;
  const auto reads = source->reads;
  std::promise<void> ended;
  runtime.spawn([&, source = std::move(source)]() mutable -> asio::awaitable<void> {
    co_await run_tracker({.clock_zero = zero}, tracker, std::move(source), {.period = 250ms, .env = {}});
    ended.set_value();
  });
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(*reads, 1);
  clock->advance(1s);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(*reads, 5);

  script.finished = true;
  clock->advance(250ms);
  EXPECT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(*reads, 6);
}

// Without a game the task stops reading until one may have come (the source waits for it), and
// reads at once when it has: no tick is spent on finding the game missing again.
TEST(RunTracker, WithoutAGameWaitsForOneInsteadOfTicking) {
  quobe::test::TempFolder temp;
  auto clock = std::make_shared<platform::ManualClock>();
  Runtime runtime(RuntimeOptions{.task_threads = 1});
  auto tracker = Tracker::create(
      {.folder = temp.path(), .log = test::make_log(temp.path()), .clock = clock, .executor = runtime.executor()});
  auto source = std::make_unique<ScriptedSource>();
  ScriptedSource& script = *source;
  script.wait_clock = clock.get();
  const auto reads = source->reads;
  const auto waits = source->waits;
  runtime.spawn([&, source = std::move(source)]() mutable -> asio::awaitable<void> {
    co_await run_tracker({.clock_zero = zero}, tracker, std::move(source), {.period = 250ms, .env = {}});
  });
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  // A change of the job files handed over at a tick is written first: until then the ticks go on.
  for (int i = 0; i < 40 && *waits == 0; ++i) {
    tracker->job_files().wait_idle();
    clock->advance(250ms);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
  }
  ASSERT_EQ(*waits, 1);
  const int before = *reads;
  clock->advance(10min);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(*reads, before) << "no tick while it waits";

  script.next = showing();
  clock->advance(50min);  // the game comes
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(*reads, before + 1) << "read at once";
  clock->advance(250ms);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(*reads, before + 2) << "and every tick again";
  EXPECT_EQ(*waits, 1);
  runtime.shutdown();
}

// A tick that throws ends only itself: one line in the log while it fails the same way, and the
// next tick comes on time.
TEST(RunTracker, ATickThatThrowsIsLoggedOnceAndTheNextOneComes) {
  quobe::test::TempFolder temp;
  auto clock = std::make_shared<platform::ManualClock>();
  auto log = test::make_log(temp.path());
  Runtime runtime(RuntimeOptions{.task_threads = 1});
  auto tracker = Tracker::create(
      {.folder = temp.path(), .log = log, .clock = clock, .executor = runtime.executor()});
  auto source = std::make_unique<ScriptedSource>();
  ScriptedSource& script = *source;
  const auto reads = source->reads;
  script.fail.with([](auto& f) { f = "the block went away mid-copy"; });
  runtime.spawn([&, source = std::move(source)]() mutable -> asio::awaitable<void> {
    co_await run_tracker({.clock_zero = zero}, tracker, std::move(source), {.period = 250ms, .env = {}});
  });
  const auto tick = [&] {
    clock->advance(250ms);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
  };
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  tick();
  script.fail.with([](auto& f) { f.reset(); });
  tick();
  script.fail.with([](auto& f) { f = "the block went away mid-copy"; });
  tick();
  runtime.shutdown();

  EXPECT_EQ(*reads, 4);
  const std::string line =
      "The tracking tick failed on an unexpected error and goes on at its next turn: the block went "
      "away mid-copy";
  EXPECT_EQ(test::log_lines(*log), (std::vector<std::string>{line, line}));
}

// ---- live position -----------------------------------------------------------------------------

TEST_F(TrackingLoopTest, StandingPostsEvery10SecondsWithOneTrailPoint) {
  start();
  auto s = showing();
  s.speed_ms = 0.4;
  ticks(81, s);  // 20 s and one tick
  ASSERT_EQ(posts_.size(), 3u);
  EXPECT_TRUE(posts_[0].path.empty());
  for (std::size_t i = 1; i < posts_.size(); ++i) {
    ASSERT_EQ(posts_[i].path.size(), 1u) << i;
    EXPECT_EQ(posts_[i].path[0].age_ms, 9750u) << "taken at the tick after the post";
  }
  EXPECT_EQ(posts_[1].at, "2026-03-01T08:05:19.000Z");
  EXPECT_EQ(testing_posts_, posts_) << "the testing site gets the same reports";
}

TEST_F(TrackingLoopTest, DrivingPostsEvery2SecondsWithTheTicksBetween) {
  start();
  auto s = showing();
  s.job.reset();
  ticks(9, s, 5.0);
  ASSERT_EQ(posts_.size(), 2u);
  const PositionReport& post = posts_[1];
  EXPECT_EQ(post.x, 40);
  EXPECT_DOUBLE_EQ(post.speed_kmh, 72);
  EXPECT_EQ(post.job, std::nullopt);
  EXPECT_EQ(post.crossings, 0u);
  EXPECT_EQ(post.server, std::nullopt);
  ASSERT_EQ(post.path.size(), 7u);
  EXPECT_EQ(post.path.front(), (PathPoint{5, 0, 1750}));
  EXPECT_EQ(post.path.back(), (PathPoint{35, 0, 250}));

  start();
  s = showing();
  tick(s);
  EXPECT_EQ(posts_.back().job, (JobCities{"Berlin", "Praha"}));
}

// On a busy machine a tick comes a little late and the next one on time again: every tick between
// two posts still gives its point, while a tick that comes right behind another (a catch-up after
// a stall) gives none.
TEST_F(TrackingLoopTest, TicksAroundThePeriodEachKeepTheirPoint) {
  start();
  auto s = showing(std::nullopt);
  const platform::MonoTime t0 = clock_->now();
  auto tick_at = [&](std::chrono::milliseconds at) {
    clock_->advance(t0 + at - clock_->now());
    source_->next = s;
    EXPECT_TRUE(loop_->tick());
    io_.restart();
    io_.poll();
    s.x += 5;
  };
  for (int at : {0, 260, 500, 760, 1000, 1260, 1500, 1760, 2000}) tick_at(std::chrono::milliseconds(at));
  ASSERT_EQ(posts_.size(), 2u);
  EXPECT_EQ(posts_[1].path.size(), 7u);

  for (int at : {2250, 3240, 3245, 3250, 3500, 3750, 4000}) tick_at(std::chrono::milliseconds(at));
  ASSERT_EQ(posts_.size(), 3u);
  std::vector<std::uint32_t> ages;
  for (const PathPoint& p : posts_[2].path) ages.push_back(p.age_ms);
  EXPECT_EQ(ages, (std::vector<std::uint32_t>{1750, 760, 500, 250})) << "the catch-up ticks right behind 3240 ms add none";
}

TEST_F(TrackingLoopTest, TheTrailKeepsTwentyPointsAMetreApart) {
  start();
  auto s = showing();
  s.speed_ms = 0;  // the standing rhythm, while the truck is carried along
  tick(s);
  s.x = 100;
  ticks(29, s, 2.0);  // two metres a tick: a point each tick, 29 in all
  s.x = 200;
  ticks(10, s, 0.5);  // half a metre a tick: a point every second tick
  tick(s);            // 10 s after the first post
  ASSERT_EQ(posts_.size(), 2u);
  const auto& path = posts_[1].path;
  ASSERT_EQ(path.size(), 20u) << "the oldest points made room";
  EXPECT_EQ(path.front().x, 128);
  EXPECT_EQ(path.back(), (PathPoint{204, 0, 500}));
  for (std::size_t i = 15; i < 20; ++i) EXPECT_EQ(path[i].x, 200.0 + static_cast<double>(i - 15));
}

TEST_F(TrackingLoopTest, PausedOrGoneNothingIsPostedAndOldPointsStayHome) {
  start();
  auto s = showing();
  s.speed_ms = 0;
  tick(s);
  s.x = 10;
  tick(s);  // a trail point
  auto paused = s;
  paused.paused = true;
  for (int i = 0; i < 4 * 70; ++i) tick(paused);
  tick(TelemetrySnapshot{});
  EXPECT_EQ(posts_.size(), 1u);
  s.x = 20;
  tick(s);
  ASSERT_EQ(posts_.size(), 2u);
  EXPECT_TRUE(posts_[1].path.empty()) << "the point is more than a minute old";
}

// The tick's ProMods flag goes with a job finished in it and with a position posted in it.
TEST_F(TrackingLoopTest, TheProModsFlagGoesWithTheJobAndThePosition) {
  const fs::path game_log = temp_ / "Euro Truck Simulator 2" / "game.log.txt";
  fs::create_directories(game_log.parent_path());
  quobe::test::write_file(game_log, "00:00:04.125 : [MOD] P0 promods-map : ProMods Europe 2.70\n");
  fs::last_write_time(game_log, std::chrono::file_clock::from_sys(clock_->wall_now() - 60s));
  env_ = [data = temp_.path().string()](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return data;
    return std::nullopt;
  };
  start();
  tick(showing());
  tick(ended(JobResult::delivered));
  ASSERT_EQ(posts_.size(), 1u);
  EXPECT_TRUE(posts_[0].promods);
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_TRUE(queue()[0].promods);
}

TEST_F(TrackingLoopTest, CountsFerriesAndTrainsBetweenPosts) {
  start();
  auto s = showing();
  tick(s);
  s.events = {Ferry{"Calais", "Dover", 480}};
  tick(s);
  s.events = {Fine{"speeding", 250}, Train{"Calais", "Folkestone", 300}};
  tick(s);
  s.events = {};
  ticks(6, s);
  ASSERT_EQ(posts_.size(), 2u);
  EXPECT_EQ(posts_[1].crossings, 2u);
  ticks(8, s);
  EXPECT_EQ(posts_.back().crossings, 0u);
}

}  // namespace
}  // namespace quobe::tracker
