// A long upload run cut short: the headless runner sends a queue of jobs left from an earlier run
// to the fake web service and is killed (SIGKILL) at random moments of the run, once while the
// service holds its answer, and started again each time. Whatever the moment, a restarted tracker
// posts again at most the job whose answer it was waiting for when it was killed.

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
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

// A linked data folder whose queue.json holds `jobs` jobs left from an earlier run: those jobs, or
// none when they could not be saved.
std::vector<JobUpload> linked_with_waiting_jobs(const fs::path& folder, int jobs) {
  quobe::test::write_file(folder / "auth.json", R"({"token":"e2e-t0ken","driver_name":"Ana"})");
  std::vector<JobUpload> queue;
  for (int n = 0; n < jobs; ++n) queue.push_back(waiting_job(n));
  if (!tracker::save_queue(folder, queue)) return {};
  return queue;
}

// The headless runner's data folder in `temp`, its web service `service`, and no game.
std::vector<std::pair<std::string, std::string>> headless_env(const quobe::test::TempFolder& temp,
                                                              const quobe::test::WebService& service) {
  return {{"XDG_DATA_HOME", temp.path().string()},
          {"HOME", temp.path().string()},
          {"QUOBE_TELEMETRY_SHM", "/quobe-e2e-no-game-" + std::to_string(::getpid())},
          {"QUOBE_API_URL", service.base()}};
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
  constexpr int jobs = 60;
  const std::vector<JobUpload> queue = linked_with_waiting_jobs(folder, jobs);
  ASSERT_EQ(queue.size(), static_cast<std::size_t>(jobs));
  const auto env = headless_env(temp, service);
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

// How a data folder can stop taking writes during a run, and be mended again. The file system's
// own states need a mount of their own, which only a test allowed to mount gets.
struct Unwritable {
  const char* name;
  bool needs_mount;
  std::function<void(const fs::path& folder)> block;
  std::function<void(const fs::path& folder)> mend;
};

// A 2 MB file system on a folder, in a mount namespace of this thread's own (so that nothing of it
// outlives the test, and the trackers it starts share it), gone again with this; none where the
// test may not mount.
class SmallFileSystem {
 public:
  static std::optional<SmallFileSystem> on(const fs::path& folder) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=2m,mode=0700") != 0) {
      return std::nullopt;
    }
    return SmallFileSystem(folder);
  }
  SmallFileSystem(SmallFileSystem&& other) noexcept : folder_(std::exchange(other.folder_, {})) {}
  SmallFileSystem& operator=(SmallFileSystem&&) = delete;
  ~SmallFileSystem() {
    if (!folder_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
  }

 private:
  explicit SmallFileSystem(fs::path folder) : folder_(std::move(folder)) {}
  fs::path folder_;
};

void remount(const fs::path& folder, unsigned long flags) {
  ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | flags, "size=2m,mode=0700"), 0)
      << std::strerror(errno);
}

const std::vector<Unwritable> unwritable_folders = {
    {"AnsweredTxtAndQueueTmpAreFolders", false,
     [](const fs::path& folder) {
       fs::create_directory(folder / "answered.txt");
       fs::create_directory(folder / "queue.tmp");
     },
     [](const fs::path& folder) {
       fs::remove(folder / "answered.txt");
       fs::remove(folder / "queue.tmp");
     }},
    {"TheFileSystemIsFull", true,
     [](const fs::path& folder) {
       std::FILE* filler = std::fopen((folder / "filler").c_str(), "wb");
       ASSERT_NE(filler, nullptr);
       const std::string block(64 * 1024, 'x');
       while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
              std::fflush(filler) == 0) {
       }
       std::fclose(filler);
     },
     [](const fs::path& folder) { fs::remove(folder / "filler"); }},
    {"TheFileSystemIsReadOnly", true, [](const fs::path& folder) { remount(folder, MS_RDONLY); },
     [](const fs::path& folder) { remount(folder, 0); }},
};

// The data folder stops taking writes while the service holds its answer to the first of a few
// waiting jobs: the run posts nothing after that job, whose answer could not be kept, and says
// why; after a kill, with the folder mended, a restarted tracker sends the queue and posts again
// that one job at most.
TEST(UploadRunCutShort, AnAnswerThatCannotBeKeptStopsThePostsAndAKillRepeatsThatJobAtMost) {
  for (const Unwritable& c : unwritable_folders) {
    SCOPED_TRACE(c.name);
    quobe::test::TempFolder temp;
    quobe::test::WebService service;
    service.set_reply("GET", "/api/v1/tracker/me",
                      ScriptedReply(200, R"({"driver":{"id":"d-7","name":"Ana","unit":"km"}})"));
    service.push("POST", jobs_path, verified_reply("job-0").held());
    service.set_reply("POST", jobs_path, verified_reply("job-n"));
    const fs::path folder = temp / "app.quobe.tracker";
    fs::create_directories(folder);
    const std::optional<SmallFileSystem> mounted =
        c.needs_mount ? SmallFileSystem::on(folder) : std::nullopt;
    if (c.needs_mount && !mounted) {
      std::cout << "[   skip   ] " << c.name << ": this test may not mount a file system\n";
      continue;
    }
    constexpr int jobs = 5;
    const std::vector<JobUpload> queue = linked_with_waiting_jobs(folder, jobs);
    ASSERT_EQ(queue.size(), static_cast<std::size_t>(jobs));
    const auto env = headless_env(temp, service);
    const auto output = temp / "headless.out";
    const std::string waiting = "Couldn't keep the server's answers: ";
    {
      HeadlessTracker run(env, output, {}, std::nullopt, /*statuses=*/true);
      ASSERT_TRUE(run.started());
      ASSERT_TRUE(service.wait_for_held(1, 30s));
      c.block(folder);
      service.release_held();
      ASSERT_TRUE(eventually([&] {
        return quobe::test::read_file(output).find(waiting) != std::string::npos ||
               posted_ids(service).size() >= static_cast<std::size_t>(jobs);
      })) << quobe::test::read_file(output);
      EXPECT_THAT(quobe::test::read_file(output), ::testing::HasSubstr(waiting))
          << "the status says why the uploads wait";
      EXPECT_EQ(posted_ids(service).size(), 1u) << "posted after an answer that could not be kept";
      run.signal(SIGKILL);
      ASSERT_EQ(run.wait(), -SIGKILL);
    }
    if (!c.needs_mount) {
      EXPECT_EQ(count_messages(log_messages(folder), waiting, /*prefix=*/true), 1u);
    }
    c.mend(folder);

    HeadlessTracker last(env, output);
    ASSERT_TRUE(eventually([&] {
      return quobe::test::read_file(folder / "queue.json") == "[]" &&
             !fs::exists(folder / "answered.txt");
    })) << "the queue drains once the folder takes writes again";
    last.signal(SIGTERM);
    EXPECT_EQ(last.wait(), 0);

    // Every job went out once, but the first, whose answer could not be kept: it may have gone
    // out again first thing after the restart.
    std::vector<std::string> expected;
    for (const JobUpload& job : queue) expected.push_back(job.client_job_id);
    std::vector<std::string> posted = posted_ids(service);
    if (posted.size() > 1 && posted[1] == posted[0]) posted.erase(posted.begin());
    EXPECT_EQ(posted, expected);
  }
}

}  // namespace
}  // namespace quobe::e2e
