#include "quobe/tracker/job_files.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "quobe/platform/files.hpp"
#include "quobe/telemetry/records_json.hpp"

namespace quobe::tracker {

namespace {

constexpr const char* queue_name = "queue.json";
constexpr const char* finished_name = "finished-jobs.json";
constexpr const char* current_job_name = "current-job.json";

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

// What the log says of a file of jobs that cannot be read: what it holds ("The job queue") and
// what becomes of that ("the queue starts empty").
struct Unreadable {
  const char* what;
  const char* outcome;       // within a sentence
  const char* outcome_text;  // beginning one
};
constexpr Unreadable unreadable_queue{"The job queue", "the queue starts empty",
                                      "The queue starts empty"};
constexpr Unreadable unreadable_finished{"The jobs that finished before the restart",
                                         "they are not queued", "They are not queued"};

// The queue in memory is about to be the only copy of whatever the file still holds, so the file
// goes aside rather than being overwritten by the next save.
void set_aside(const std::filesystem::path& file, const Unreadable& text, const std::string& reason,
               Log& log, std::chrono::system_clock::time_point now) {
  const std::string name = file.filename().string();
  auto aside = set_aside_store_file(file, now);
  if (aside) {
    log.write(fmt::format("{} in {} can't be read ({}). It was set aside as {} and {}.", text.what,
                          name, reason, aside->string(), text.outcome));
  } else {
    log.write(fmt::format("{} in {} can't be read ({}), and it couldn't be set aside ({}). {}, "
                          "and the file will be replaced when a job is queued.",
                          text.what, name, reason, aside.error().message(), text.outcome_text));
  }
}

// The jobs of a queue-formed file; none for a missing or blank one, and an unreadable one set aside.
// Read as it streams in: the queue may be far larger than the memory it takes once read.
std::vector<telemetry::JobUpload> load_jobs(const std::filesystem::path& file,
                                            const Unreadable& what, Log& log,
                                            std::chrono::system_clock::time_point now) {
  auto opened = platform::FileReader::open(file);
  if (!opened) {
    if (opened.error() != std::errc::no_such_file_or_directory) {
      set_aside(file, what, opened.error().message(), log, now);
    }
    return {};
  }
  FileSource source(*opened);
  json::Reader reader(source);
  const bool blank = reader.peek() == json::Kind::end;
  auto jobs = blank ? json::Result<std::vector<telemetry::JobUpload>>()
                    : json::parse<std::vector<telemetry::JobUpload>>(reader);
  if (source.error()) {
    set_aside(file, what, source.error().message(), log, now);
    return {};
  }
  // An empty file holds no job that could be lost.
  if (blank) return {};
  if (!jobs) {
    set_aside(file, what, jobs.error().text(), log, now);
    return {};
  }
  return std::move(*jobs);
}

}  // namespace

std::string job_count(std::size_t count) {
  return fmt::format("{} job{}", count, count == 1 ? "" : "s");
}

StoreResult save_queue(const std::filesystem::path& folder,
                       const std::vector<telemetry::JobUpload>& queue,
                       const std::unordered_set<std::string>& leaving) {
  return write_store_file(folder / queue_name, [&](json::ByteSink& out) {
    json::Writer w(out, json::Form::pretty);
    auto jobs = w.array();
    for (const telemetry::JobUpload& job : queue) {
      if (!leaving.contains(job.client_job_id)) jobs.element(job);
    }
  });
}

json::Result<std::vector<telemetry::JobUpload>> read_queue(std::string_view text) {
  return json::parse<std::vector<telemetry::JobUpload>>(text);
}

std::vector<telemetry::JobUpload> load_queue(const std::filesystem::path& folder, Log& log,
                                             std::chrono::system_clock::time_point now) {
  std::vector<telemetry::JobUpload> queue = load_jobs(folder / queue_name, unreadable_queue, log, now);
  if (!queue.empty()) {
    log.write(fmt::format("{} from earlier still waiting to be sent", job_count(queue.size())));
  }
  return queue;
}

StoreResult save_finished_jobs(const std::filesystem::path& folder,
                               const std::vector<telemetry::JobUpload>& jobs) {
  const std::filesystem::path file = folder / finished_name;
  if (jobs.empty()) return delete_store_file(file);
  return write_store_file(file, [&jobs](json::ByteSink& out) { json::write(out, jobs, json::Form::pretty); });
}

std::vector<telemetry::JobUpload> load_finished_jobs(const std::filesystem::path& folder, Log& log,
                                                     std::chrono::system_clock::time_point now) {
  return load_jobs(folder / finished_name, unreadable_finished, log, now);
}

std::vector<telemetry::JobUpload> queue_finished_jobs(std::vector<telemetry::JobUpload>& queue,
                                                      const std::vector<telemetry::JobUpload>& finished,
                                                      Log& log) {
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
  if (!added.empty()) {
    log.write(fmt::format("Queued {} that finished before the restart", job_count(added.size())));
  }
  return added;
}

StoreResult write_current_job(const std::filesystem::path& folder,
                              const std::optional<telemetry::SavedJob>& job) {
  const std::filesystem::path file = folder / current_job_name;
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
  auto text = platform::read_file(folder / current_job_name);
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return tl::unexpected(text.error().message());
  }
  auto saved = read_saved_job(*text);
  if (!saved) return tl::unexpected(saved.error().text());
  return std::move(*saved);
}

}  // namespace quobe::tracker
