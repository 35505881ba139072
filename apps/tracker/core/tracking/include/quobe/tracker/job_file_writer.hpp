#pragma once
// The writes of queue.json, finished-jobs.json and current-job.json, away from the tracking tick
// and from the Tracker's lock, so that a slow disk never holds up either. Whoever changes the
// queue or the job in progress hands over what the file is to hold (the queue's copy is taken
// while `state` is still held, so the copies come in the order of the changes); one pass at a time
// then brings the files there on the blocking pool. Each file is written in the order of its
// changes, and a pass writes the newest state it was given, skipping the ones in between.
//
// A finished job is on disk from the pass after its tick: in queue.json, or, while queue.json
// cannot be saved, in finished-jobs.json. Until one of them holds it, current-job.json stays as
// it was (the job is still in progress there), and the job is not uploaded: a tracker stopped
// meanwhile takes it up from current-job.json again instead of sending it twice under two ids.
//
// The jobs an upload run takes out of the queue are left in queue.json for a while: a run that
// drains a long queue rewrites the file only once the jobs it has taken out since the last save
// are at least half as many as those left, and once more when it ends, so that draining the queue
// writes bytes in proportion to its size rather than to its square. A job the server answered
// that is still in the file when the tracker stops is posted again after the restart, under the
// same client_job_id; a job that is in the queue is never missing from the file.
//
//   writer->start(runner, events);
//   state->queue.push_back(upload); writer->job_finished(state->queue);   // `state` held
//   erase(state->queue, id); writer->job_answered(state->queue, id);     // `state` held
//   writer->run_ended();                                                 // after the run
//   writer->current_job(change);                                         // from the tick
//   writer->retry();                                                     // every tick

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

#include "quobe/telemetry/records.hpp"
#include "quobe/tracker/current_job.hpp"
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
    // Finished jobs have reached the disk: an upload run may take them now.
    std::function<void()> jobs_on_disk;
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

  // At start: finished-jobs.json held these jobs, which are in the queue now; the queue is saved
  // and the file emptied in the first pass.
  void take_up(const std::vector<telemetry::JobUpload>& in_file,
               const std::vector<telemetry::JobUpload>& queue);

  // With `state` held, after every change of the queue: a copy of the whole queue, to be saved.
  // Finished jobs that have left it (the server answered) need no file of their own any more.
  void queue_changed(const std::vector<telemetry::JobUpload>& queue);
  // The same after a finished job was appended: its last entry is the new job.
  void job_finished(const std::vector<telemetry::JobUpload>& queue);

  // With `state` held, after an upload run took the job with this id out of the queue (`queue` is
  // what is left): it leaves queue.json with the next save, which this starts once the run has
  // taken out at least half as many jobs since the last save as the queue still holds.
  void job_answered(const std::vector<telemetry::JobUpload>& queue, std::string_view client_job_id);
  // After an upload run: the jobs it took out of the queue leave queue.json now.
  void run_ended();

  // Whether a queued job is on disk, so that it may be posted. Call it with `state` held.
  bool on_disk(std::string_view client_job_id) const;

  // From the tick: current-job.json is to change.
  void current_job(CurrentJobChange change);

  // From every tick: a save of queue.json or finished-jobs.json that failed, or a change of
  // current-job.json held back, is tried again when no pass runs.
  void retry();

  // Whether every file holds what it was last handed, so that no tick needs to call retry().
  bool settled() const;

  // Blocks until no pass runs. Not from a task, and with no lock held.
  void wait_idle();

  // For the end of the run, once the tasks have stopped: no pass is started any more and no event
  // is sent; what is still to be written is written on the calling thread.
  void finish();

 private:
  struct Finish {
    telemetry::JobUpload job;
    std::uint64_t queue_generation = 0;  // the queue's generation that first held it
    bool failure_logged = false;         // a failed save of queue.json with it is in the log
  };
  struct Outcome {
    bool jobs_on_disk = false;
    std::optional<std::string> failed;
    std::optional<std::string> recovered;
    std::vector<std::string> log_lines;
  };
  friend struct PassTicket;

  void hand_over(const std::vector<telemetry::JobUpload>& queue);
  void start_pass();
  void save_answered();  // with mutex_ held
  void launch();
  void pass();
  void pass_dropped();
  bool behind() const;                  // with mutex_ held
  std::size_t jobs_not_on_disk() const;  // with mutex_ held
  std::vector<std::string> finish_ids() const;
  void save_queue_step(Outcome& outcome);
  void finished_file_step(Outcome& outcome);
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

  std::shared_ptr<const std::vector<telemetry::JobUpload>> queue_;
  // The ids of the jobs of queue_ that have left the queue since it was handed over, and how many
  // jobs have left it since the last save was asked for.
  std::unordered_set<std::string> answered_;
  std::size_t unsaved_answers_ = 0;
  std::uint64_t queue_generation_ = 0;
  std::uint64_t saved_generation_ = 0;
  std::vector<Finish> finishes_;             // finished jobs not yet in a saved queue.json
  std::vector<std::string> finished_file_;   // the ids finished-jobs.json holds
  std::optional<std::string> queue_problem_;  // shown as last_error until a save works

  std::optional<CurrentJobChange> current_job_;
  std::uint64_t current_job_generation_ = 0;
  std::uint64_t current_job_done_ = 0;
  bool current_job_failure_logged_ = false;
};

}  // namespace quobe::tracker
