#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/platform/files.hpp"

#include "quobe/telemetry/records_json.hpp"
#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/job_files.hpp"
#include "quobe/tracker/log.hpp"

namespace fs = std::filesystem;
namespace json = quobe::json;
namespace tracker = quobe::tracker;
using namespace quobe::telemetry;

namespace {

using quobe::test::read_file;
using quobe::test::write_file;

const std::chrono::system_clock::time_point start_time =
    std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{8} +
    std::chrono::minutes{5} + std::chrono::seconds{9};

JobInfo coach_job() {
  return {"Sacramento", "Reno", "Coach Co", "Bus Station", "Passengers", 1500, 210, 900,
          JobKind::passengers, std::nullopt};
}

JobUpload upload(std::string id, std::vector<RoutePoint> route) {
  JobUpload u;
  u.client_job_id = std::move(id);
  u.started_at = "2026-03-01T08:05:09.250Z";
  u.finished_at = "2026-03-01T09:47:31.000Z";
  u.job.game = Game::ats;
  u.job.job = coach_job();
  u.job.status = JobStatus::delivered;
  u.job.driven_km = 211.5;
  u.job.finished_at_ms = 6142000;
  u.job.revenue = 900;
  u.job.events = {{60000, Toll{12}}};
  u.job.route = std::move(route);
  return u;
}

class JobFilesTest : public ::testing::Test {
 protected:
  fs::path queue_file() const { return folder_ / "queue.json"; }
  fs::path current_job_file() const { return folder_ / "current-job.json"; }

  // The messages of tracker.log, without their times.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(log_.file()));
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("  ") + 2));
    return lines;
  }

  // Everything in the folder but the log, by name.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      if (entry.path() != log_.file()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<JobUpload> load() { return tracker::load_queue(folder_.path(), log_, start_time); }

  quobe::test::TempFolder folder_;
  tracker::Log log_{folder_.path(), tracker::Log::default_max_bytes, [] { return start_time; }};
};

TEST_F(JobFilesTest, AnEmptyQueueIsWrittenAsAnEmptyArray) {
  ASSERT_TRUE(tracker::save_queue(folder_.path(), std::vector<JobUpload>{}).has_value());
  EXPECT_EQ(read_file(queue_file()), "[]");
  EXPECT_TRUE(load().empty());
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(JobFilesTest, QueuedJobsComeBackInOrderWithACount) {
  const std::vector<JobUpload> two = {upload("first", {{1, 2}, {3.5, -4}}), upload("second", {})};
  ASSERT_TRUE(tracker::save_queue(folder_.path(), two).has_value());
  const std::string text = read_file(queue_file());
  EXPECT_EQ(text.substr(0, 6), "[\n  {\n");
  EXPECT_EQ(text.substr(text.size() - 6), "\n  }\n]");
  EXPECT_EQ(load(), two);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"2 jobs from earlier still waiting to be sent"});
  EXPECT_EQ(read_file(queue_file()), text);  // reading leaves a good file alone

  ASSERT_TRUE(tracker::save_queue(folder_.path(), {two[1]}).has_value());
  EXPECT_EQ(load(), std::vector<JobUpload>{two[1]});
  EXPECT_EQ(log_lines().back(), "1 job from earlier still waiting to be sent");
}

// Jobs with long routes: the file is written and read in many pieces.
TEST_F(JobFilesTest, ALargeQueueIsWrittenAsItsTextAndReadBackWhole) {
  std::vector<JobUpload> queue;
  for (int n = 0; n < 3; ++n) {
    std::vector<RoutePoint> route;
    for (int i = 0; i < 4000; ++i) {
      route.push_back({-31250.123456789 + i * 57.3 + n, 18940.7 + i * 0.1});
    }
    queue.push_back(upload("job-" + std::to_string(n), std::move(route)));
  }
  ASSERT_TRUE(tracker::save_queue(folder_.path(), queue).has_value());
  const std::string text = read_file(queue_file());
  ASSERT_GT(text.size(), 8 * json::Reader::buffer_size);
  EXPECT_EQ(text, json::serialize(queue, json::Form::pretty));
  EXPECT_EQ(load(), queue);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"3 jobs from earlier still waiting to be sent"});

  // A fault at the very end is found where it is.
  write_file(queue_file(), text + "\n x");
  EXPECT_TRUE(load().empty());
  const auto lines = std::count(text.begin(), text.end(), '\n') + 2;
  EXPECT_NE(log_lines().back().find("(trailing characters at line " + std::to_string(lines) +
                                    " column 2)"),
            std::string::npos)
      << log_lines().back();
}

TEST_F(JobFilesTest, AJobWithNonFiniteValuesDoesNotCostTheQueue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  JobUpload odd = upload("odd", {{nan, 1}, {2, 3}});
  odd.job.max_speed_kmh = std::numeric_limits<double>::infinity();
  odd.job.fuel_used_l = nan;
  ASSERT_TRUE(tracker::save_queue(folder_.path(), {upload("good", {}), odd}).has_value());

  auto queue = load();
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0], upload("good", {}));
  EXPECT_EQ(queue[1].job.max_speed_kmh, 0.0);
  EXPECT_FALSE(queue[1].job.fuel_used_l.has_value());
  EXPECT_EQ(queue[1].job.route, (std::vector<RoutePoint>{{2, 3}}));
  EXPECT_EQ(files(), std::vector<std::string>{"queue.json"});
}

TEST_F(JobFilesTest, NoFileOrABlankOneGivesAnEmptyQueueSilently) {
  EXPECT_TRUE(load().empty());
  for (const char* blank : {"", "  \n\t\r\n"}) {
    write_file(queue_file(), blank);
    EXPECT_TRUE(load().empty());
    EXPECT_EQ(read_file(queue_file()), blank);
  }
  EXPECT_TRUE(log_lines().empty());
  EXPECT_EQ(files(), std::vector<std::string>{"queue.json"});
}

// The queue in memory starts empty and the next save would write it over the file: what the file
// holds must still be there afterwards.
TEST_F(JobFilesTest, AnUnreadableQueueIsSetAsideBeforeAnythingReplacesIt) {
  const std::string good = json::serialize(upload("good", {{1, 2}}), json::Form::pretty);
  const std::pair<std::string, std::string> cases[] = {
      {"[" + good + ",\n{\"client_job_id\": 5}]",
       "invalid type: integer `5`, expected a string at line 43 column 19"},
      {"[" + good + ",\n{\"client_job_id\": 5}", "invalid type: integer `5`, expected a string at line 43 column 19"},
      {"[" + good + "] x", "trailing characters at line 42 column 4"},
      {good, "invalid type: map, expected a sequence at line 1 column 0"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
  };
  const std::string aside = "queue.unreadable-20260301T080509Z.json";
  for (const auto& [text, reason] : cases) {
    write_file(queue_file(), text);
    EXPECT_TRUE(load().empty()) << text;
    EXPECT_EQ(files(), std::vector<std::string>{aside});
    EXPECT_EQ(read_file(folder_ / aside), text);
    EXPECT_EQ(log_lines().back(),
              "The job queue in queue.json can't be read (" + reason + "). It was set aside as " +
                  (folder_ / aside).string() + " and the queue starts empty.");

    // The next save writes a fresh queue.json and leaves the set-aside file alone.
    ASSERT_TRUE(tracker::save_queue(folder_.path(), {upload("new", {})}).has_value());
    EXPECT_EQ(read_file(folder_ / aside), text);
    fs::remove(folder_ / aside);
    fs::remove(queue_file());
  }
}

// queue.json cut short (a crash or a full disk in an older version's write): the jobs before the
// cut go out as if nothing had happened, the job the cut fell in is lost, and the whole file is set
// aside all the same. A file that is wrong before its end keeps nothing, as before.
TEST_F(JobFilesTest, ACutQueueKeepsEveryJobBeforeTheCut) {
  const std::vector<JobUpload> jobs = {upload("a", {{1, 2}}), upload("b", {}), upload("c", {{3, 4}})};
  const std::string whole = json::serialize(jobs, json::Form::pretty);
  const std::string two = json::serialize(std::vector<JobUpload>(jobs.begin(), jobs.begin() + 2),
                                          json::Form::pretty);
  const std::size_t b_end = two.size() - 2;  // just after the second job's closing brace
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"cut in the third job", whole.substr(0, b_end + 40), {"a", "b"}},
      {"cut right after the second job", whole.substr(0, b_end), {"a", "b"}},
      {"cut after its comma", whole.substr(0, b_end + 1), {"a", "b"}},
      {"cut before the closing bracket", whole.substr(0, whole.size() - 1), {"a", "b", "c"}},
      {"cut in the first job", whole.substr(0, 30), {}},
  };
  const std::string aside = "queue.unreadable-20260301T080509Z.json";
  for (const Case& c : cases) {
    write_file(queue_file(), c.text);
    std::vector<std::string> ids;
    for (const JobUpload& job : load()) ids.push_back(job.client_job_id);
    EXPECT_EQ(ids, c.kept) << c.name;
    EXPECT_EQ(read_file(folder_ / aside), c.text) << c.name << ": all of it, set aside";
    const std::string reason = tracker::read_queue(c.text).error().text();
    if (c.kept.empty()) {
      EXPECT_EQ(files(), std::vector<std::string>{aside}) << c.name;
      EXPECT_EQ(log_lines().back(), "The job queue in queue.json can't be read (" + reason +
                                        "). It was set aside as " + (folder_ / aside).string() +
                                        " and the queue starts empty.")
          << c.name;
    } else {
      // Back in queue.json at once: the file set aside is read by no later start.
      const auto saved = tracker::read_queue(read_file(queue_file()));
      ASSERT_TRUE(saved) << c.name;
      EXPECT_EQ(*saved, std::vector<JobUpload>(jobs.begin(), jobs.begin() + c.kept.size())) << c.name;
      const auto lines = log_lines();
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[lines.size() - 2],
                "The job queue in queue.json can't be read (" + reason + "): the file was cut short. "
                "It was set aside as " + (folder_ / aside).string() + ", and the " +
                    tracker::job_count(c.kept.size()) + " before the cut are queued again.")
          << c.name;
      EXPECT_EQ(lines.back(), tracker::job_count(c.kept.size()) + " from earlier still waiting to be sent")
          << c.name;
    }
    fs::remove(folder_ / aside);
    fs::remove(queue_file());
  }

  // finished-jobs.json keeps its jobs before a cut in the same way.
  write_file(folder_ / "finished-jobs.json", whole.substr(0, b_end + 40));
  const auto finished = tracker::load_finished_jobs(folder_.path(), log_, start_time);
  EXPECT_EQ(finished, std::vector<JobUpload>(jobs.begin(), jobs.begin() + 2));
  EXPECT_EQ(read_file(folder_ / "finished-jobs.unreadable-20260301T080509Z.json"), whole.substr(0, b_end + 40));
}

// The jobs before the cut are put back while the start reads the file, step by step. A stop
// between any two steps (the folder copied as it stands before each step that changes it, and
// once all are done) leaves every one of them in the file that the next start reads, for each
// file salvaged so, and all of the file lies aside at the end, also on a file system that gives a
// file no second name (vfat, exFAT, some FUSE ones), where it is copied aside instead.
TEST_F(JobFilesTest, AStopAtAnyStepOfPuttingTheJobsBackKeepsThemWhereAStartReads) {
  const std::vector<JobUpload> jobs = {upload("a", {{1, 2}}), upload("b", {}), upload("c", {{3, 4}})};
  const std::string whole = json::serialize(jobs, json::Form::pretty);
  const std::string cut = whole.substr(0, whole.size() - 60);
  using Load = std::vector<JobUpload> (*)(const fs::path&, tracker::Log&, std::chrono::system_clock::time_point);
  struct Case {
    const char* file;
    Load load;
  };
  const Case cases[] = {
      {"queue.json",
       [](const fs::path& f, tracker::Log& log, std::chrono::system_clock::time_point now) {
         return tracker::load_queue(f, log, now);
       }},
      {"finished-jobs.json", &tracker::load_finished_jobs},
  };
  const std::optional<std::errc> link_refusals[] = {
      std::nullopt, std::errc::operation_not_permitted, std::errc::operation_not_supported,
      std::errc::cross_device_link, std::errc::too_many_links};
  std::vector<std::pair<const Case*, std::optional<std::errc>>> runs;
  for (const Case& c : cases) {
    for (const auto& refusal : link_refusals) runs.emplace_back(&c, refusal);
  }
  for (const auto& [run_case, refusal] : runs) {
    const Case& c = *run_case;
    SCOPED_TRACE(c.file);
    SCOPED_TRACE(refusal ? std::make_error_code(*refusal).message() : "links work");
    quobe::platform::fail_file_links(refusal ? std::optional(std::make_error_code(*refusal)) : std::nullopt);
    quobe::test::TempFolder data;
    write_file(data / c.file, cut);
    // The folder as each stop would leave it.
    std::vector<std::unique_ptr<quobe::test::TempFolder>> stops;
    const auto stop_here = [&] {
      stops.push_back(std::make_unique<quobe::test::TempFolder>());
      fs::copy(data.path(), stops.back()->path(), fs::copy_options::recursive);
    };
    quobe::platform::observe_file_steps([&](const fs::path&) { stop_here(); });
    tracker::Log log(data.path(), tracker::Log::default_max_bytes, [] { return start_time; });
    const std::vector<JobUpload> first = c.load(data.path(), log, start_time);
    quobe::platform::observe_file_steps({});
    quobe::platform::fail_file_links(std::nullopt);
    stop_here();
    ASSERT_EQ(first, std::vector<JobUpload>(jobs.begin(), jobs.begin() + 2));
    ASSERT_GE(stops.size(), 3u) << "the salvaged jobs written, the file set aside, then replaced";

    for (std::size_t k = 0; k < stops.size(); ++k) {
      const fs::path folder = stops[k]->path();
      tracker::Log next_log(folder, tracker::Log::default_max_bytes, [] { return start_time; });
      std::vector<std::string> ids;
      for (const JobUpload& job : c.load(folder, next_log, start_time)) ids.push_back(job.client_job_id);
      EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"})) << "a stop before step " << k + 1 << " of "
                                                           << stops.size() - 1;
    }
    // Nothing lost of the file either: all of it lies aside.
    EXPECT_EQ(read_file(data / (fs::path(c.file).stem().string() + ".unreadable-20260301T080509Z.json")), cut);
  }
}

// The jobs before the cut cannot be written apart from the file (the disk is full): the file is not
// set aside, at this start nor at the next ones (each would have added a name of its own), and the
// log says what became of it.
TEST_F(JobFilesTest, ACutQueueWhoseJobsCannotBeWrittenApartStaysAsItIs) {
  const std::vector<JobUpload> jobs = {upload("a", {{1, 2}}), upload("b", {}), upload("c", {{3, 4}})};
  const std::string whole = json::serialize(jobs, json::Form::pretty);
  const std::string cut = whole.substr(0, whole.size() - 60);
  write_file(queue_file(), cut);
  fs::create_directories(folder_ / "queue.tmp" / "in-the-way");
  const std::string reason = tracker::read_queue(cut).error().text();
  const std::string line =
      "The job queue in queue.json can't be read (" + reason + "): the file was cut short, and it "
      "wasn't set aside, as the 2 jobs before the cut couldn't be written apart from it (" +
      std::make_error_code(std::errc::is_a_directory).message() + "). They are queued again.";
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    std::vector<std::string> ids;
    for (const JobUpload& job : load()) ids.push_back(job.client_job_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(read_file(queue_file()), cut);
    EXPECT_EQ(files(), (std::vector<std::string>{"queue.json", "queue.tmp"}));
    const auto lines = log_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], line);
  }
}

TEST_F(JobFilesTest, ASetAsideNameNeverReplacesAnEarlierOne) {
  write_file(folder_ / "queue.unreadable-20260301T080509Z.json", "first");
  write_file(folder_ / "queue.unreadable-20260301T080509Z-2.json", "second");
  write_file(queue_file(), "third");
  EXPECT_TRUE(load().empty());
  EXPECT_EQ(read_file(folder_ / "queue.unreadable-20260301T080509Z.json"), "first");
  EXPECT_EQ(read_file(folder_ / "queue.unreadable-20260301T080509Z-2.json"), "second");
  EXPECT_EQ(read_file(folder_ / "queue.unreadable-20260301T080509Z-3.json"), "third");
  EXPECT_FALSE(fs::exists(queue_file()));
}

TEST_F(JobFilesTest, WhenNoNameIsLeftTheFileStaysAndTheLogSaysSo) {
  write_file(folder_ / "queue.unreadable-20260301T080509Z.json", "");
  for (int n = 2; n <= 1000; ++n) {
    write_file(folder_ / ("queue.unreadable-20260301T080509Z-" + std::to_string(n) + ".json"), "");
  }
  write_file(queue_file(), "[5]");
  EXPECT_TRUE(load().empty());
  EXPECT_EQ(read_file(queue_file()), "[5]");
  EXPECT_EQ(log_lines().back(),
            "The job queue in queue.json can't be read (invalid type: integer `5`, expected struct "
            "JobUpload at line 1 column 2), and it couldn't be set aside (File exists). The queue "
            "starts empty, and the file will be replaced when a job is queued.");
}

TEST_F(JobFilesTest, AQueueThatCannotBeReadAtAllIsSetAsideToo) {
  fs::create_directories(queue_file() / "inside");
  EXPECT_TRUE(load().empty());
  EXPECT_TRUE(fs::is_directory(folder_ / "queue.unreadable-20260301T080509Z.json" / "inside"));
  EXPECT_EQ(log_lines().back().rfind("The job queue in queue.json can't be read (it is not a regular file). ", 0),
            0u);
  EXPECT_TRUE(tracker::save_queue(folder_.path(), std::vector<JobUpload>{}).has_value());
}

TEST_F(JobFilesTest, AFailedSaveLeavesTheOldQueueAsItWas) {
  const std::vector<JobUpload> old = {upload("kept", {})};
  ASSERT_TRUE(tracker::save_queue(folder_.path(), old).has_value());
  const std::string before = read_file(queue_file());

  fs::create_directories(folder_ / "queue.tmp" / "in-the-way");  // the temporary file can't be made
  auto failed = tracker::save_queue(folder_.path(), std::vector<JobUpload>{});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), std::errc::is_a_directory);
  EXPECT_EQ(read_file(queue_file()), before);
  EXPECT_EQ(load(), old);
}

SavedJob saved_coach_job() {
  SavedJob saved;
  saved.saved_at = "2026-03-01T08:35:09.250Z";
  saved.clock_zero = "2026-03-01T08:00:00.000Z";
  saved.job.game = Game::ats;
  saved.job.job = coach_job();
  saved.job.odometer_start_km = 5.5;
  return saved;
}

// finished-jobs.json: written like queue.json, deleted once empty, and at start only the jobs that
// queue.json does not hold yet join the queue.
TEST_F(JobFilesTest, FinishedJobsJoinTheQueueOnceEach) {
  ASSERT_TRUE(tracker::save_finished_jobs(folder_.path(), {upload("x", {}), upload("y", {})}));
  EXPECT_EQ(read_file(folder_ / "finished-jobs.json"),
            json::serialize(std::vector<JobUpload>{upload("x", {}), upload("y", {})}, json::Form::pretty));
  const auto finished = tracker::load_finished_jobs(folder_.path(), log_, start_time);
  ASSERT_EQ(finished.size(), 2u);

  std::vector<JobUpload> queue = {upload("a", {}), upload("x", {})};
  const auto added = tracker::queue_finished_jobs(queue, finished, log_);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].client_job_id, "y");
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue[2], upload("y", {}));
  EXPECT_EQ(log_lines(), std::vector<std::string>{"Queued 1 job that finished before the restart"});
  EXPECT_TRUE(tracker::queue_finished_jobs(queue, finished, log_).empty()) << "all known now";

  ASSERT_TRUE(tracker::save_finished_jobs(folder_.path(), std::vector<JobUpload>{}));
  EXPECT_FALSE(fs::exists(folder_ / "finished-jobs.json"));
  EXPECT_TRUE(tracker::load_finished_jobs(folder_.path(), log_, start_time).empty());
  EXPECT_EQ(log_lines().size(), 1u) << "no file: nothing to say";
}

// answered.txt: one id a line, each flushed as it comes; a line a crash cut short counts for
// nothing and is never glued to the next id. The jobs it names are not counted as waiting.
TEST_F(JobFilesTest, AnsweredJobsAreKeptALineEach) {
  const fs::path file = folder_ / "answered.txt";
  EXPECT_TRUE(tracker::load_answered_jobs(folder_.path()).empty()) << "no file";
  const mode_t old_mask = ::umask(0);
  ASSERT_TRUE(tracker::keep_answered_job(folder_.path(), "a"));
  ::umask(old_mask);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
  ASSERT_TRUE(tracker::keep_answered_job(folder_.path(), "b"));
  write_file(file, read_file(file) + "\nc-cut-sh");  // the last append of a killed tracker
  EXPECT_EQ(tracker::load_answered_jobs(folder_.path()), (tracker::AnsweredJobs{"a", "b"}));
  // The piece of an id, ended by the next line, names no job.
  ASSERT_TRUE(tracker::keep_answered_job(folder_.path(), "d"));
  EXPECT_EQ(tracker::load_answered_jobs(folder_.path()), (tracker::AnsweredJobs{"a", "b", "c-cut-sh", "d"}));

  ASSERT_TRUE(tracker::save_queue(folder_.path(), {upload("a", {}), upload("x", {}), upload("d", {})}));
  const auto queue = tracker::load_queue(folder_.path(), log_, start_time, {"a", "b", "d"});
  EXPECT_EQ(queue.size(), 3u) << "the caller takes them out";
  EXPECT_EQ(log_lines(), std::vector<std::string>{"1 job from earlier still waiting to be sent"});
  std::vector<tracker::QueuedJob> shared = tracker::share_jobs(queue);
  EXPECT_EQ(tracker::drop_answered_jobs(shared, {"a", "b", "d"}), 2u);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0]->client_job_id, "x");

  ASSERT_TRUE(tracker::save_answered_jobs(folder_.path(), {"d"}));
  EXPECT_EQ(read_file(file), "d\n");
  ASSERT_TRUE(tracker::save_answered_jobs(folder_.path(), {}));
  EXPECT_FALSE(fs::exists(file));
}

// An answered.txt that is no regular file would turn every answer to come away, and with it every
// upload: at start it is set aside with a line, and the next answer makes a file of its own. A
// readable one stays where it is.
TEST_F(JobFilesTest, AnAnswersFileThatCannotBeReadIsSetAsideAtStart) {
  const fs::path file = folder_ / "answered.txt";
  const fs::path aside = folder_ / "answered.unreadable-20260301T080509Z.txt";
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string reason;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "it is not a regular file"},
      {"a folder", [&] { fs::create_directories(file / "inside"); }, "it is not a regular file"},
      // Not followed, readable as its target is: the appends to come would refuse it.
      {"a symbolic link", [&] {
         write_file(folder_ / "elsewhere.txt", "x\n");
         fs::create_symlink(folder_ / "elsewhere.txt", file);
       }, "the file is a symbolic link"},
  };
  for (const Case& c : cases) {
    c.plant();
    EXPECT_TRUE(tracker::load_answered_jobs(folder_.path(), log_, start_time).empty()) << c.name;
    EXPECT_EQ(log_lines().back(), "The web service's answers in answered.txt can't be read (" + c.reason +
                                      "). It was set aside as " + aside.string() +
                                      " and the queued jobs it names are sent again, under the same ids.")
        << c.name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(aside))) << c.name;
    ASSERT_TRUE(tracker::keep_answered_job(folder_.path(), "next")) << c.name;
    EXPECT_EQ(tracker::load_answered_jobs(folder_.path(), log_, start_time), tracker::AnsweredJobs{"next"});
    fs::remove_all(aside);
    fs::remove(file);
  }
}

TEST_F(JobFilesTest, UnreadableFinishedJobsAreSetAside) {
  write_file(folder_ / "finished-jobs.json", "[{");
  EXPECT_TRUE(tracker::load_finished_jobs(folder_.path(), log_, start_time).empty());
  const std::string aside = "finished-jobs.unreadable-20260301T080509Z.json";
  EXPECT_EQ(read_file(folder_ / aside), "[{");
  EXPECT_EQ(log_lines().back(),
            "The jobs that finished before the restart in finished-jobs.json can't be read (EOF "
            "while parsing an object at line 1 column 2). It was set aside as " +
                (folder_ / aside).string() + " and they are not queued.");
}

TEST_F(JobFilesTest, CurrentJobFileGoldenAndRoundTrip) {
  ASSERT_TRUE(tracker::write_current_job(folder_.path(), saved_coach_job()).has_value());
  EXPECT_EQ(read_file(current_job_file()), R"({
  "version": 1,
  "saved_at": "2026-03-01T08:35:09.250Z",
  "clock_zero": "2026-03-01T08:00:00.000Z",
  "job": {
    "game": "ats",
    "job": {
      "source_city": "Sacramento",
      "destination_city": "Reno",
      "source_company": "Coach Co",
      "destination_company": "Bus Station",
      "cargo": "Passengers",
      "cargo_mass_kg": 1500.0,
      "planned_distance_km": 210.0,
      "income": 900,
      "kind": "passengers"
    },
    "odometer_start_km": 5.5,
    "max_speed_ms": 0.0,
    "started_at_ms": 0,
    "events": [],
    "last_fuel_l": null,
    "fuel_used_l": null,
    "route": {
      "points": [],
      "spacing_m": 0.0,
      "tolerance_m": 0.0,
      "pending": []
    }
  }
})");
  EXPECT_EQ(files(), std::vector<std::string>{"current-job.json"});

  SavedJob driven = saved_coach_job();
  driven.version = 2;  // read as it stands: judging it is the restore's business
  driven.job.events = {{1500, Fine{"Speeding", 300}}};
  driven.job.last_fuel_l = 280.5;
  driven.job.fuel_used_l = 19.5;
  driven.job.route.push(0, 0);
  driven.job.route.push(10, 0);
  ASSERT_TRUE(tracker::write_current_job(folder_.path(), driven).has_value());
  auto back = tracker::load_current_job(folder_.path());
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, driven);
}

TEST_F(JobFilesTest, WritingNothingDeletesTheCurrentJob) {
  ASSERT_TRUE(tracker::write_current_job(folder_.path(), saved_coach_job()).has_value());
  write_file(folder_ / "current-job.tmp", "left behind");
  EXPECT_TRUE(tracker::write_current_job(folder_.path(), std::nullopt).has_value());
  EXPECT_FALSE(fs::exists(current_job_file()));
  EXPECT_TRUE(fs::exists(folder_ / "current-job.tmp"));
  // Already gone counts as deleted.
  EXPECT_TRUE(tracker::write_current_job(folder_.path(), std::nullopt).has_value());
  auto none = tracker::load_current_job(folder_.path());
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_FALSE(none->has_value());

  fs::create_directories(current_job_file() / "inside");
  auto failed = tracker::write_current_job(folder_.path(), std::nullopt);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), std::errc::directory_not_empty);
}

// The cause goes into "The job saved before the restart can't be read and was dropped: {}" as it
// stands, so its position must be in it exactly once.
TEST_F(JobFilesTest, AnUnreadableCurrentJobGivesTheCauseWithItsPositionOnce) {
  const std::string whole = json::serialize(saved_coach_job(), json::Form::pretty);
  const std::pair<std::string, std::string> cases[] = {
      {whole.substr(0, 100), "EOF while parsing a string at line 4 column 40"},
      {R"({"version":1,"saved_at":"a","clock_zero":"b"})", "missing field `job` at line 1 column 45"},
      {R"({"version":1,"version":1})", "duplicate field `version` at line 1 column 22"},
      {"[1]", "invalid type: sequence, expected struct SavedJob at line 1 column 0"},
      {whole + "\n}", "trailing characters at line 32 column 1"},
  };
  for (const auto& [text, cause] : cases) {
    write_file(current_job_file(), text);
    EXPECT_EQ(tracker::load_current_job(folder_.path()).error(), cause) << text;
  }

  fs::remove(current_job_file());
  fs::create_directories(current_job_file());
  EXPECT_EQ(tracker::load_current_job(folder_.path()).error(), "it is not a regular file");
}

}  // namespace
