#include "quobe/tracker/job_file_writer.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "quobe/telemetry/records.hpp"
#include "quobe/tracker/job_files.hpp"

namespace quobe::tracker {

namespace {

using telemetry::JobUpload;

bool holds(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

JobFileWriter::JobFileWriter(std::filesystem::path folder, std::shared_ptr<Log> log)
    : folder_(std::move(folder)),
      log_(std::move(log)),
      failures_("Saving the job files", [log = log_](std::string_view line) { log->write(line); }) {}

void JobFileWriter::start(Runner runner, Events events) {
  std::lock_guard lock(mutex_);
  runner_ = std::move(runner);
  events_ = std::move(events);
}

void JobFileWriter::take_up(const std::vector<QueuedJob>& queue,
                            const std::vector<JobUpload>& finished_file,
                            const AnsweredJobs& answered_file) {
  {
    std::lock_guard lock(mutex_);
    queue_ = queue;
    for (const JobUpload& job : finished_file) {
      finished_file_.push_back(job.client_job_id);
      const auto queued = std::find_if(queue.begin(), queue.end(), [&](const QueuedJob& u) {
        return u->client_job_id == job.client_job_id;
      });
      // Saved once more with the queue (which may hold it already), after which the file goes.
      if (queued != queue.end()) finishes_.push_back({*queued, 1, false});
    }
    // queue.json may still hold the answered jobs: it is saved without them before answered.txt
    // lets them go.
    leaving_.insert(answered_file.begin(), answered_file.end());
    if (!finishes_.empty() || !answered_file.empty()) queue_generation_ = 1;
  }
  {
    std::lock_guard lock(answers_mutex_);
    answers_in_file_.assign(answered_file.begin(), answered_file.end());
  }
  retry();
}

void JobFileWriter::start_pass() {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    dirty_ = true;
    start = !running_ && !finished_;
    if (start) running_ = true;
  }
  if (start) launch();
}

void JobFileWriter::save_answered() {
  ++queue_generation_;
  unsaved_answers_ = 0;
}

StoreResult JobFileWriter::keep_answer(std::string_view client_job_id) {
  std::lock_guard lock(answers_mutex_);
  StoreResult kept = keep_answered_job(folder_, client_job_id);
  if (kept) {
    answers_in_file_.emplace_back(client_job_id);
  } else {
    unkept_answer_ = std::string(client_job_id);
  }
  return kept;
}

bool JobFileWriter::answer_unkept() const {
  std::lock_guard lock(answers_mutex_);
  return unkept_answer_.has_value();
}

StoreResult JobFileWriter::keep_unkept_answer() {
  {
    std::lock_guard lock(answers_mutex_);
    if (!unkept_answer_) return {};
    StoreResult kept = keep_answered_job(folder_, *unkept_answer_);
    if (!kept) return kept;
    answers_in_file_.push_back(std::move(*unkept_answer_));
    unkept_answer_.reset();
  }
  {
    // queue.json may have been saved without the job meanwhile: then the answer can go again.
    std::lock_guard lock(mutex_);
    answers_behind_ = true;
  }
  retry();
  return {};
}

void JobFileWriter::job_answered(std::string_view client_job_id, std::size_t left, bool answer_kept) {
  {
    std::lock_guard lock(mutex_);
    changes_.push_back({nullptr, std::string(client_job_id)});
    ++unsaved_answers_;
    std::erase_if(finishes_, [&](const Finish& f) { return f.job->client_job_id == client_job_id; });
    // Saving once the queue holds at most twice as many jobs as have left it since the last save
    // keeps the bytes of all the saves of a run within about twice the queue's size (a short
    // queue is still saved after every answer). An answer that answered.txt could not keep is
    // saved at once: a restart must not post it again.
    if (answer_kept && 2 * unsaved_answers_ < left) return;
    save_answered();
  }
  start_pass();
}

void JobFileWriter::run_ended() {
  {
    std::lock_guard lock(mutex_);
    if (unsaved_answers_ == 0) return;
    save_answered();
  }
  start_pass();
}

void JobFileWriter::job_finished(QueuedJob job, std::optional<CurrentJobChange> current_job) {
  {
    std::lock_guard lock(mutex_);
    if (current_job) {
      current_job_ = std::move(*current_job);
      ++current_job_generation_;
    }
    changes_.push_back({job, {}});
    Finish finish{std::move(job), queue_generation_ + 1};
    finish.current_job_generation = current_job_generation_;
    finishes_.push_back(std::move(finish));
    save_answered();  // the save that brings the job to the disk takes the answers along
  }
  start_pass();
}

const JobFileWriter::Finish* JobFileWriter::find_finish(std::string_view client_job_id) const {
  const auto found = std::find_if(finishes_.begin(), finishes_.end(), [&](const Finish& f) {
    return f.job->client_job_id == client_job_id;
  });
  return found == finishes_.end() ? nullptr : &*found;
}

JobFileWriter::Filed JobFileWriter::filed(std::string_view client_job_id) const {
  std::lock_guard lock(mutex_);
  const Finish* finish = find_finish(client_job_id);
  if (!finish || holds(finished_file_, client_job_id)) return Filed::on_disk;
  return finish->unfiled ? Filed::unfiled : Filed::pending;
}

bool JobFileWriter::answered_unfiled(std::string_view client_job_id) {
  std::lock_guard lock(mutex_);
  const Finish* finish = find_finish(client_job_id);
  // A pass that is writing may bring the job to disk: then the answer is kept as any other.
  if (!finish || !finish->unfiled || finish->writing || holds(finished_file_, client_job_id)) {
    return false;
  }
  // From here on no save takes the job in: the web service has it.
  changes_.push_back({nullptr, std::string(client_job_id)});
  std::erase_if(finishes_, [&](const Finish& f) { return f.job->client_job_id == client_job_id; });
  return true;
}

void JobFileWriter::current_job(CurrentJobChange change) {
  {
    std::lock_guard lock(mutex_);
    current_job_ = std::move(change);
    ++current_job_generation_;
  }
  start_pass();
}

void JobFileWriter::retry() {
  {
    std::lock_guard lock(mutex_);
    if (running_ || finished_ || !behind()) return;
    dirty_ = true;
    running_ = true;
  }
  launch();
}

bool JobFileWriter::settled() const {
  std::lock_guard lock(mutex_);
  return !running_ && !behind();
}

void JobFileWriter::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return !running_; });
}

std::vector<std::string> JobFileWriter::finish() {
  {
    std::unique_lock lock(mutex_);
    finished_ = true;
    idle_.wait(lock, [&] { return !running_; });
    if (unsaved_answers_ > 0) save_answered();
    dirty_ = true;
    running_ = true;
  }
  // The last try to save the queue, also for the jobs held in memory only.
  pass();
  std::vector<std::string> lost;
  {
    std::lock_guard lock(mutex_);
    if (end_reported_) return {};
    end_reported_ = true;
    std::error_code ignored;
    const bool in_progress_file = std::filesystem::exists(folder_ / current_job_file_name, ignored);
    for (const Finish& f : finishes_) {
      if (holds(finished_file_, f.job->client_job_id)) continue;
      const std::string summary = telemetry::job_summary(f.job->job.job);
      if (kept_in_progress(f) && in_progress_file) {
        lost.push_back(fmt::format(
            "Couldn't save the job queue before Quobe ended ({}): the job {} stays in progress in "
            "current-job.json as it was last saved there; the next start takes it up again and "
            "finishes it if the game still shows its delivery",
            last_queue_error_, summary));
        continue;
      }
      lost.push_back(fmt::format(
          "Couldn't save the job queue before Quobe ended ({}): the job {} (client_job_id {}) is lost",
          last_queue_error_, summary, f.job->client_job_id));
    }
  }
  for (const std::string& line : lost) log_->write(line);
  return lost;
}

bool JobFileWriter::behind() const {
  return saved_generation_ < queue_generation_ || finish_ids() != finished_file_ ||
         answers_behind_ || current_job_done_ < current_job_generation_;
}

std::vector<std::string> JobFileWriter::finish_ids() const {
  std::vector<std::string> ids;
  for (const Finish& f : finishes_) ids.push_back(f.job->client_job_id);
  return ids;
}

bool JobFileWriter::no_file_took(const Finish& f) const {
  return f.failure_logged && f.finished_file_failed && !holds(finished_file_, f.job->client_job_id);
}

std::size_t JobFileWriter::jobs_pending() const {
  return static_cast<std::size_t>(std::count_if(finishes_.begin(), finishes_.end(), [&](const Finish& f) {
    return !holds(finished_file_, f.job->client_job_id) && !no_file_took(f);
  }));
}

bool JobFileWriter::kept_in_progress(const Finish& f) const {
  return finished_ && !f.unfiled && !holds(finished_file_, f.job->client_job_id) &&
         current_job_done_ < f.current_job_generation;
}

std::size_t JobFileWriter::jobs_not_on_disk() const {
  return static_cast<std::size_t>(std::count_if(finishes_.begin(), finishes_.end(), [&](const Finish& f) {
    return !holds(finished_file_, f.job->client_job_id);
  }));
}

// The pass owns this until it runs; one that is dropped unrun (the runtime shut down first) must
// still let the next pass start.
struct PassTicket {
  std::shared_ptr<JobFileWriter> writer;
  bool ran = false;
  ~PassTicket() {
    if (!ran && writer) writer->pass_dropped();
  }
};

void JobFileWriter::launch() {
  auto ticket = std::make_shared<PassTicket>();
  ticket->writer = shared_from_this();
  runner_([ticket] {
    ticket->ran = true;
    ticket->writer->pass();
  });
}

void JobFileWriter::pass_dropped() {
  std::lock_guard lock(mutex_);
  running_ = false;
  idle_.notify_all();
}

void JobFileWriter::pass() {
  for (;;) {
    bool send_events = false;
    std::vector<Change> changes;
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(mutex_);
      if (!dirty_) {
        running_ = false;
        idle_.notify_all();
        return;
      }
      dirty_ = false;
      send_events = !finished_;
      // The queue as these changes make it is the one of this generation.
      changes.swap(changes_);
      generation = queue_generation_;
      // The queue this pass makes holds these jobs: until its save has ended, none of them may
      // count as in no file.
      if (saved_generation_ < generation) {
        for (Finish& f : finishes_) f.writing = f.queue_generation <= generation;
      }
    }
    apply_changes(std::move(changes));
    Outcome outcome;
    // Nothing of the files is lost by a pass that fails: what is behind is tried again at the
    // next tick.
    guarded_call(failures_, [&] {
      save_queue_step(outcome, generation);
      finished_file_step(outcome);
      answers_step();
      current_job_step(outcome);
      unfiled_step(outcome);
    });
    for (const std::string& line : outcome.log_lines) log_->write(line);
    if (!send_events) continue;
    if (outcome.failed && events_.queue_save_failed) events_.queue_save_failed(*outcome.failed);
    if (outcome.recovered && events_.queue_save_recovered) {
      events_.queue_save_recovered(*outcome.recovered);
    }
    if (outcome.jobs_ready && events_.jobs_ready) events_.jobs_ready();
  }
}

void JobFileWriter::apply_changes(std::vector<Change> changes) {
  for (Change& change : changes) {
    if (change.appended) {
      queue_.push_back(std::move(change.appended));
    } else {
      leaving_.insert(std::move(change.answered));
    }
  }
}

void JobFileWriter::save_queue_step(Outcome& outcome, std::uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    if (saved_generation_ >= generation) return;
  }
  if (!leaving_.empty()) {
    std::erase_if(queue_, [&](const QueuedJob& u) { return leaving_.contains(u->client_job_id); });
  }
  const StoreResult saved = save_queue(folder_, queue_);

  std::lock_guard lock(mutex_);
  for (Finish& f : finishes_) f.writing = false;
  if (saved) {
    saved_without_.merge(leaving_);
    leaving_.clear();
    answers_behind_ = !saved_without_.empty();
    const std::size_t before = jobs_not_on_disk();
    saved_generation_ = std::max(saved_generation_, generation);
    std::erase_if(finishes_, [&](const Finish& f) { return f.queue_generation <= generation; });
    if (jobs_not_on_disk() < before) outcome.jobs_ready = true;
    if (queue_problem_) outcome.recovered = std::exchange(queue_problem_, std::nullopt);
    return;
  }
  last_queue_error_ = saved.error().message();
  // Only a job's end makes a failed save worth a word: the queue in memory is right, and a save
  // after an upload that fails is made good by the next one.
  bool new_job = false;
  for (Finish& f : finishes_) {
    if (f.queue_generation <= generation && !f.failure_logged) {
      f.failure_logged = true;
      new_job = true;
    }
  }
  if (!new_job) return;
  std::string text = fmt::format("Couldn't save the job queue: {}", saved.error().message());
  outcome.log_lines.push_back(text);
  outcome.failed = text;
  queue_problem_ = std::move(text);
}

void JobFileWriter::finished_file_step(Outcome& outcome) {
  std::vector<QueuedJob> jobs;
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    ids = finish_ids();
    if (ids == finished_file_) return;
    for (Finish& f : finishes_) {
      f.writing = true;
      jobs.push_back(f.job);
    }
  }
  const StoreResult saved = save_finished_jobs(folder_, jobs);

  std::lock_guard lock(mutex_);
  for (Finish& f : finishes_) f.writing = false;
  if (!saved) {
    // Tried again at the next tick. A job that queue.json could not take either is in no file.
    for (Finish& f : finishes_) {
      if (holds(ids, f.job->client_job_id)) f.finished_file_failed = true;
    }
    return;
  }
  const std::size_t before = jobs_not_on_disk();
  finished_file_ = std::move(ids);
  answers_behind_ = !saved_without_.empty();
  if (jobs_not_on_disk() < before) outcome.jobs_ready = true;
}

void JobFileWriter::unfiled_step(Outcome& outcome) {
  // Only now, once current-job.json has let the job go (or was tried), may it be posted: a restart
  // that found it there in progress could finish it a second time, under another id.
  std::lock_guard lock(mutex_);
  for (Finish& f : finishes_) {
    if (f.unfiled || !no_file_took(f) || current_job_done_ < f.current_job_generation) continue;
    f.unfiled = true;
    outcome.jobs_ready = true;
  }
}

void JobFileWriter::answers_step() {
  std::vector<std::string> finished_file;
  {
    std::lock_guard lock(mutex_);
    if (!answers_behind_) return;
    answers_behind_ = false;
    finished_file = finished_file_;
  }
  // An answer goes once no file holds its job: the saved queue.json leaves it out, and
  // finished-jobs.json does not have it.
  const auto needed = [&](const std::string& id) {
    return !saved_without_.contains(id) || holds(finished_file, id);
  };
  bool saved = true;
  {
    std::lock_guard answers(answers_mutex_);
    std::vector<std::string> keep;
    for (const std::string& id : answers_in_file_) {
      if (needed(id)) keep.push_back(id);
    }
    if (keep.size() < answers_in_file_.size()) {
      saved = save_answered_jobs(folder_, keep).has_value();
      if (saved) answers_in_file_ = std::move(keep);
    }
    // What is left to let go of later: the answers still in the file, and the one that could not
    // be kept yet, which goes into the file later.
    const std::unordered_set<std::string_view> in_file(answers_in_file_.begin(), answers_in_file_.end());
    std::erase_if(saved_without_, [&](const std::string& id) {
      return !in_file.contains(id) && id != unkept_answer_;
    });
  }
  if (!saved) {
    // Tried again at the next tick; the file holds too much meanwhile, never too little.
    std::lock_guard lock(mutex_);
    answers_behind_ = true;
  }
}

void JobFileWriter::current_job_step(Outcome& outcome) {
  CurrentJobChange change;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (current_job_done_ >= current_job_generation_) return;
    // The finished job is still in progress in the file, and stays there until it is on disk, or
    // until neither queue file could take it: it is then uploaded from memory, and a restart that
    // found it in progress here could finish it again.
    if (jobs_pending() > 0) return;
    // At the end nothing posts a job from memory any more: one that no file took and that was never
    // posted stays in progress in the file, for the next start to take up again (it cannot be sent
    // twice, as it was never sent). One posted from memory still lets the file go, or a restart
    // could finish it again.
    if (std::any_of(finishes_.begin(), finishes_.end(), [&](const Finish& f) { return kept_in_progress(f); })) {
      return;
    }
    change = *current_job_;
    generation = current_job_generation_;
  }
  const StoreResult written = write_current_job(folder_, change.saved);

  std::lock_guard lock(mutex_);
  current_job_done_ = std::max(current_job_done_, generation);
  if (!change.saved) return;  // a failed delete leaves a stale file, judged at the next start
  if (!written && !current_job_failure_logged_) {
    outcome.log_lines.push_back(fmt::format(
        "Couldn't save the job being tracked ({}). If Quobe restarts before it ends, only the part "
        "after the restart is counted.",
        written.error().message()));
    current_job_failure_logged_ = true;
  } else if (written) {
    current_job_failure_logged_ = false;
  }
}

}  // namespace quobe::tracker
