// The writer of the job files, with passes that run only when the test lets them: what the callers
// hand over, what reaches the disk, in which order, and what the Tracker hears of it.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quobe/platform/files.hpp"
#include "quobe/telemetry/records_json.hpp"
#include "quobe/tracker/job_file_writer.hpp"
#include "quobe/tracker/job_files.hpp"
#include "tracking_test_support.hpp"

namespace quobe::tracker {
namespace {

namespace fs = std::filesystem;
using telemetry::JobUpload;

JobUpload upload(std::string id) {
  JobUpload u;
  u.client_job_id = std::move(id);
  u.started_at = "2026-03-01T07:00:00.000Z";
  u.finished_at = "2026-03-01T08:00:00.000Z";
  u.job.job = test::cargo_job();
  return u;
}

std::vector<JobUpload> uploads(std::initializer_list<const char*> ids) {
  std::vector<JobUpload> out;
  for (const char* id : ids) out.push_back(upload(id));
  return out;
}

QueuedJob shared(const char* id) { return std::make_shared<const JobUpload>(upload(id)); }

std::vector<std::string> ids_of(const std::vector<QueuedJob>& queue) {
  std::vector<std::string> ids;
  for (const auto& u : queue) ids.push_back(u->client_job_id);
  return ids;
}

// A writer in a folder of its own, for the cases of a table: its passes run only when run() lets
// them, and none is sent events.
struct OwnWriter {
  OwnWriter() {
    writer->start([this](std::function<void()> pass) { passes.push_back(std::move(pass)); }, {});
  }
  void run() {
    while (!passes.empty()) {
      auto pass = std::move(passes.front());
      passes.erase(passes.begin());
      pass();
    }
  }
  quobe::test::TempFolder folder;
  std::shared_ptr<Log> log = test::make_log(folder.path());
  std::shared_ptr<JobFileWriter> writer = std::make_shared<JobFileWriter>(folder.path(), log);
  std::vector<std::function<void()>> passes;
};

class JobFileWriterTest : public ::testing::Test {
 protected:
  JobFileWriterTest() {
    JobFileWriter::Events events;
    events.jobs_ready = [this] { heard_.push_back("ready"); };
    events.queue_save_failed = [this](const std::string& text) { heard_.push_back("failed: " + text); };
    events.queue_save_recovered = [this](const std::string& text) {
      heard_.push_back("recovered: " + text);
    };
    writer_->start([this](std::function<void()> pass) { passes_.push_back(std::move(pass)); },
                   std::move(events));
  }

  // The disk gets its turn: every pass started so far runs.
  void run_passes() {
    while (!passes_.empty()) {
      auto pass = std::move(passes_.front());
      passes_.erase(passes_.begin());
      pass();
    }
  }

  // The server answered the first job of the queue, as an upload run takes it in.
  void answer_first(std::vector<QueuedJob>& queue) {
    const std::string id = queue.front()->client_job_id;
    ASSERT_TRUE(writer_->keep_answer(id));
    queue.erase(queue.begin());
    writer_->job_answered(id, queue.size(), true);
  }

  std::vector<std::string> ids_in(const char* name) const {
    const fs::path path = temp_ / name;
    if (!fs::exists(path)) return {"<none>"};
    auto jobs = read_queue(quobe::test::read_file(path));
    std::vector<std::string> ids;
    if (!jobs) return {"<unreadable>"};
    for (const auto& u : *jobs) ids.push_back(u.client_job_id);
    return ids;
  }
  // The jobs a tracker started now would post: those of queue.json that answered.txt lacks.
  std::vector<std::string> posted_after_a_restart() const {
    const AnsweredJobs answered = load_answered_jobs(temp_.path());
    std::vector<std::string> ids = ids_in("queue.json");
    std::erase_if(ids, [&](const std::string& id) { return answered.contains(id); });
    return ids;
  }
  void block(const char* tmp) { fs::create_directories(temp_ / tmp / "in-the-way"); }
  void unblock(const char* tmp) { fs::remove_all(temp_ / tmp); }

  quobe::test::TempFolder temp_;
  std::shared_ptr<Log> log_ = test::make_log(temp_.path());
  std::shared_ptr<JobFileWriter> writer_ = std::make_shared<JobFileWriter>(temp_.path(), log_);
  std::vector<std::function<void()>> passes_;
  std::vector<std::string> heard_;
};

// Callers only hand over: nothing waits for the disk. When the disk gets its turn, the newest
// queue is what is written, once.
TEST_F(JobFileWriterTest, TheNewestQueueWinsAndNobodyWaitsForTheDisk) {
  std::vector<QueuedJob> queue = {shared("a"), shared("b")};
  writer_->job_finished(queue[0]);
  writer_->job_finished(queue[1]);
  answer_first(queue);
  EXPECT_EQ(ids_in("queue.json"), std::vector<std::string>{"<none>"}) << "not written by the callers";
  ASSERT_EQ(passes_.size(), 1u) << "one pass at a time";

  run_passes();
  EXPECT_EQ(ids_in("queue.json"), std::vector<std::string>{"b"});
  EXPECT_FALSE(fs::exists(temp_ / "answered.txt")) << "queue.json leaves the answered job out";
  EXPECT_TRUE(passes_.empty());
  EXPECT_EQ(heard_, std::vector<std::string>{"ready"});
}

// The chain of a finished job while the disk fails: it stays in progress in current-job.json until
// finished-jobs.json or queue.json holds it, or until both have failed: current-job.json then lets
// it go, and only then is it announced, as held in memory only. A file that takes it later makes it
// a job on disk like any other.
TEST_F(JobFileWriterTest, AFinishedJobIsOnDiskOrUnfiledBeforeTheJobInProgressGoes) {
  quobe::test::write_file(temp_ / "current-job.json", "the job in progress");
  block("queue.tmp");
  block("finished-jobs.tmp");
  writer_->take_up({shared("a")}, {}, {});
  writer_->job_finished(shared("done"), CurrentJobChange{});  // no job is tracked any more
  EXPECT_EQ(writer_->filed("done"), JobFileWriter::Filed::pending);
  EXPECT_TRUE(writer_->on_disk("a")) << "in queue.json from before";
  EXPECT_TRUE(fs::exists(temp_ / "current-job.json")) << "nothing written before the pass";
  run_passes();

  const std::string text = "Couldn't save the job queue: Is a directory";
  EXPECT_FALSE(fs::exists(temp_ / "current-job.json")) << "let go once no file could take the job";
  EXPECT_EQ(writer_->filed("done"), JobFileWriter::Filed::unfiled);
  EXPECT_EQ(heard_, (std::vector<std::string>{"failed: " + text, "ready"}));
  EXPECT_EQ(test::log_lines(*log_), std::vector<std::string>{text});

  writer_->retry();
  run_passes();
  EXPECT_EQ(heard_.size(), 2u) << "the same failure is not told twice, nor the job announced";

  unblock("finished-jobs.tmp");
  writer_->retry();
  run_passes();
  EXPECT_EQ(ids_in("finished-jobs.json"), std::vector<std::string>{"done"});
  EXPECT_TRUE(writer_->on_disk("done"));
  EXPECT_EQ(heard_.back(), "ready");

  unblock("queue.tmp");
  writer_->retry();
  run_passes();
  EXPECT_EQ(ids_in("queue.json"), (std::vector<std::string>{"a", "done"}));
  EXPECT_FALSE(fs::exists(temp_ / "finished-jobs.json"));
  EXPECT_EQ(heard_.back(), "recovered: " + text);
  writer_->retry();
  EXPECT_TRUE(passes_.empty()) << "nothing behind: no pass";
}

// A finished job that no file could take is posted from memory. Whatever comes after in whichever
// order (its answer, a save of queue.json that works, the answer in the middle of that save, the
// end of the program), no restart sends it again and the end loses it only when no file takes it
// even then: its answer needs no keeping only while no file holds the job and none is being
// written that may.
TEST_F(JobFileWriterTest, AJobInNoFileIsSentOnceAndLostOnlyWhenTheEndCannotSaveItEither) {
  enum class Mend { no, before_the_answer, during_the_answers_save };
  struct Case {
    const char* name;
    Mend queue_mended;  // queue.json takes writes again
    bool answered;
    bool mended_at_end;  // both files take writes again before the end
    bool answer_kept_as_usual;  // what answered_unfiled leaves to keep_answer
    std::vector<std::string> after_a_restart;  // posted by a tracker started after the end
    bool lost;
  };
  const Case cases[] = {
      {"answered, the folder still full at the end", Mend::no, true, false, false, {"a"}, false},
      {"not answered, the folder still full at the end", Mend::no, false, false, false, {"a"}, true},
      {"not answered, the folder mended at the end", Mend::no, false, true, false, {"a", "done"}, false},
      {"queue.json saved, then answered", Mend::before_the_answer, true, false, true, {"a"}, false},
      {"answered while queue.json is saved", Mend::during_the_answers_save, true, false, true, {"a"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnWriter own;
    const quobe::test::TempFolder& folder = own.folder;
    const std::shared_ptr<Log>& log = own.log;
    const std::shared_ptr<JobFileWriter>& writer = own.writer;
    std::vector<std::function<void()>>& passes = own.passes;
    const auto run = [&] { own.run(); };
    ASSERT_TRUE(save_queue(folder.path(), uploads({"a"})));
    quobe::test::write_file(folder / "current-job.json", "the job in progress");
    for (const char* tmp : {"queue.tmp", "finished-jobs.tmp"}) fs::create_directories(folder / tmp / "x");
    writer->take_up({shared("a")}, {}, {});
    writer->job_finished(shared("done"), CurrentJobChange{});
    run();
    ASSERT_EQ(writer->filed("done"), JobFileWriter::Filed::unfiled);

    std::optional<bool> settled;  // what answered_unfiled said
    if (c.queue_mended != Mend::no) {
      fs::remove_all(folder / "queue.tmp");
      if (c.queue_mended == Mend::during_the_answers_save) {
        // The save's rename is done, its pass not yet through.
        quobe::platform::observe_folder_syncs([&](const fs::path&) {
          if (!settled) settled = writer->answered_unfiled("done");
        });
      }
      writer->retry();
      run();
      quobe::platform::observe_folder_syncs({});
      EXPECT_EQ(writer->filed("done"), JobFileWriter::Filed::on_disk);
    }
    if (c.answered) {
      if (!settled) settled = writer->answered_unfiled("done");
      EXPECT_EQ(*settled, !c.answer_kept_as_usual);
      if (c.answer_kept_as_usual) {
        ASSERT_TRUE(writer->keep_answer("done"));
      }
      writer->job_answered("done", 1, true);
      run();
    }
    if (c.mended_at_end) {
      for (const char* tmp : {"queue.tmp", "finished-jobs.tmp"}) fs::remove_all(folder / tmp);
    }
    passes.clear();  // the runtime went first
    const std::vector<std::string> lost = writer->finish();
    const std::string line =
        "Couldn't save the job queue before Quobe ended (Is a directory): the job Berlin to Praha "
        "(client_job_id done) is lost";
    EXPECT_EQ(lost, c.lost ? std::vector<std::string>{line} : std::vector<std::string>{});
    const auto lines = test::log_lines(*log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), c.lost ? 1 : 0);
    EXPECT_TRUE(writer->finish().empty()) << "said once";

    std::vector<std::string> posted;
    const auto jobs = read_queue(quobe::test::read_file(folder / "queue.json"));
    ASSERT_TRUE(jobs);
    const AnsweredJobs answered = load_answered_jobs(folder.path());
    for (const auto& u : *jobs) {
      if (!answered.contains(u.client_job_id)) posted.push_back(u.client_job_id);
    }
    EXPECT_EQ(posted, c.after_a_restart);
    EXPECT_FALSE(fs::exists(folder / "current-job.json")) << "nothing a restart could finish again";
  }
}

// A job ends in the last tick before Quit while the folder takes no job file: the end's own pass is
// its first, and it fails both files. Never posted, the job keeps current-job.json, which the next
// start takes up again (it cannot be sent twice); only a job in no file at all is named as lost.
TEST_F(JobFileWriterTest, AJobThatEndsJustBeforeTheEndInNoFileStaysInProgress) {
  struct Case {
    const char* name;
    bool in_progress_saved;    // current-job.json holds the job in progress
    bool mended_at_end;        // both files take writes again before the end
    const char* line;          // what the end says, if anything
  };
  const char* kept =
      "Couldn't save the job queue before Quobe ended (Is a directory): the job Berlin to Praha stays "
      "in progress in current-job.json as it was last saved there; the next start takes it up again "
      "and finishes it if the game still shows its delivery";
  const char* lost =
      "Couldn't save the job queue before Quobe ended (Is a directory): the job Berlin to Praha "
      "(client_job_id done) is lost";
  const Case cases[] = {
      {"the folder still full", true, false, kept},
      {"the folder mended at the end", true, true, nullptr},
      {"current-job.json never saved either", false, false, lost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnWriter own;
    const fs::path folder = own.folder.path();
    if (c.in_progress_saved) quobe::test::write_file(folder / "current-job.json", "the job in progress");
    for (const char* tmp : {"queue.tmp", "finished-jobs.tmp"}) fs::create_directories(folder / tmp / "x");
    own.writer->take_up({}, {}, {});
    own.writer->job_finished(shared("done"), CurrentJobChange{});
    own.passes.clear();  // the runtime went first
    if (c.mended_at_end) {
      for (const char* tmp : {"queue.tmp", "finished-jobs.tmp"}) fs::remove_all(folder / tmp);
    }

    const std::vector<std::string> said = own.writer->finish();
    EXPECT_EQ(said, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    const auto lines = test::log_lines(*own.log);
    const std::vector<std::string> expected_lines =
        c.line ? std::vector<std::string>{"Couldn't save the job queue: Is a directory", c.line}
               : std::vector<std::string>{};
    EXPECT_EQ(lines, expected_lines);
    EXPECT_EQ(own.writer->filed("done"),
              c.mended_at_end ? JobFileWriter::Filed::on_disk : JobFileWriter::Filed::pending)
        << "never to be posted from memory";
    if (c.mended_at_end) {
      const auto queued = read_queue(quobe::test::read_file(folder / "queue.json"));
      ASSERT_TRUE(queued);
      EXPECT_EQ(queued->size() == 1 ? queued->front().client_job_id : "", "done");
      EXPECT_FALSE(fs::exists(folder / "current-job.json")) << "let go once queue.json holds the job";
    } else if (c.in_progress_saved) {
      EXPECT_EQ(quobe::test::read_file(folder / "current-job.json"), "the job in progress");
    }
  }
}

// A finished job the server answers while queue.json still cannot be saved needs no file of its
// own any more; answered.txt keeps its answer until a queue.json without it is saved.
TEST_F(JobFileWriterTest, AJobThatLeftTheQueueLeavesFinishedJobsToo) {
  quobe::test::write_file(temp_ / "queue.json", "[]");
  block("queue.tmp");
  std::vector<QueuedJob> queue = {shared("done")};
  writer_->job_finished(queue[0]);
  run_passes();
  ASSERT_EQ(ids_in("finished-jobs.json"), std::vector<std::string>{"done"});

  answer_first(queue);
  run_passes();
  EXPECT_FALSE(fs::exists(temp_ / "finished-jobs.json"));
  EXPECT_TRUE(writer_->on_disk("done"));
  EXPECT_EQ(load_answered_jobs(temp_.path()), AnsweredJobs{"done"});

  unblock("queue.tmp");
  writer_->retry();
  run_passes();
  EXPECT_EQ(ids_in("queue.json"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(temp_ / "answered.txt"));
}

// At start the jobs of finished-jobs.json are in the queue: it is saved with them, then the file
// goes. The answered jobs are not: queue.json is saved without them before answered.txt goes, also
// when finished-jobs.json held one of them.
TEST_F(JobFileWriterTest, TakesUpFinishedAndAnsweredJobsAtStart) {
  ASSERT_TRUE(save_finished_jobs(temp_.path(), uploads({"x", "y", "z"})));
  ASSERT_TRUE(save_queue(temp_.path(), uploads({"a", "b", "x"})));
  for (const char* id : {"b", "z"}) ASSERT_TRUE(keep_answered_job(temp_.path(), id));
  writer_->take_up({shared("a"), shared("x"), shared("y")}, uploads({"x", "y", "z"}), {"b", "z"});
  EXPECT_TRUE(writer_->on_disk("y")) << "it is in finished-jobs.json";
  EXPECT_EQ(posted_after_a_restart(), (std::vector<std::string>{"a", "x"})) << "nothing written yet";
  run_passes();
  EXPECT_EQ(ids_in("queue.json"), (std::vector<std::string>{"a", "x", "y"}));
  EXPECT_FALSE(fs::exists(temp_ / "finished-jobs.json"));
  EXPECT_FALSE(fs::exists(temp_ / "answered.txt"));
  EXPECT_TRUE(passes_.empty());
}

// A pass the runtime drops unrun (it shut down first) does not stop the next one.
TEST_F(JobFileWriterTest, ADroppedPassLetsTheNextOneStart) {
  writer_->job_finished(shared("a"));
  ASSERT_EQ(passes_.size(), 1u);
  passes_.clear();
  writer_->retry();
  ASSERT_EQ(passes_.size(), 1u);
  run_passes();
  EXPECT_EQ(ids_in("queue.json"), std::vector<std::string>{"a"});
}

// A run that drains the queue rewrites queue.json only when the jobs answered since the last save
// are half as many as those left, so the bytes written stay within about twice the queue's; until
// then answered.txt holds the answered jobs that the file still has. A tracker stopped at any
// moment finds every job still queued, and none that was answered.
TEST_F(JobFileWriterTest, DrainingTheQueueRewritesTheFileInBatches) {
  const std::vector<JobUpload> start = uploads({"a", "b", "c", "d", "e", "f", "g", "h"});
  ASSERT_TRUE(save_queue(temp_.path(), start));
  std::vector<QueuedJob> queue = share_jobs(uploads({"a", "b", "c", "d", "e", "f", "g", "h"}));
  writer_->take_up(queue, {}, {});
  const std::vector<std::size_t> in_file_after_each = {8, 8, 5, 5, 3, 2, 1, 0};
  for (std::size_t answered = 0; answered < start.size(); ++answered) {
    const std::string id = queue.front()->client_job_id;
    SCOPED_TRACE(id);
    ASSERT_TRUE(writer_->keep_answer(id));
    // Stopped before the answer reached the queue in memory: the job is not posted again.
    std::vector<std::string> expected = ids_of(queue);
    expected.erase(expected.begin());
    EXPECT_EQ(posted_after_a_restart(), expected);

    queue.erase(queue.begin());
    writer_->job_answered(id, queue.size(), true);
    EXPECT_EQ(posted_after_a_restart(), expected);
    run_passes();
    EXPECT_EQ(ids_in("queue.json").size(), in_file_after_each[answered]);
    EXPECT_EQ(posted_after_a_restart(), expected);
    // answered.txt keeps only what queue.json still holds.
    EXPECT_EQ(load_answered_jobs(temp_.path()).size(), in_file_after_each[answered] - queue.size());
  }
  writer_->run_ended();
  EXPECT_TRUE(passes_.empty()) << "nothing left to write";
  EXPECT_FALSE(fs::exists(temp_ / "answered.txt"));
}

// An answer that answered.txt cannot take leaves queue.json at once, as every answer did before
// the file.
TEST_F(JobFileWriterTest, AnAnswerThatCannotBeKeptIsSavedAtOnce) {
  std::vector<QueuedJob> queue = share_jobs(uploads({"a", "b", "c", "d", "e", "f"}));
  ASSERT_TRUE(save_queue(temp_.path(), queue));
  writer_->take_up(queue, {}, {});
  fs::create_directories(temp_ / "answered.txt" / "in-the-way");
  EXPECT_FALSE(writer_->keep_answer("a"));
  queue.erase(queue.begin());
  writer_->job_answered("a", queue.size(), false);
  run_passes();
  EXPECT_EQ(ids_in("queue.json"), ids_of(queue));
}

// However the run stops, its answers reach the file: at the run's end, with a job that finishes
// meanwhile (the whole queue is saved), and at the end of the program.
TEST_F(JobFileWriterTest, AnswersLeaveTheFileWhenTheRunOrTheProgramEnds) {
  struct Case {
    const char* name;
    std::function<void(JobFileWriter&)> then;
    std::vector<std::string> in_file;
  };
  const std::vector<std::string> left = {"c", "d", "e", "f", "g", "h"};
  std::vector<std::string> left_and_new = left;
  left_and_new.push_back("new");
  const std::vector<Case> cases = {
      {"the run ends", [](JobFileWriter& w) { w.run_ended(); }, left},
      {"a job finishes", [](JobFileWriter& w) { w.job_finished(shared("new")); }, left_and_new},
      {"the program ends", [](JobFileWriter& w) { w.finish(); }, left},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quobe::test::TempFolder folder;
    auto writer = std::make_shared<JobFileWriter>(folder.path(), log_);
    std::vector<std::function<void()>> passes;
    writer->start([&](std::function<void()> pass) { passes.push_back(std::move(pass)); }, {});
    std::vector<QueuedJob> queue = share_jobs(uploads({"a", "b", "c", "d", "e", "f", "g", "h"}));
    ASSERT_TRUE(save_queue(folder.path(), queue));
    writer->take_up(queue, {}, {});
    for (const char* id : {"a", "b"}) {
      ASSERT_TRUE(writer->keep_answer(id));
      std::erase_if(queue, [&](const QueuedJob& u) { return u->client_job_id == id; });
      writer->job_answered(id, queue.size(), true);
    }
    EXPECT_TRUE(passes.empty()) << "two answered of eight: the file waits";
    EXPECT_EQ(load_answered_jobs(folder.path()), (AnsweredJobs{"a", "b"}));
    c.then(*writer);
    for (auto& pass : passes) pass();
    const auto jobs = read_queue(quobe::test::read_file(folder / "queue.json"));
    ASSERT_TRUE(jobs);
    std::vector<std::string> ids;
    for (const auto& u : *jobs) ids.push_back(u.client_job_id);
    EXPECT_EQ(ids, c.in_file);
    EXPECT_FALSE(fs::exists(folder / "answered.txt"));
  }
}

// At the end of the run what was handed over is written on the caller's thread, silently.
TEST_F(JobFileWriterTest, FinishWritesWhatIsLeftWithoutEvents) {
  writer_->job_finished(shared("done"));
  passes_.clear();  // the runtime went first
  writer_->finish();
  EXPECT_EQ(ids_in("queue.json"), std::vector<std::string>{"done"});
  EXPECT_TRUE(heard_.empty());
  writer_->job_finished(shared("later"));
  EXPECT_TRUE(passes_.empty()) << "no pass after the end";
}

}  // namespace
}  // namespace quobe::tracker
