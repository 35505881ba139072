#include "quobe/tracker/job_file_writer.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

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

void JobFileWriter::take_up(const std::vector<JobUpload>& in_file, const std::vector<JobUpload>& queue) {
  {
    std::lock_guard lock(mutex_);
    for (const JobUpload& job : in_file) {
      finished_file_.push_back(job.client_job_id);
      const bool queued = std::any_of(queue.begin(), queue.end(), [&](const JobUpload& u) {
        return u.client_job_id == job.client_job_id;
      });
      // Saved once more with the queue (which may hold it already), after which the file goes.
      if (queued) finishes_.push_back({telemetry::clone_job_upload(job), 1, false});
    }
    if (!finishes_.empty()) {
      queue_ = std::make_shared<const std::vector<JobUpload>>(queue);
      queue_generation_ = 1;
    }
  }
  retry();
}

void JobFileWriter::hand_over(const std::vector<JobUpload>& queue) {
  auto copy = std::make_shared<const std::vector<JobUpload>>(queue);
  {
    std::lock_guard lock(mutex_);
    queue_ = std::move(copy);
    ++queue_generation_;
    answered_.clear();  // the new copy holds none of them
    unsaved_answers_ = 0;
    // A finished job the server has answered meanwhile has left the queue for good.
    std::erase_if(finishes_, [&](const Finish& f) {
      return std::none_of(queue_->begin(), queue_->end(), [&](const JobUpload& u) {
        return u.client_job_id == f.job.client_job_id;
      });
    });
  }
  start_pass();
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

void JobFileWriter::job_answered(const std::vector<JobUpload>& queue, std::string_view client_job_id) {
  {
    std::lock_guard lock(mutex_);
    if (queue_) {
      answered_.emplace(client_job_id);
    } else {
      // The queue as it was read at start, which the file still holds with this job in it.
      queue_ = std::make_shared<const std::vector<JobUpload>>(queue);
    }
    ++unsaved_answers_;
    std::erase_if(finishes_, [&](const Finish& f) { return f.job.client_job_id == client_job_id; });
    // Saving once the queue holds at most twice as many jobs as have left it since the last save
    // keeps the bytes of all the saves of a run within about twice the queue's size (a short
    // queue is still saved after every answer).
    if (2 * unsaved_answers_ < queue.size()) return;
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

void JobFileWriter::queue_changed(const std::vector<JobUpload>& queue) { hand_over(queue); }

void JobFileWriter::job_finished(const std::vector<JobUpload>& queue) {
  if (queue.empty()) return;
  {
    std::lock_guard lock(mutex_);
    finishes_.push_back({telemetry::clone_job_upload(queue.back()), queue_generation_ + 1, false});
  }
  hand_over(queue);
}

bool JobFileWriter::on_disk(std::string_view client_job_id) const {
  std::lock_guard lock(mutex_);
  const bool waiting = std::any_of(finishes_.begin(), finishes_.end(), [&](const Finish& f) {
    return f.job.client_job_id == client_job_id;
  });
  return !waiting || holds(finished_file_, client_job_id);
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

void JobFileWriter::finish() {
  {
    std::unique_lock lock(mutex_);
    finished_ = true;
    idle_.wait(lock, [&] { return !running_; });
    if (unsaved_answers_ > 0) save_answered();
    dirty_ = true;
    running_ = true;
  }
  pass();
}

bool JobFileWriter::behind() const {
  return saved_generation_ < queue_generation_ || finish_ids() != finished_file_ ||
         current_job_done_ < current_job_generation_;
}

std::vector<std::string> JobFileWriter::finish_ids() const {
  std::vector<std::string> ids;
  for (const Finish& f : finishes_) ids.push_back(f.job.client_job_id);
  return ids;
}

std::size_t JobFileWriter::jobs_not_on_disk() const {
  return static_cast<std::size_t>(std::count_if(finishes_.begin(), finishes_.end(), [&](const Finish& f) {
    return !holds(finished_file_, f.job.client_job_id);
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
    {
      std::lock_guard lock(mutex_);
      if (!dirty_) {
        running_ = false;
        idle_.notify_all();
        return;
      }
      dirty_ = false;
      send_events = !finished_;
    }
    Outcome outcome;
    // Nothing of the files is lost by a pass that fails: what is behind is tried again at the
    // next tick.
    guarded_call(failures_, [&] {
      save_queue_step(outcome);
      finished_file_step(outcome);
      current_job_step(outcome);
    });
    for (const std::string& line : outcome.log_lines) log_->write(line);
    if (!send_events) continue;
    if (outcome.failed && events_.queue_save_failed) events_.queue_save_failed(*outcome.failed);
    if (outcome.recovered && events_.queue_save_recovered) {
      events_.queue_save_recovered(*outcome.recovered);
    }
    if (outcome.jobs_on_disk && events_.jobs_on_disk) events_.jobs_on_disk();
  }
}

void JobFileWriter::save_queue_step(Outcome& outcome) {
  std::shared_ptr<const std::vector<JobUpload>> queue;
  std::unordered_set<std::string> answered;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (saved_generation_ >= queue_generation_) return;
    queue = queue_;
    answered = answered_;
    generation = queue_generation_;
  }
  const StoreResult saved = save_queue(folder_, *queue, answered);

  std::lock_guard lock(mutex_);
  if (saved) {
    const std::size_t before = jobs_not_on_disk();
    saved_generation_ = std::max(saved_generation_, generation);
    std::erase_if(finishes_, [&](const Finish& f) { return f.queue_generation <= generation; });
    if (jobs_not_on_disk() < before) outcome.jobs_on_disk = true;
    if (queue_problem_) outcome.recovered = std::exchange(queue_problem_, std::nullopt);
    return;
  }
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
  std::vector<JobUpload> jobs;
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    ids = finish_ids();
    if (ids == finished_file_) return;
    for (const Finish& f : finishes_) jobs.push_back(telemetry::clone_job_upload(f.job));
  }
  const StoreResult saved = save_finished_jobs(folder_, jobs);
  if (!saved) return;  // tried again at the next tick; until then the jobs wait in current-job.json

  std::lock_guard lock(mutex_);
  const std::size_t before = jobs_not_on_disk();
  finished_file_ = std::move(ids);
  if (jobs_not_on_disk() < before) outcome.jobs_on_disk = true;
}

void JobFileWriter::current_job_step(Outcome& outcome) {
  CurrentJobChange change;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (current_job_done_ >= current_job_generation_) return;
    // The finished job is still in progress in the file, and stays there until it is on disk.
    if (jobs_not_on_disk() > 0) return;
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
