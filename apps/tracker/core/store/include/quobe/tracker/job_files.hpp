#pragma once
// The store files that keep job data across restarts: queue.json (the finished jobs not yet
// accepted or rejected by the web service, oldest first), finished-jobs.json (finished jobs that
// queue.json could not be saved with yet) and current-job.json (the job being driven). All are
// written whole through write_store_file and never held open. When to write them is the callers'
// decision; these functions only write, delete and read.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <tl/expected.hpp>

#include "quobe/json/json.hpp"
#include "quobe/telemetry/records.hpp"
#include "quobe/tracker/log.hpp"
#include "quobe/tracker/store.hpp"

namespace quobe::tracker {

// "1 job", "0 jobs", "3 jobs": how the log counts waiting jobs.
std::string job_count(std::size_t count);

// ---------------------------------------------------------------------------------------------
// queue.json

// Writes the whole upload queue to queue.json in the pretty form ([] when empty). Does not log;
// on a failure queue.json keeps its previous content. The jobs whose client_job_id is in `leaving`
// are left out, as if they had been taken out of `queue` first.
StoreResult save_queue(const std::filesystem::path& folder,
                       const std::vector<telemetry::JobUpload>& queue,
                       const std::unordered_set<std::string>& leaving = {});

// Reads the text of queue.json: one array of uploads and nothing after it. One bad element makes
// the whole text unreadable.
json::Result<std::vector<telemetry::JobUpload>> read_queue(std::string_view text);

// The upload queue kept from the previous run, read once at start. A missing or blank queue.json
// gives an empty queue silently. One that cannot be read is set aside (set_aside_store_file with
// now) before anything can write over it, the log says why and where, and the queue starts empty.
// A queue with entries logs "N job(s) from earlier still waiting to be sent".
std::vector<telemetry::JobUpload> load_queue(const std::filesystem::path& folder, Log& log,
                                             std::chrono::system_clock::time_point now);

// ---------------------------------------------------------------------------------------------
// finished-jobs.json: the jobs that finished while queue.json could not be saved. A finished job
// is on disk from the moment it ends: in queue.json, or else here until a save of queue.json that
// holds it has worked.

// Writes the jobs to finished-jobs.json in the pretty form of queue.json; with none, deletes it.
StoreResult save_finished_jobs(const std::filesystem::path& folder,
                               const std::vector<telemetry::JobUpload>& jobs);

// The jobs of finished-jobs.json, read once at start: none when there is no such file. One that
// cannot be read is set aside like an unreadable queue.json, with a line in the log.
std::vector<telemetry::JobUpload> load_finished_jobs(const std::filesystem::path& folder, Log& log,
                                                     std::chrono::system_clock::time_point now);

// Appends to the queue the finished jobs that are not in it yet (a job is known by its
// client_job_id), logs "Queued N job(s) that finished before the restart" when there are any, and
// gives those jobs.
std::vector<telemetry::JobUpload> queue_finished_jobs(std::vector<telemetry::JobUpload>& queue,
                                                      const std::vector<telemetry::JobUpload>& finished,
                                                      Log& log);

// ---------------------------------------------------------------------------------------------
// current-job.json

// With a saved job, writes current-job.json in the pretty form; with nothing, deletes it (a file
// that is not there counts as deleted) and flushes the folder. Does not log.
StoreResult write_current_job(const std::filesystem::path& folder,
                              const std::optional<telemetry::SavedJob>& job);

// Reads the text of current-job.json as a SavedJob (all four keys required). The version and the
// time texts are not looked at.
json::Result<telemetry::SavedJob> read_saved_job(std::string_view text);

// current-job.json as the restore finds it: nothing when there is no such file, or the cause why
// it cannot be taken: the file error's text, or the reader's message, which already ends with
// " at line L column C".
tl::expected<std::optional<telemetry::SavedJob>, std::string> load_current_job(
    const std::filesystem::path& folder);

}  // namespace quobe::tracker
