#include "quobe/tracker/job_files.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "quobe/platform/files.hpp"
#include "quobe/platform/foreign_files.hpp"
#include "quobe/telemetry/records_json.hpp"

namespace quobe::tracker {

namespace {

constexpr const char* queue_name = "queue.json";
constexpr const char* finished_name = "finished-jobs.json";
constexpr const char* answered_name = answered_file_name;

const telemetry::JobUpload& job_of(const telemetry::JobUpload& job) { return job; }
const telemetry::JobUpload& job_of(const QueuedJob& job) { return *job; }

// A list of jobs, by value or shared, in the pretty form of queue.json.
template <class Jobs>
std::function<void(json::ByteSink&)> jobs_content(const Jobs& jobs) {
  return [&jobs](json::ByteSink& out) {
    json::Writer w(out, json::Form::pretty);
    auto array = w.array();
    for (const auto& job : jobs) array.element(job_of(job));
  };
}

template <class Jobs>
StoreResult save_jobs(const std::filesystem::path& file, const Jobs& jobs) {
  return write_store_file(file, jobs_content(jobs));
}

template <class Jobs>
StoreResult save_finished(const std::filesystem::path& folder, const Jobs& jobs) {
  const std::filesystem::path file = folder / finished_name;
  if (jobs.empty()) return delete_store_file(file);
  return save_jobs(file, jobs);
}

std::size_t count_waiting(const std::vector<telemetry::JobUpload>& jobs, const AnsweredJobs& answered) {
  return static_cast<std::size_t>(std::count_if(jobs.begin(), jobs.end(), [&](const telemetry::JobUpload& job) {
    return !answered.contains(job.client_job_id);
  }));
}

// Gives the reader a file's bytes until the end or the first failure, which it keeps.
class FileSource final : public json::ByteSource {
 public:
  explicit FileSource(platform::FileReader& file) : file_(file) {}
  std::size_t read(char* buffer, std::size_t size) override {
    if (error_) return 0;
    auto n = file_.read(buffer, size);
    if (!n) {
      error_ = n.error();
      return 0;
    }
    return *n;
  }
  std::error_code error() const { return error_; }

 private:
  platform::FileReader& file_;
  std::error_code error_;
};

constexpr UnreadableFile unreadable_queue{"The job queue", "the queue starts empty",
                                          "The queue starts empty", "when a job is queued"};
constexpr UnreadableFile unreadable_finished{"The jobs that finished before the restart",
                                             "they are not queued", "They are not queued",
                                             "when a job is queued"};
constexpr UnreadableFile unreadable_answers{
    "The web service's answers", "the queued jobs it names are sent again, under the same ids",
    "The queued jobs it names are sent again, under the same ids",
    "when the web service answers a job"};

// The jobs of a queue-formed file; none for a missing or blank one, and an unreadable one set
// aside. From a file cut short (a crash or a full disk in the middle of an older version's write),
// the jobs before the cut are kept and written back, so that it loses at most the job it was cut
// in; the whole file is set aside all the same. Read as it streams in: the queue may be far larger
// than the memory it takes once read.
std::vector<telemetry::JobUpload> load_jobs(const std::filesystem::path& file,
                                            const UnreadableFile& what, Log& log,
                                            std::chrono::system_clock::time_point now) {
  auto opened = platform::FileReader::open(file);
  if (!opened) {
    if (opened.error() != std::errc::no_such_file_or_directory) {
      set_aside_unreadable(file, what, opened.error().message(), log, now);
    }
    return {};
  }
  FileSource source(*opened);
  json::Reader reader(source);
  const bool blank = reader.peek() == json::Kind::end;
  auto jobs = blank ? json::ListReading<telemetry::JobUpload>{}
                    : json::parse_list<telemetry::JobUpload>(reader);
  if (source.error()) {
    set_aside_unreadable(file, what, source.error().message(), log, now);
    return {};
  }
  // An empty file holds no job that could be lost.
  if (blank) return {};
  if (jobs.list) return std::move(*jobs.list);
  if (jobs.before_cut.empty()) {
    set_aside_unreadable(file, what, jobs.list.error().text(), log, now);
    return {};
  }
  const std::string name = file.filename().string();
  // Back in place at once, the whole file kept aside: until the queue's next save they would be
  // nowhere else but in the file set aside, which no start reads. A stop at any step leaves them
  // in the file's own name.
  const Salvage salvage = salvage_store_file(file, jobs_content(jobs.before_cut), now);
  if (!salvage.written) {
    // The file stays, and so does its cut, to be salvaged again at the next start, or replaced by
    // the queue in memory, these jobs with it, at its next save.
    log.write(fmt::format("{} in {} can't be read ({}): the file was cut short, and it wasn't set "
                          "aside, as the {} before the cut couldn't be written apart from it ({}). "
                          "They are queued again.",
                          what.what, name, jobs.list.error().text(), job_count(jobs.before_cut.size()),
                          salvage.written.error().message()));
    return std::move(jobs.before_cut);
  }
  if (!salvage.aside) {
    // The file stays; the queue in memory, these jobs with it, replaces it at its next save.
    log.write(fmt::format("{} in {} can't be read ({}): the file was cut short, and it couldn't be "
                          "set aside ({}). The {} before the cut are queued again.",
                          what.what, name, jobs.list.error().text(), salvage.aside.error().message(),
                          job_count(jobs.before_cut.size())));
    return std::move(jobs.before_cut);
  }
  log.write(fmt::format("{} in {} can't be read ({}): the file was cut short. It was set aside as {}, "
                        "and the {} before the cut are queued again.",
                        what.what, name, jobs.list.error().text(), salvage.aside->string(),
                        job_count(jobs.before_cut.size())));
  if (!salvage.replaced) {
    log.write(fmt::format("Couldn't save them in {} again: {}. They wait in memory until the queue "
                          "is saved.",
                          name, salvage.replaced.error().message()));
  }
  return std::move(jobs.before_cut);
}

}  // namespace

std::string job_count(std::size_t count) {
  return fmt::format("{} job{}", count, count == 1 ? "" : "s");
}

std::vector<QueuedJob> share_jobs(std::vector<telemetry::JobUpload> jobs) {
  std::vector<QueuedJob> shared;
  shared.reserve(jobs.size());
  for (auto& job : jobs) shared.push_back(std::make_shared<const telemetry::JobUpload>(std::move(job)));
  return shared;
}

StoreResult save_queue(const std::filesystem::path& folder,
                       const std::vector<telemetry::JobUpload>& queue) {
  return save_jobs(folder / queue_name, queue);
}

StoreResult save_queue(const std::filesystem::path& folder, const std::vector<QueuedJob>& queue) {
  return save_jobs(folder / queue_name, queue);
}

json::Result<std::vector<telemetry::JobUpload>> read_queue(std::string_view text) {
  return json::parse<std::vector<telemetry::JobUpload>>(text);
}

json::ListReading<telemetry::JobUpload> read_queue_or_cut(std::string_view text) {
  return json::parse_list<telemetry::JobUpload>(text);
}

std::vector<telemetry::JobUpload> load_queue(const std::filesystem::path& folder, Log& log,
                                             std::chrono::system_clock::time_point now,
                                             const AnsweredJobs& answered) {
  std::vector<telemetry::JobUpload> queue = load_jobs(folder / queue_name, unreadable_queue, log, now);
  if (const std::size_t waiting = count_waiting(queue, answered); waiting > 0) {
    log.write(fmt::format("{} from earlier still waiting to be sent", job_count(waiting)));
  }
  return queue;
}

StoreResult save_finished_jobs(const std::filesystem::path& folder,
                               const std::vector<telemetry::JobUpload>& jobs) {
  return save_finished(folder, jobs);
}

StoreResult save_finished_jobs(const std::filesystem::path& folder,
                               const std::vector<QueuedJob>& jobs) {
  return save_finished(folder, jobs);
}

std::vector<telemetry::JobUpload> load_finished_jobs(const std::filesystem::path& folder, Log& log,
                                                     std::chrono::system_clock::time_point now) {
  return load_jobs(folder / finished_name, unreadable_finished, log, now);
}

std::vector<telemetry::JobUpload> queue_finished_jobs(std::vector<telemetry::JobUpload>& queue,
                                                      const std::vector<telemetry::JobUpload>& finished,
                                                      Log& log, const AnsweredJobs& answered) {
  std::vector<telemetry::JobUpload> added;
  for (const auto& job : finished) {
    const auto known = [&](const telemetry::JobUpload& u) { return u.client_job_id == job.client_job_id; };
    if (std::any_of(queue.begin(), queue.end(), known) ||
        std::any_of(added.begin(), added.end(), known)) {
      continue;  // its save of queue.json worked before the tracker stopped
    }
    added.push_back(telemetry::clone_job_upload(job));
  }
  for (const auto& job : added) queue.push_back(telemetry::clone_job_upload(job));
  if (const std::size_t waiting = count_waiting(added, answered); waiting > 0) {
    log.write(fmt::format("Queued {} that finished before the restart", job_count(waiting)));
  }
  return added;
}

StoreResult keep_answered_job(const std::filesystem::path& folder, std::string_view client_job_id) {
  // The line feed before it ends whatever a crash may have left of the line before.
  std::string line;
  line.reserve(client_job_id.size() + 2);
  line.push_back('\n');
  line.append(client_job_id);
  line.push_back('\n');
  return platform::append_file_synced(folder / answered_name, line);
}

StoreResult save_answered_jobs(const std::filesystem::path& folder, const std::vector<std::string>& ids) {
  const std::filesystem::path file = folder / answered_name;
  if (ids.empty()) return delete_store_file(file);
  std::string text;
  for (const std::string& id : ids) text.append(id).push_back('\n');
  return write_store_file(file, text);
}

namespace {

AnsweredJobs answered_ids(std::string_view text) {
  AnsweredJobs ids;
  std::string_view rest = text;
  for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    if (end > 0) ids.emplace(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  return ids;
}

}  // namespace

AnsweredJobs load_answered_jobs(const std::filesystem::path& folder) {
  auto text = platform::read_file(folder / answered_name);
  if (!text) return {};
  return answered_ids(*text);
}

AnsweredJobs load_answered_jobs(const std::filesystem::path& folder, Log& log,
                                std::chrono::system_clock::time_point now) {
  const std::filesystem::path file = folder / answered_name;
  // A link is not followed: every answer to come is appended to a file of the tracker's own, which
  // a link in its place would turn away, and what a link points at is no record of this tracker's.
  auto text = platform::read_regular_file(file, std::numeric_limits<std::size_t>::max(),
                                          platform::Links::refuse);
  if (text) return answered_ids(*text);
  // In the way of every answer to come, which must be kept before the next job goes out.
  if (text.error() != std::errc::no_such_file_or_directory) {
    set_aside_unreadable(file, unreadable_answers, text.error().message(), log, now);
  }
  return {};
}

std::size_t drop_answered_jobs(std::vector<QueuedJob>& queue, const AnsweredJobs& answered) {
  if (answered.empty()) return 0;
  return std::erase_if(queue, [&](const QueuedJob& job) { return answered.contains(job->client_job_id); });
}

StoreResult write_current_job(const std::filesystem::path& folder,
                              const std::optional<telemetry::SavedJob>& job) {
  const std::filesystem::path file = folder / current_job_file_name;
  if (job) {
    return write_store_file(
        file, [&job](json::ByteSink& out) { json::write(out, *job, json::Form::pretty); });
  }
  return delete_store_file(file);
}

json::Result<telemetry::SavedJob> read_saved_job(std::string_view text) {
  return json::parse<telemetry::SavedJob>(text);
}

tl::expected<std::optional<telemetry::SavedJob>, std::string> load_current_job(
    const std::filesystem::path& folder) {
  auto text = platform::read_file(folder / current_job_file_name);
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return tl::unexpected(text.error().message());
  }
  auto saved = read_saved_job(*text);
  if (!saved) return tl::unexpected(saved.error().text());
  return std::move(*saved);
}

}  // namespace quobe::tracker
