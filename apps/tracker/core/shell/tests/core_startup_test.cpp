#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/test/temp_folder.hpp"
#include "quobe/testing/game_host.hpp"
#include "quobe/tracker/auth.hpp"
#include "quobe/tracker/core_startup.hpp"
#include "quobe/tracker/job_files.hpp"
#include "quobe/tracker/utc_time.hpp"

namespace quobe::tracker {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

platform::EnvLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// The messages of a tracker.log, without their times.
std::vector<std::string> log_messages(const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(quobe::test::read_file(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("  ") + 2));
  return lines;
}

telemetry::JobInfo job_info() {
  return {"Berlin", "Praha", "Posped", "Kaarfor", "Steel", 18400, 352, 12840,
          telemetry::JobKind::cargo, std::nullopt};
}

telemetry::JobUpload upload(std::string id) {
  telemetry::JobUpload u;
  u.client_job_id = std::move(id);
  u.started_at = "2025-12-31T20:00:00.000Z";
  u.finished_at = "2025-12-31T21:00:00.000Z";
  u.job.job = job_info();
  return u;
}

class CoreStartupTest : public ::testing::Test {
 protected:
  CoreOptions options(std::map<std::string, std::string> env = {}) {
    env.emplace("XDG_DATA_HOME", temp_.path().string());
    return CoreOptions{.env = environment(std::move(env)),
                       .telemetry_shm = std::nullopt,
                       .status_listener =
                           [this](Status s) { statuses_.with([&](auto& all) { all.push_back(s); }); },
                       .clock = clock_,
                       .tick_period = 250ms,
                       .task_threads = 2};
  }

  fs::path folder() const { return temp_ / "app.quobe.tracker"; }
  std::vector<std::string> log() const { return log_messages(folder() / "tracker.log"); }
  std::vector<Status> statuses() { return statuses_.with([](auto& all) { return all; }); }

  quobe::test::TempFolder temp_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  Guarded<std::vector<Status>> statuses_;
};

// What the earlier run left: a login, two jobs waiting and a job in progress, saved a minute ago.
TEST_F(CoreStartupTest, StartsFromTheDataFolderAndTakesUpWhatTheLastRunLeft) {
  ASSERT_TRUE(platform::create_private_folder(folder()).has_value());
  ASSERT_TRUE(save_queue(folder(), {upload("a"), upload("b")}).has_value());
  ASSERT_TRUE(save_auth(folder(), Auth{.token = "s3cret-token", .driver_name = "Ana"}).has_value());
  telemetry::SavedJob saved;
  saved.saved_at = format_utc_millis(clock_->wall_now() - 60s);
  saved.clock_zero = format_utc_millis(clock_->wall_now() - 3600s);
  saved.job.job = job_info();
  saved.job.started_at_ms = 1000;
  ASSERT_TRUE(write_current_job(folder(), saved).has_value());

  auto core = start_core(options());
  ASSERT_TRUE(core.has_value()) << core.error();
  EXPECT_EQ((*core)->data_folder(), folder());
  ASSERT_TRUE(clock_->wait_for_sleepers(1)) << "the tracking task ticks on the given clock";
  (*core)->stop();

  EXPECT_EQ(log(), (std::vector<std::string>{
                       "Quobe 0.7.1 started",
                       "2 jobs from earlier still waiting to be sent",
                       "Picked up the job from before the restart: Berlin to Praha, started "
                       "2025-12-31T23:00:01.000Z, last saved " + saved.saved_at,
                   }));
  const Status status = status_snapshot(*(*core)->tracker());
  EXPECT_EQ(status.queued, 2u);
  EXPECT_TRUE(status.linked);
  EXPECT_EQ(status.driver_name, "Ana");
  EXPECT_FALSE(status.game);
  EXPECT_TRUE(fs::exists(folder() / "current-job.json")) << "a job taken up stays saved";
}

TEST_F(CoreStartupTest, CreatesAPrivateDataFolderAndStopsTwice) {
  auto core = start_core(options());
  ASSERT_TRUE(core.has_value()) << core.error();
  (*core)->stop();
  (*core)->stop();

  struct stat info {};
  ASSERT_EQ(::stat(folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(log(), std::vector<std::string>{"Quobe 0.7.1 started"});
  EXPECT_TRUE(statuses().empty()) << "no game, no problem: nothing to push";
}

TEST_F(CoreStartupTest, NoDataFolderNoCore) {
  quobe::test::write_file(temp_ / "file", "not a folder");
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string error_start;
  };
  const Case cases[] = {
      {"nowhere", {{"XDG_DATA_HOME", ""}}, "The home folder is unknown"},
      {"under a file", {{"XDG_DATA_HOME", (temp_ / "file").string()}}, "Couldn't create the folder"},
  };
  for (const auto& c : cases) {
    auto opts = options();
    opts.env = environment(c.env);
    const auto core = start_core(std::move(opts));
    ASSERT_FALSE(core.has_value()) << c.name;
    EXPECT_EQ(core.error().rfind(c.error_start, 0), 0u) << c.name << ": " << core.error();
  }
}

// The block's name comes from the caller, else from QUOBE_TELEMETRY_SHM, else the default.
TEST_F(CoreStartupTest, ReadsTheBlockItIsToldOf) {
  quobe::testing::GameHost host;
  ASSERT_TRUE(host.loaded()) << host.load_error();
  ASSERT_TRUE(quobe::testing::name_process_as_game("eut2"));
  ASSERT_EQ(host.init(quobe::testing::game("eut2", 1, 18)), 0);
  host.resume();

  struct Case {
    const char* name;
    std::optional<std::string> given;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {
      {"from the environment", std::nullopt, {{"QUOBE_TELEMETRY_SHM", host.mapping_name()}}},
      {"given", host.mapping_name(), {{"QUOBE_TELEMETRY_SHM", "/quobe-test-nothing-here"}}},
  };
  for (const auto& c : cases) {
    statuses_.with([](auto& all) { all.clear(); });
    auto opts = options(c.env);
    opts.telemetry_shm = c.given;
    auto core = start_core(std::move(opts));
    ASSERT_TRUE(core.has_value()) << core.error();
    // Both sleep on the given clock once their first round is over: the tracking task and the
    // testing-copy loop.
    ASSERT_TRUE(clock_->wait_for_sleepers(2)) << c.name;
    (*core)->stop();

    const auto pushed = statuses();
    ASSERT_EQ(pushed.size(), 1u) << c.name;
    EXPECT_EQ(pushed[0].game, telemetry::Game::ets2) << c.name;
    EXPECT_EQ(log().back(), "Game found: Euro Truck Simulator 2 (singleplayer)") << c.name;
  }
}

}  // namespace
}  // namespace quobe::tracker
