#pragma once
// What the whole-system tests share: waiting for a condition on a real clock, the files of the
// tracker's data folder read back, and the headless runner as a child process.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quobe/telemetry/records.hpp"
#include "quobe/test/web_service.hpp"

namespace quobe::e2e {

using namespace std::chrono_literals;

// Where the tracker posts finished jobs and its position on the (fake) web service.
inline constexpr const char* jobs_path = "/api/v1/tracker/jobs";
inline constexpr const char* position_path = "/api/v1/tracker/position";

// The service's answer to an upload it accepts and verifies as the job `id`.
inline quobe::test::ScriptedReply verified_reply(const std::string& id) {
  return quobe::test::ScriptedReply(
      201, R"({"id":")" + id + R"(","status":"verified","flag_reasons":[]})");
}

// Polls `done` until it holds or `limit` of real time has passed; false then. The limit is
// generous: a busy machine may be slow, and a passing test never waits for it.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s);

// The messages of a tracker.log, without their times; none when there is no log.
std::vector<std::string> log_messages(const std::filesystem::path& data_folder);
// How many messages are exactly this text, or begin with it when `prefix` is set.
std::size_t count_messages(const std::vector<std::string>& messages, std::string_view text,
                           bool prefix = false);

// queue.json as it stands: none while it is missing or cannot be read.
std::optional<std::vector<telemetry::JobUpload>> saved_queue(const std::filesystem::path& data_folder);
// current-job.json as it stands: none while it is missing or cannot be read.
std::optional<telemetry::SavedJob> saved_job(const std::filesystem::path& data_folder);

// What a running process holds, from /proc/<pid>/status: its peak resident memory and its
// threads now; none once it has ended.
struct ProcessUsage {
  std::size_t peak_rss_kib = 0;
  std::size_t threads = 0;
};
std::optional<ProcessUsage> process_usage(int pid);

// quobe-headless --quiet (without --quiet when `statuses`: each status push a line of JSON)
// started with the process's environment plus `env` and the further arguments `args`; its
// standard output goes to `output`, its standard error there too unless `errors` names a file of
// its own.
class HeadlessTracker {
 public:
  HeadlessTracker(const std::vector<std::pair<std::string, std::string>>& env,
                  const std::filesystem::path& output, const std::vector<std::string>& args = {},
                  const std::optional<std::filesystem::path>& errors = std::nullopt,
                  bool statuses = false);
  // Kills the process when it still runs.
  ~HeadlessTracker();
  HeadlessTracker(const HeadlessTracker&) = delete;
  HeadlessTracker& operator=(const HeadlessTracker&) = delete;

  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }
  void signal(int number) const;
  // The exit code, or minus the signal that ended it; none when it still runs after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = 30s);

 private:
  int pid_ = -1;
  bool reaped_ = false;
};

}  // namespace quobe::e2e
