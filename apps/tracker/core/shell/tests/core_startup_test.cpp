#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/platform/files.hpp"
#include "quobe/telemetry/records_json.hpp"
#include "quobe/test/fake_environment.hpp"
#include "quobe/test/fifo.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/test/game_host.hpp"
#include "quobe/test/web_service.hpp"
#include "quobe/tracker/auth.hpp"
#include "quobe/tracker/core_startup.hpp"
#include "quobe/tracker/job_files.hpp"
#include "quobe/tracker/utc_time.hpp"

namespace quobe::tracker {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using quobe::test::ScriptedReply;

// The core's tasks that sleep on its clock once they have nothing to do: the tracking tick, the
// account refresh, the upload loop and the testing-copy loop.
constexpr std::size_t core_sleepers = 4;
constexpr const char* jobs_path = "/api/v1/tracker/jobs";
constexpr const char* me_path = "/api/v1/tracker/me";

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
  // The web service is always the fake one: no test reaches out of this machine.
  CoreOptions options(std::map<std::string, std::string> env = {}) {
    env.emplace("XDG_DATA_HOME", temp_.path().string());
    env.emplace("QUOBE_API_URL", service_.base());
    return CoreOptions{.env = quobe::test::fake_environment(std::move(env)),
                       .telemetry_shm = std::nullopt,
                       .status_listener =
                           [this](Status s) { statuses_.with([&](auto& all) { all.push_back(s); }); },
                       .clock = clock_,
                       .tick_period = 250ms,
                       .task_threads = 2};
  }

  fs::path folder() const { return temp_ / "app.quobe.tracker"; }
  // A job in progress that started an hour ago, as the last run saved it a minute ago.
  telemetry::SavedJob saved_a_minute_ago() const {
    telemetry::SavedJob saved;
    saved.saved_at = format_utc_millis(clock_->wall_now() - 60s);
    saved.clock_zero = format_utc_millis(clock_->wall_now() - 3600s);
    saved.job.job = job_info();
    return saved;
  }
  std::vector<std::string> log() const { return log_messages(folder() / "tracker.log"); }

  // A core that reads `host`'s block and tracks the job it starts, confirmed by a second read.
  std::unique_ptr<Core> start_tracking_a_job(quobe::test::GameHost& host) {
    if (!host.loaded() || host.init(quobe::test::game("eut2", 1, 18)) != 0) {
      ADD_FAILURE() << "no game host: " << host.load_error();
      return nullptr;
    }
    host.resume();
    host.start_job();
    auto opts = options();
    opts.telemetry_shm = host.mapping_name();
    auto core = start_core(opts);
    if (!core) {
      ADD_FAILURE() << core.error();
      return nullptr;
    }
    EXPECT_TRUE(clock_->wait_for_sleepers(core_sleepers));
    clock_->advance(250ms);
    EXPECT_TRUE(clock_->wait_for_sleepers(core_sleepers));
    return *std::move(core);
  }
  std::vector<Status> statuses() { return statuses_.with([](auto& all) { return all; }); }

  quobe::test::TempFolder temp_;
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  Guarded<std::vector<Status>> statuses_;
  quobe::test::WebService service_;
};

// What the earlier run left: a login, two jobs waiting and a job in progress, saved a minute ago.
TEST_F(CoreStartupTest, StartsFromTheDataFolderAndTakesUpWhatTheLastRunLeft) {
  ASSERT_TRUE(platform::create_private_folder(folder()).has_value());
  ASSERT_TRUE(save_queue(folder(), {upload("a"), upload("b")}).has_value());
  ASSERT_TRUE(save_auth(folder(), Auth{.token = "s3cret-token", .driver_name = "Ana"}).has_value());
  telemetry::SavedJob saved = saved_a_minute_ago();
  saved.job.started_at_ms = 1000;
  ASSERT_TRUE(write_current_job(folder(), saved).has_value());
  service_.push("POST", jobs_path, ScriptedReply(503, "").held());

  auto core = start_core(options());
  ASSERT_TRUE(core.has_value()) << core.error();
  EXPECT_EQ((*core)->data_folder(), folder());
  ASSERT_TRUE(service_.wait_for_held(1)) << "the jobs from earlier go out at once";
  ASSERT_TRUE(clock_->wait_for_sleepers(core_sleepers - 1)) << "the tracking tick, the refresh and the testing-copy loop";
  const auto posted = service_.requests("POST", jobs_path);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].header("Authorization"), "Bearer s3cret-token");
  EXPECT_EQ(posted[0].body, json::serialize(upload("a"), json::Form::compact));

  EXPECT_EQ(log(), (std::vector<std::string>{
                       "Quobe 0.7.1 started",
                       "2 jobs from earlier still waiting to be sent",
                       "Picked up the job from before the restart: Berlin to Praha, started "
                       "2025-12-31T23:00:01.000Z, last saved " + saved.saved_at,
                   }));
  service_.release_held();
  ASSERT_TRUE(clock_->wait_for_sleepers(core_sleepers)) << "the upload loop waits for its next run";
  (*core)->stop();

  const Status status = status_snapshot(*(*core)->tracker());
  EXPECT_EQ(status.queued, 2u);
  EXPECT_TRUE(status.linked);
  EXPECT_EQ(status.driver_name, "Ana");
  EXPECT_FALSE(status.game);
  EXPECT_TRUE(fs::exists(folder() / "current-job.json")) << "a job taken up stays saved";
}

// Building the core starts nothing: the shell builds its states, tray and windows on the Tracker
// before any task could push a status or accept a job. Only start() sets the work going.
TEST_F(CoreStartupTest, BuildingStartsNoWorkUntilStart) {
  ASSERT_TRUE(platform::create_private_folder(folder()).has_value());
  ASSERT_TRUE(save_queue(folder(), {upload("a")}).has_value());
  ASSERT_TRUE(save_auth(folder(), Auth{.token = "s3cret-token", .driver_name = "Ana"}).has_value());
  ASSERT_TRUE(write_current_job(folder(), saved_a_minute_ago()).has_value());
  service_.set_reply("POST", jobs_path, ScriptedReply(503, ""));
  auto opts = options();
  opts.task_threads = 1;  // tasks run in the order they were started

  auto core = build_core(std::move(opts));
  ASSERT_TRUE(core.has_value()) << core.error();
  // Anything started before this task has run its first step by the time it runs.
  std::promise<void> ran;
  spawn((*core)->executor(), [&ran]() -> asio::awaitable<void> {
    ran.set_value();
    co_return;
  });
  ran.get_future().wait();
  EXPECT_EQ(clock_->sleepers(), 0u);
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_TRUE(statuses().empty());
  EXPECT_EQ(log(), (std::vector<std::string>{"Quobe 0.7.1 started",
                                             "1 job from earlier still waiting to be sent"}));

  ASSERT_TRUE((*core)->start().has_value());
  ASSERT_TRUE(service_.wait_for_requests(1)) << "the job from earlier goes out at once";
  ASSERT_TRUE(clock_->wait_for_sleepers(core_sleepers));
  const auto lines = log();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2].rfind("Picked up the job from before the restart", 0), 0u) << lines[2];
  EXPECT_TRUE((*core)->start().has_value()) << "a second start does nothing";
  (*core)->stop();
  EXPECT_EQ(service_.requests("POST", jobs_path).size(), 1u);
}

// The account refresh runs on the core's clock, and every request of the run goes to the address
// QUOBE_API_URL named at start, even once the environment says otherwise.
TEST_F(CoreStartupTest, TheServerLinkKeepsTheAddressItStartedWith) {
  ASSERT_TRUE(platform::create_private_folder(folder()).has_value());
  ASSERT_TRUE(save_auth(folder(), Auth{.token = "s3cret-token", .driver_name = "Ana"}).has_value());
  service_.set_reply("GET", me_path, ScriptedReply(200, R"({"driver":{"name":"Ana"}})"));
  quobe::test::WebService elsewhere;
  auto address = std::make_shared<Guarded<std::string>>(service_.base());
  auto opts = options();
  opts.env = [address, data = temp_.path().string()](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return data;
    if (name == "QUOBE_API_URL") return address->with([](auto& a) { return a; });
    return std::nullopt;
  };

  auto core = start_core(std::move(opts));
  ASSERT_TRUE(core.has_value()) << core.error();
  address->with([&](auto& a) { a = elsewhere.base(); });
  ASSERT_TRUE(clock_->wait_for_sleepers(core_sleepers));
  clock_->advance(4s);
  ASSERT_TRUE(clock_->wait_for_sleepers(core_sleepers));
  EXPECT_TRUE(service_.requests().empty()) << "nothing queued, and no refresh before 5 s";
  clock_->advance(1s);
  ASSERT_TRUE(service_.wait_for_requests(1));
  ASSERT_TRUE(clock_->wait_for_sleepers(core_sleepers));
  (*core)->stop();

  const auto sent = service_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].path, me_path);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer s3cret-token");
  EXPECT_TRUE(elsewhere.requests().empty());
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

// A task that ends on an exception leaves one plain sentence in the log.
TEST_F(CoreStartupTest, ATaskThatFailsIsLoggedOnce) {
  auto core = start_core(options());
  ASSERT_TRUE(core.has_value()) << core.error();
  spawn((*core)->executor(), []() -> asio::awaitable<void> {
    throw std::runtime_error("queue.json is a folder");
    co_return;
  });
  const std::string line = "A background task stopped on an unexpected error: queue.json is a folder";
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (log().back() != line && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);  // the task fails on a thread of the core's own
  }
  (*core)->stop();
  EXPECT_EQ(log(), (std::vector<std::string>{"Quobe 0.7.1 started", line}));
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
    opts.env = quobe::test::fake_environment(c.env);
    const auto core = start_core(std::move(opts));
    ASSERT_FALSE(core.has_value()) << c.name;
    EXPECT_EQ(core.error().rfind(c.error_start, 0), 0u) << c.name << ": " << core.error();
  }
}

// One tracker per data folder: a second one would finish every delivery a second time. The first
// one keeps the folder until it is gone, also after a stop.
TEST_F(CoreStartupTest, ASecondTrackerOnTheSameFolderDoesNotStart) {
  auto first = start_core(options());
  ASSERT_TRUE(first.has_value()) << first.error();
  (*first)->stop();
  // Whatever the player deletes in the folder (an old version's lock file, say).
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    if (entry.path().filename() != "tracker.log") std::filesystem::remove_all(entry.path());
  }

  const auto second = start_core(options());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "Quobe is already running with the data folder " + folder().string() +
                                ". Only one can track the deliveries.");
  EXPECT_EQ(log(), std::vector<std::string>{"Quobe 0.7.1 started"}) << "the second one writes nothing";

  first->reset();
  auto third = start_core(options());
  EXPECT_TRUE(third.has_value()) << "free once the first is gone";
}

// Files left by an earlier version with modes that let others read them: the folder, auth.json and
// the files appended to line by line (the log, the jobs the service refused) are made the owner's
// alone at start.
TEST_F(CoreStartupTest, TakesTheFolderTheLoginAndTheLogsAwayFromOtherUsers) {
  ASSERT_TRUE(platform::create_private_folder(folder()).has_value());
  ASSERT_TRUE(save_auth(folder(), Auth{.token = "s3cret-token", .driver_name = "Ana"}).has_value());
  const char* appended[] = {"tracker.log", "tracker.old.log", "rejected.jsonl"};
  for (const char* name : appended) quobe::test::write_file(folder() / name, "an older version's line\n");
  ::chmod(folder().c_str(), 0755);
  ::chmod((folder() / "auth.json").c_str(), 0644);
  ::chmod((folder() / "tracker.log").c_str(), 0644);
  ::chmod((folder() / "tracker.old.log").c_str(), 0664);
  ::chmod((folder() / "rejected.jsonl").c_str(), 0640);

  auto core = start_core(options());
  ASSERT_TRUE(core.has_value()) << core.error();
  (*core)->stop();
  EXPECT_EQ(fs::status(folder()).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(folder() / "auth.json").permissions(), fs::perms(0600));
  for (const char* name : appended) {
    EXPECT_EQ(fs::status(folder() / name).permissions(), fs::perms(0600)) << name;
  }
  EXPECT_EQ(quobe::test::read_file(folder() / "rejected.jsonl"), "an older version's line\n");
  EXPECT_TRUE(status_snapshot(*(*core)->tracker()).linked);
}

// A data folder that another user owns (made ready by them, with links and files of theirs in it)
// is not used: the start fails with a message that names the folder and its owner, and nothing in
// it is touched.
TEST_F(CoreStartupTest, ADataFolderOfAnotherUserIsRefused) {
  std::string owner;
  if (::geteuid() == 0) {
    ASSERT_TRUE(platform::create_private_folder(folder()).has_value());
    ASSERT_EQ(::chmod(folder().c_str(), 0777), 0);
    ASSERT_EQ(::chown(folder().c_str(), 54321, 54321), 0);
    owner = "user 54321";
  } else {
    // Without root nothing can be given away; a link to a folder of root's is one all the same.
    fs::create_directory_symlink("/", folder());
    owner = "root";
  }
  const fs::path planted = folder() / "tracker.log";
  if (::geteuid() == 0) fs::create_symlink(temp_ / "outside", planted);

  const auto core = start_core(options());
  ASSERT_FALSE(core.has_value()) << "started in a folder of another user";
  const std::string me = ::geteuid() == 0 ? "root" : *platform::owner_name(temp_.path());
  EXPECT_EQ(core.error(), "The folder " + folder().string() + " belongs to another user (" + owner +
                              "), not to " + me + ", who runs this program, so nothing is kept in it. "
                              "Remove it, or make " + me + " its owner (chown), and start again.");
  if (::geteuid() == 0) {
    EXPECT_EQ(fs::status(folder()).permissions(), fs::perms(0777)) << "left as it was";
    EXPECT_FALSE(fs::exists(temp_ / "outside")) << "nothing written through the planted link";
  }
}

// FIFOs where the stored files and the log go (left by some tool, or planted): the start neither
// waits on them nor holds the folder's lock for ever. Each stored file is refused at once, set
// aside and named in the log, and the start goes on.
TEST_F(CoreStartupTest, FifosInPlaceOfTheFilesDoNotHoldUpTheStart) {
  const std::string stamp = "20260101T000000Z";  // the clock's start
  const auto aside = [&](const char* stem, const char* extension) {
    return (folder() / (std::string(stem) + ".unreadable-" + stamp + extension)).string();
  };
  const std::string refused = " can't be read (it is not a regular file). It was set aside as ";
  struct Case {
    const char* name;
    std::vector<const char*> fifos;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"the stored files",
       {"auth.json", "answered.txt", "queue.json", "finished-jobs.json", "testing-queue.json",
        "prefs.json", "current-job.json"},
       {"Quobe 0.7.1 started",
        "The login in auth.json" + refused + aside("auth", ".json") +
            " and this tracker is not linked: link your account again.",
        "The web service's answers in answered.txt" + refused + aside("answered", ".txt") +
            " and the queued jobs it names are sent again, under the same ids.",
        "The job queue in queue.json" + refused + aside("queue", ".json") + " and the queue starts empty.",
        "The jobs that finished before the restart in finished-jobs.json" + refused +
            aside("finished-jobs", ".json") + " and they are not queued.",
        "The copies waiting for the testing site in testing-queue.json" + refused +
            aside("testing-queue", ".json") + " and they are not sent.",
        "The settings in prefs.json" + refused + aside("prefs", ".json") +
            " and the default settings are used.",
        "The job saved before the restart in current-job.json" + refused +
            aside("current-job", ".json") + " and it is not taken up."}},
      {"the log", {"tracker.log"}, {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder());
    ASSERT_TRUE(platform::create_private_folder(folder()).has_value());
    std::vector<fs::path> fifos;
    for (const char* name : c.fifos) {
      fifos.push_back(folder() / name);
      ASSERT_TRUE(quobe::test::make_fifo(fifos.back())) << name;
    }
    tl::expected<std::unique_ptr<Core>, std::string> core = tl::unexpected(std::string("not started"));
    ASSERT_TRUE(quobe::test::returns_in_time([&] { core = start_core(options()); }, fifos))
        << c.name << ": the start waited on a FIFO";
    ASSERT_TRUE(core.has_value()) << c.name << ": " << core.error();
    ASSERT_TRUE(clock_->wait_for_sleepers(core_sleepers)) << c.name;
    (*core)->stop();
    if (!c.lines.empty()) {
      EXPECT_EQ(log(), c.lines) << c.name;
    }
    const Status status = status_snapshot(*(*core)->tracker());
    EXPECT_FALSE(status.linked) << c.name;
    EXPECT_EQ(status.queued, 0u) << c.name;
  }
}

// An auth.json that gives no login was the player's link to the account: it is set aside, the log
// says why, and the status tells the player to link again, where before the tracker fell silent.
TEST_F(CoreStartupTest, ALoginThatCannotBeReadIsSetAsideAndThePlayerIsTold) {
  struct Case {
    const char* name;
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"cut short", R"({"token":"s3cret-tok)", "EOF while parsing a string at line 1 column 20"},
      {"not UTF-8", "{\"token\":\"s3cret\xff\",\"driver_name\":\"Ana\"}", "it is not UTF-8 text"},
      // The reader quotes a text it did not expect; here that text is the token.
      {"only the token", R"("s3cret-token")",
       "invalid type: string (not shown), expected struct Auth at line 1 column 14"},
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder());
    ASSERT_TRUE(platform::create_private_folder(folder()).has_value());
    quobe::test::write_file(folder() / "auth.json", c.text);
    ASSERT_TRUE(save_queue(folder(), {upload("a")}).has_value());

    auto core = start_core(options());
    ASSERT_TRUE(core.has_value()) << core.error();
    ASSERT_TRUE(clock_->wait_for_sleepers(core_sleepers)) << c.name;
    (*core)->stop();
    const fs::path aside = folder() / "auth.unreadable-20260101T000000Z.json";
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "Quobe 0.7.1 started",
                         "The login in auth.json can't be read (" + c.reason + "). It was set aside as " +
                             aside.string() + " and this tracker is not linked: link your account again.",
                         "1 job from earlier still waiting to be sent"}))
        << c.name;
    EXPECT_EQ(quobe::test::read_file(aside), c.text) << c.name;
    EXPECT_FALSE(fs::exists(folder() / "auth.json")) << c.name;
    const Status status = status_snapshot(*(*core)->tracker());
    EXPECT_FALSE(status.linked) << c.name;
    EXPECT_EQ(status.last_error, std::string(unreadable_login_text)) << c.name;
    EXPECT_EQ(status.queued, 1u) << c.name << ": the jobs wait for the next login";
    EXPECT_TRUE(service_.requests("POST", jobs_path).empty()) << c.name;
  }
}

// The tracker stopped after a finished job reached the disk but before the job in progress was
// deleted: at the next start the job is queued once, and not taken up as a job in progress.
TEST_F(CoreStartupTest, AJobThatFinishedBeforeTheStopIsQueuedOnce) {
  telemetry::SavedJob saved = saved_a_minute_ago();
  saved.job.started_at_ms = 1000;
  saved.job.odometer_start_km = 5000;
  telemetry::JobUpload done = upload("done");
  done.started_at = format_utc_millis(clock_->wall_now() - 3599s);
  done.job.started_at_ms = 1000;
  done.job.odometer_start_km = 5000;

  struct Case {
    const char* name;
    bool in_queue;
    bool in_finished;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"in queue.json", true, false, {"Quobe 0.7.1 started", "1 job from earlier still waiting to be sent"}},
      {"in finished-jobs.json", false, true,
       {"Quobe 0.7.1 started", "Queued 1 job that finished before the restart"}},
      {"in both", true, true, {"Quobe 0.7.1 started", "1 job from earlier still waiting to be sent"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(folder());
    ASSERT_TRUE(platform::create_private_folder(folder()).has_value());
    ASSERT_TRUE(write_current_job(folder(), saved).has_value());
    if (c.in_queue) {
      ASSERT_TRUE(save_queue(folder(), {done}).has_value());
    }
    if (c.in_finished) {
      ASSERT_TRUE(save_finished_jobs(folder(), {done}).has_value());
    }

    auto core = start_core(options());
    ASSERT_TRUE(core.has_value()) << core.error();
    ASSERT_TRUE(clock_->wait_for_sleepers(core_sleepers)) << c.name;
    (*core)->stop();

    EXPECT_EQ(log(), c.lines) << c.name;
    const auto queued = read_queue(quobe::test::read_file(folder() / "queue.json"));
    ASSERT_TRUE(queued) << c.name;
    ASSERT_EQ(queued->size(), 1u) << c.name;
    EXPECT_EQ(queued->at(0).client_job_id, "done") << c.name;
    EXPECT_FALSE(fs::exists(folder() / "finished-jobs.json")) << c.name;
    EXPECT_FALSE(fs::exists(folder() / "current-job.json")) << c.name;
    EXPECT_EQ(status_snapshot(*(*core)->tracker()).current_job, std::nullopt) << c.name;
  }
}

// The tracker is stopped while a job is tracked, and the game reports what happened while it was
// down; the next tracker takes up the job and the reader where they were left.
TEST_F(CoreStartupTest, ADeliveryWhileTheTrackerWasStoppedEndsTheJobItTakesUp) {
  struct Case {
    const char* name;
    std::function<void(quobe::test::GameHost&)> meanwhile;
    bool delivered;
  };
  const Case cases[] = {
      {"delivered", [](quobe::test::GameHost& host) { host.deliver(); }, true},
      // A game started again has a fresh, zero-filled block: that is no delivery.
      {"the game was started again",
       [](quobe::test::GameHost& host) {
         host.shutdown();
         ASSERT_EQ(host.init(quobe::test::game("eut2", 1, 18)), 0);
         host.resume();
       },
       false},
  };
  ASSERT_TRUE(quobe::test::name_process_as_game("eut2"));
  for (const auto& c : cases) {
    fs::remove_all(folder());
    quobe::test::GameHost host;
    ASSERT_TRUE(host.loaded()) << host.load_error();
    ASSERT_EQ(host.init(quobe::test::game("eut2", 1, 18)), 0);
    host.resume();
    quobe::test::DriveState truck;
    truck.odometer_km = 1000;
    truck.fuel_l = 400;
    host.drive(truck);
    host.start_job();
    auto opts = options();
    opts.telemetry_shm = host.mapping_name();
    {
      auto core = start_core(opts);
      ASSERT_TRUE(core.has_value()) << core.error();
      ASSERT_TRUE(clock_->wait_for_sleepers(core_sleepers)) << c.name;
      clock_->advance(250ms);  // the second read confirms the job
      ASSERT_TRUE(clock_->wait_for_sleepers(core_sleepers)) << c.name;
      (*core)->stop();
    }
    const auto saved = load_current_job(folder());
    ASSERT_TRUE(saved && *saved) << c.name;
    ASSERT_TRUE((*saved)->block) << c.name << ": the reader's mark is saved with the job";

    c.meanwhile(host);
    auto core = start_core(opts);
    ASSERT_TRUE(core.has_value()) << core.error();
    ASSERT_TRUE(clock_->wait_for_sleepers(core_sleepers)) << c.name;
    (*core)->stop();

    const auto queued = read_queue(quobe::test::read_file(folder() / "queue.json"));
    if (c.delivered) {
      ASSERT_TRUE(queued && queued->size() == 1) << c.name;
      EXPECT_EQ(queued->at(0).job.status, telemetry::JobStatus::delivered);
      EXPECT_EQ(queued->at(0).job.revenue, 4200) << "the block's results";
      const auto lines = log();
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [](const std::string& line) {
                                return line.rfind("Job delivered: Berlin to Hamburg, 0.0 km, ", 0) == 0;
                              }),
                1);
      EXPECT_FALSE(fs::exists(folder() / "current-job.json"));
    } else {
      EXPECT_FALSE(queued) << c.name << ": nothing queued";
      EXPECT_TRUE(fs::exists(folder() / "current-job.json")) << "the job waits for its game";
      EXPECT_TRUE(status_snapshot(*(*core)->tracker()).current_job) << c.name;
    }
  }
}

// A delivery ends while the data folder takes no job file (queue.json and finished-jobs.json
// cannot be written): the job is posted from memory all the same, the web service being the only
// place that can keep it. At the end the queue is saved once more; a job that no file takes even
// then is named as lost, in the log and on stderr.
TEST_F(CoreStartupTest, AJobThatNoFileTakesIsPostedAndTheEndSaysWhenItIsLost) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    bool mended_before_the_end;
    bool queued_at_the_end;  // in queue.json after the end
    bool lost;
  };
  const Case cases[] = {
      {"the service takes it", ScriptedReply(201, R"({"id":"j1","status":"verified","flag_reasons":[]})"), false, false,
       false},
      {"the service is down, the folder mended before the end", ScriptedReply(503, "down"), true, true,
       false},
      {"the service is down and the folder stays full", ScriptedReply(503, "down"), false, false, true},
  };
  ASSERT_TRUE(quobe::test::name_process_as_game("eut2"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    ASSERT_TRUE(platform::create_private_folder(folder()).has_value());
    quobe::test::write_file(folder() / "auth.json", R"({"token":"t0ken-of-ana","driver_name":"Ana"})");
    service_.set_reply("POST", jobs_path, c.reply);
    const std::size_t posts_before = service_.requests("POST", jobs_path).size();
    quobe::test::GameHost host;
    const std::unique_ptr<Core> core = start_tracking_a_job(host);
    ASSERT_TRUE(core);
    core->tracker()->job_files().wait_idle();
    ASSERT_TRUE(fs::exists(folder() / "current-job.json"));

    for (const char* tmp : {"queue.tmp", "finished-jobs.tmp"}) fs::create_directories(folder() / tmp / "x");
    host.deliver();
    clock_->advance(250ms);
    ASSERT_TRUE(clock_->wait_for_sleepers(core_sleepers));
    const auto posted_yet = [&] { return service_.requests("POST", jobs_path).size() > posts_before; };
    for (int i = 0; i < 1000 && !posted_yet(); ++i) std::this_thread::sleep_for(10ms);
    const auto posts = service_.requests("POST", jobs_path);
    ASSERT_EQ(posts.size(), posts_before + 1) << "the job is posted";
    const auto posted = json::parse<telemetry::JobUpload>(posts.back().body);
    ASSERT_TRUE(posted);
    const std::string id = posted->client_job_id;
    Tracker& tracker = *core->tracker();
    const auto settled = [&] {
      return tracker.state.with([&](TrackerState& s) {
        return c.reply.status >= 500 ? s.unreachable : s.queue.empty();
      });
    };
    for (int i = 0; i < 500 && !settled(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(settled()) << ::testing::PrintToString(log());
    EXPECT_FALSE(fs::exists(folder() / "queue.json")) << "no file could take it";

    if (c.mended_before_the_end) {
      for (const char* tmp : {"queue.tmp", "finished-jobs.tmp"}) fs::remove_all(folder() / tmp);
    }
    ::testing::internal::CaptureStderr();
    core->stop();
    const std::string said = ::testing::internal::GetCapturedStderr();

    const std::string lost = "Couldn't save the job queue before Quobe ended (" +
                             std::make_error_code(std::errc::is_a_directory).message() +
                             "): the job Berlin to Hamburg (client_job_id " + id + ") is lost";
    EXPECT_EQ(said, c.lost ? "quobe: " + lost + "\n" : "");
    const auto lines = log();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), lost), c.lost ? 1 : 0);
    const auto queued = read_queue(quobe::test::read_file(folder() / "queue.json"));
    EXPECT_EQ(queued && queued->size() == 1 && queued->at(0).client_job_id == id, c.queued_at_the_end);
    EXPECT_FALSE(fs::exists(folder() / "current-job.json")) << "no restart finishes it again";
  }
}

// The machine sleeps for an hour in the middle of a job: the job's times are the wall's, the hour
// included, while the tick and the other loops simply go on where they were.
TEST_F(CoreStartupTest, JobTimesStayTrueAcrossASuspend) {
  ASSERT_TRUE(quobe::test::name_process_as_game("eut2"));
  quobe::test::GameHost host;
  const std::unique_ptr<Core> core = start_tracking_a_job(host);
  ASSERT_TRUE(core);
  const platform::WallTime started = clock_->wall_now();

  clock_->suspend(1h);
  host.deliver();
  clock_->advance(250ms);
  ASSERT_TRUE(clock_->wait_for_sleepers(core_sleepers));
  core->stop();

  const auto queued = read_queue(quobe::test::read_file(folder() / "queue.json"));
  ASSERT_TRUE(queued && queued->size() == 1);
  EXPECT_EQ(queued->at(0).started_at, format_utc_millis(started));
  EXPECT_EQ(queued->at(0).finished_at, format_utc_millis(started + 1h + 250ms));
}

// The block's name comes from the caller, else from QUOBE_TELEMETRY_SHM, else the default.
TEST_F(CoreStartupTest, ReadsTheBlockItIsToldOf) {
  quobe::test::GameHost host;
  ASSERT_TRUE(host.loaded()) << host.load_error();
  ASSERT_TRUE(quobe::test::name_process_as_game("eut2"));
  ASSERT_EQ(host.init(quobe::test::game("eut2", 1, 18)), 0);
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
    ASSERT_TRUE(clock_->wait_for_sleepers(core_sleepers)) << c.name;
    (*core)->stop();

    const auto pushed = statuses();
    ASSERT_EQ(pushed.size(), 1u) << c.name;
    EXPECT_EQ(pushed[0].game, telemetry::Game::ets2) << c.name;
    EXPECT_EQ(log().back(), "Game found: Euro Truck Simulator 2 (singleplayer)") << c.name;
  }
}

}  // namespace
}  // namespace quobe::tracker
