#include "quobe/tracker/job_files.hpp"

#include <system_error>

#include <fmt/format.h>

#include "quobe/platform/files.hpp"
#include "quobe/telemetry/records_json.hpp"

namespace quobe::tracker {

namespace {

constexpr const char* queue_name = "queue.json";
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

// The queue in memory is about to be the only copy of whatever the file still holds, so the file
// goes aside rather than being overwritten by the next save.
void set_aside_queue(const std::filesystem::path& file, const std::string& reason, Log& log,
                     std::chrono::system_clock::time_point now) {
  auto aside = set_aside_store_file(file, now);
  if (aside) {
    log.write(fmt::format(
        "The job queue in {} can't be read ({}). It was set aside as {} and the queue starts empty.",
        queue_name, reason, aside->string()));
  } else {
    log.write(fmt::format(
        "The job queue in {} can't be read ({}), and it couldn't be set aside ({}). The queue "
        "starts empty, and the file will be replaced when a job is queued.",
        queue_name, reason, aside.error().message()));
  }
}

}  // namespace

StoreResult save_queue(const std::filesystem::path& folder,
                       const std::vector<telemetry::JobUpload>& queue) {
  return write_store_file(folder / queue_name, [&queue](json::ByteSink& out) {
    json::write(out, queue, json::Form::pretty);
  });
}

json::Result<std::vector<telemetry::JobUpload>> read_queue(std::string_view text) {
  return json::parse<std::vector<telemetry::JobUpload>>(text);
}

std::vector<telemetry::JobUpload> load_queue(const std::filesystem::path& folder, Log& log,
                                             std::chrono::system_clock::time_point now) {
  const std::filesystem::path file = folder / queue_name;
  auto opened = platform::FileReader::open(file);
  if (!opened) {
    if (opened.error() != std::errc::no_such_file_or_directory) {
      set_aside_queue(file, opened.error().message(), log, now);
    }
    return {};
  }
  // Read as it streams in: the queue may be far larger than the memory it takes once read.
  FileSource source(*opened);
  json::Reader reader(source);
  const bool blank = reader.peek() == json::Kind::end;
  auto queue = blank ? json::Result<std::vector<telemetry::JobUpload>>()
                     : json::parse<std::vector<telemetry::JobUpload>>(reader);
  if (source.error()) {
    set_aside_queue(file, source.error().message(), log, now);
    return {};
  }
  // An empty file holds no job that could be lost.
  if (blank) return {};
  if (!queue) {
    set_aside_queue(file, queue.error().text(), log, now);
    return {};
  }
  if (!queue->empty()) {
    log.write(fmt::format("{} job{} from earlier still waiting to be sent", queue->size(),
                          queue->size() == 1 ? "" : "s"));
  }
  return std::move(*queue);
}

StoreResult write_current_job(const std::filesystem::path& folder,
                              const std::optional<telemetry::SavedJob>& job) {
  const std::filesystem::path file = folder / current_job_name;
  if (job) {
    return write_store_file(
        file, [&job](json::ByteSink& out) { json::write(out, *job, json::Form::pretty); });
  }
  std::error_code ec;
  std::filesystem::remove(file, ec);  // false without an error when there is no such file
  if (ec) return tl::unexpected(ec);
  return {};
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
