#pragma once
// The writes of queue.json, finished-jobs.json, answered.txt and current-job.json, away from the
// tracking tick and from the Tracker's lock. Whoever changes the queue or the job in progress tells
// the writer while `state` is still held, at a cost that does not grow with the queue; one pass at
// a time on the blocking pool writes the newest state each file was given, in the order of its
// changes.
//
// What a stop at any moment finds on disk: a finished job is in queue.json (or, while that cannot
// be saved, finished-jobs.json) from the pass after its tick, and until then still in progress in
// current-job.json and not uploaded; a queued job is never missing from queue.json; each answer is
// in answered.txt before the next job is posted, and leaves it once neither queue file holds the
// job. A finished job that neither queue file could take is held in memory only: current-job.json
// lets it go, it is uploaded like any other (the web service is then the only place that can keep
// it, and no restart can send it again), its answer needs no keeping, and it joins queue.json with
// the first save that works before it is answered. finish() says which such jobs the end loses,
// and which stay in progress in current-job.json as they were never posted.
// Answered jobs leave queue.json in batches: once those taken out since the last save are at least
// half as many as those left, and at the run's end. docs/architecture.md (steps 21 to 36) follows a
// job through these files.
//
//   writer->start(runner, events);
//   state->queue.push_back(job); writer->job_finished(job, change);              // `state` held
//   writer->keep_unkept_answer();   // no lock held, before a run posts (when answer_unkept())
//   if (!writer->answered_unfiled(id)) writer->keep_answer(id);                  // no lock held
//   erase(state->queue, id); writer->job_answered(id, state->queue.size(), kept); // `state` held
//   writer->run_ended();                                                         // after the run
//   writer->current_job(change);                                                 // from the tick
//   writer->retry();                                                             // every tick

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quobe/tracker/current_job.hpp"
#include "quobe/tracker/job_files.hpp"
#include "quobe/tracker/log.hpp"
#include "quobe/tracker/turn_failures.hpp"

namespace quobe::tracker {

class JobFileWriter : public std::enable_shared_from_this<JobFileWriter> {
 public:
  // Runs a pass somewhere else (the blocking pool), or right away on the calling thread. A pass
  // that is destroyed without running counts as ended.
  using Runner = std::function<void(std::function<void()> pass)>;

  // What the Tracker hears from the writer; called from the pass, with no lock of the writer's
  // held.
  struct Events {
    // Finished jobs have reached the disk, or no file could take them: an upload run may take them
    // now.
    std::function<void()> jobs_ready;
    // queue.json could not be saved with a finished job in it: the text for last_error (the log
    // has it already).
    std::function<void(const std::string& text)> queue_save_failed;
    // queue.json was saved again after such a failure; the text that was shown.
    std::function<void(const std::string& text)> queue_save_recovered;
  };

  JobFileWriter(std::filesystem::path folder, std::shared_ptr<Log> log);
  JobFileWriter(const JobFileWriter&) = delete;
  JobFileWriter& operator=(const JobFileWriter&) = delete;

  // Once, before anything is handed over.
  void start(Runner runner, Events events);

  // Once at start, before any change: the queue in memory (queue.json's jobs, with those of
  // finished-jobs.json it lacked, less the answered ones), the jobs finished-jobs.json held, and
  // the ids of answered.txt. Files that hold more than they should are written again in the first
  // pass: queue.json without the answered jobs, then answered.txt without what no file holds any
  // more, and finished-jobs.json is emptied once queue.json holds its jobs.
  void take_up(const std::vector<QueuedJob>& queue, const std::vector<telemetry::JobUpload>& finished_file,
               const AnsweredJobs& answered_file);

  // With `state` held, after a finished job was appended to the queue, with the change of
  // current-job.json that its end makes (none when the file has nothing to change). Takes a
  // reference only. Handed over as one, so that no pass lets the job in progress go before the job
  // is on disk, and none posts a job in no file while current-job.json still holds it in progress.
  void job_finished(QueuedJob job, std::optional<CurrentJobChange> current_job = std::nullopt);

  // With no lock held, once the server has answered a job and before the next one is posted:
  // appends its id to answered.txt and flushes it to the disk (blocking: from the blocking pool).
  // The file error when it could not be written; the job then leaves queue.json with the next
  // save, which job_answered starts at once, and its answer is held as unkept: nothing more may
  // be posted until keep_unkept_answer has kept it (a restart meanwhile may post that job again,
  // and only that one).
  StoreResult keep_answer(std::string_view client_job_id);
  // Whether an answer could not be kept and waits for keep_unkept_answer.
  bool answer_unkept() const;
  // Appends the unkept answer to answered.txt, as keep_answer would; success when there is none
  // (any more). Blocking: from the blocking pool, with no lock held.
  StoreResult keep_unkept_answer();

  // With `state` held, after an upload run took the job with this id out of the queue, `left`
  // jobs remaining: it leaves queue.json with the next save, which this starts once the run has
  // taken out at least half as many jobs since the last save as the queue still holds (at once
  // when its answer could not be kept).
  void job_answered(std::string_view client_job_id, std::size_t left, bool answer_kept);
  // After an upload run: the jobs it took out of the queue leave queue.json now.
  void run_ended();

  // Where a queued job stands, for an upload run. Call it with `state` held.
  enum class Filed {
    pending,  // finished, and its files not yet written: wait for the pass that brings it to disk
    on_disk,  // in queue.json or finished-jobs.json: may be posted, its answer kept first
    unfiled,  // neither file could take it: may be posted, in memory only
  };
  Filed filed(std::string_view client_job_id) const;
  bool on_disk(std::string_view client_job_id) const { return filed(client_job_id) == Filed::on_disk; }

  // With no lock held, once the server has answered a job: when no file holds the job and no pass
  // is writing one that may (it was posted unfiled and stayed so), it leaves the writer's files for
  // good and this is true: its answer needs no keeping. False otherwise: keep_answer as usual.
  bool answered_unfiled(std::string_view client_job_id);

  // From the tick: current-job.json is to change.
  void current_job(CurrentJobChange change);

  // From every tick: a save of queue.json, finished-jobs.json or answered.txt that failed, or a
  // change of current-job.json held back, is tried again when no pass runs.
  void retry();

  // Whether every file holds what it was last handed, so that no tick needs to call retry().
  bool settled() const;

  // Blocks until no pass runs. Not from a task, and with no lock held.
  void wait_idle();

  // For the end of the run, once the tasks have stopped: no pass is started any more and no event
  // is sent; what is still to be written is written on the calling thread. Gives, and writes to the
  // log, a line for each finished job that no file holds even then (only the first time it is
  // called): one never posted keeps current-job.json, which then says it in progress for the next
  // start, and is named so; any other is named as lost.
  std::vector<std::string> finish();

 private:
  struct Finish {
    QueuedJob job;
    std::uint64_t queue_generation = 0;  // the queue's generation that first held it
    bool failure_logged = false;         // a failed save of queue.json with it is in the log
    bool finished_file_failed = false;   // a save of finished-jobs.json with it failed too
    bool unfiled = false;                // both failed and current-job.json was let go: posted so
    bool writing = false;                // the running pass writes a file that may take it
    std::uint64_t current_job_generation = 0;  // current-job.json's change that its end made
  };
  // One change of the queue, as the pass learns it: a job appended, or one answered.
  struct Change {
    QueuedJob appended;
    std::string answered;
  };
  struct Outcome {
    bool jobs_ready = false;
    std::optional<std::string> failed;
    std::optional<std::string> recovered;
    std::vector<std::string> log_lines;
  };
  friend struct PassTicket;

  void start_pass();
  void save_answered();  // with mutex_ held
  void launch();
  void pass();
  void pass_dropped();
  bool behind() const;                  // with mutex_ held
  std::size_t jobs_not_on_disk() const;  // with mutex_ held
  // With mutex_ held: at the end, a job that no file took, that was never posted, and whose end has
  // not let current-job.json go yet; the file then keeps it in progress.
  bool kept_in_progress(const Finish& f) const;
  // With mutex_ held: both queue files failed to take it, and no later save did.
  bool no_file_took(const Finish& f) const;
  std::size_t jobs_pending() const;      // with mutex_ held: neither on disk nor in no file
  const Finish* find_finish(std::string_view client_job_id) const;  // with mutex_ held
  void unfiled_step(Outcome& outcome);
  std::vector<std::string> finish_ids() const;
  void apply_changes(std::vector<Change> changes);
  void save_queue_step(Outcome& outcome, std::uint64_t generation);
  void finished_file_step(Outcome& outcome);
  void answers_step();
  void current_job_step(Outcome& outcome);

  const std::filesystem::path folder_;
  const std::shared_ptr<Log> log_;
  Runner runner_;
  Events events_;
  TurnFailures failures_;  // of the passes, which run one at a time

  mutable std::mutex mutex_;
  std::condition_variable idle_;
  bool running_ = false;  // a pass is started and has not ended
  bool dirty_ = false;    // something was handed over since the running pass last looked
  bool finished_ = false;

  std::vector<Change> changes_;  // not yet seen by a pass
  // How many jobs have left the queue since the last save was asked for.
  std::size_t unsaved_answers_ = 0;
  std::uint64_t queue_generation_ = 0;
  std::uint64_t saved_generation_ = 0;
  std::vector<Finish> finishes_;             // finished jobs not yet in a saved queue.json
  std::vector<std::string> finished_file_;   // the ids finished-jobs.json holds
  std::optional<std::string> queue_problem_;  // shown as last_error until a save works
  std::string last_queue_error_;              // why the last save of queue.json failed
  bool end_reported_ = false;
  bool answers_behind_ = false;  // answered.txt may hold ids that no file needs any more

  // The pass's own, touched by one pass at a time: the queue as the changes so far make it, the
  // ids answered since it was last made whole, and the answered ids that the last saved
  // queue.json leaves out (those answered.txt no longer needs, unless finished-jobs.json has them).
  std::vector<QueuedJob> queue_;
  std::unordered_set<std::string> leaving_;
  std::unordered_set<std::string> saved_without_;

  // answered.txt's ids, in its order, and the answer that could not be appended to it; its own
  // lock, so that flushing an answer never holds up a caller that holds `state`.
  mutable std::mutex answers_mutex_;
  std::vector<std::string> answers_in_file_;
  std::optional<std::string> unkept_answer_;

  std::optional<CurrentJobChange> current_job_;
  std::uint64_t current_job_generation_ = 0;
  std::uint64_t current_job_done_ = 0;
  bool current_job_failure_logged_ = false;
};

}  // namespace quobe::tracker
