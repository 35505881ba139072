#pragma once
// The store files that keep job data across restarts: queue.json (the finished jobs not yet
// accepted or rejected by the web service, oldest first), finished-jobs.json (finished jobs that
// queue.json could not be saved with yet), answered.txt (the jobs the web service has answered
// that queue.json may still hold) and current-job.json (the job being driven). All but
// answered.txt are written whole through write_store_file and never held open. When to write them
// is the callers' decision; these functions only write, delete and read.

#include <chrono>
#include <filesystem>
#include <memory>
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

// A queued job as the queue in memory and the writer of its files share it: never changed once
// queued, so that handing it on costs a reference, whatever its size.
using QueuedJob = std::shared_ptr<const telemetry::JobUpload>;
std::vector<QueuedJob> share_jobs(std::vector<telemetry::JobUpload> jobs);

// The client_job_ids of the jobs the web service has answered (answered.txt).
using AnsweredJobs = std::unordered_set<std::string>;

// ---------------------------------------------------------------------------------------------
// queue.json

// Writes the whole upload queue to queue.json in the pretty form ([] when empty). Does not log;
// on a failure queue.json keeps its previous content.
StoreResult save_queue(const std::filesystem::path& folder,
                       const std::vector<telemetry::JobUpload>& queue);
StoreResult save_queue(const std::filesystem::path& folder, const std::vector<QueuedJob>& queue);

// Reads the text of queue.json: one array of uploads and nothing after it. One bad element makes
// the whole text unreadable.
json::Result<std::vector<telemetry::JobUpload>> read_queue(std::string_view text);

// read_queue, and from a text cut short (it ends inside the array) the jobs read whole before the
// cut. What a whole text gives is exactly read_queue's.
json::ListReading<telemetry::JobUpload> read_queue_or_cut(std::string_view text);

// The upload queue kept from the previous run, read once at start. A missing or blank queue.json
// gives an empty queue silently. One that cannot be read is set aside (set_aside_unreadable with
// now) before anything can write over it, the log says why and where, and the queue starts empty;
// but when it was cut short, the jobs read whole before the cut are the queue, written back to
// queue.json at once, so a cut file loses at most the job it was cut in.
// A queue with entries that are not `answered` logs "N job(s) from earlier still waiting to be
// sent" with their number. The answered ones are in the queue too: the caller takes them out.
std::vector<telemetry::JobUpload> load_queue(const std::filesystem::path& folder, Log& log,
                                             std::chrono::system_clock::time_point now,
                                             const AnsweredJobs& answered = {});

// ---------------------------------------------------------------------------------------------
// finished-jobs.json: the jobs that finished while queue.json could not be saved. A finished job
// is on disk from the moment it ends: in queue.json, or else here until a save of queue.json that
// holds it has worked.

// Writes the jobs to finished-jobs.json in the pretty form of queue.json; with none, deletes it.
StoreResult save_finished_jobs(const std::filesystem::path& folder,
                               const std::vector<telemetry::JobUpload>& jobs);
StoreResult save_finished_jobs(const std::filesystem::path& folder,
                               const std::vector<QueuedJob>& jobs);

// The jobs of finished-jobs.json, read once at start: none when there is no such file. One that
// cannot be read is set aside like an unreadable queue.json, with a line in the log, and from one
// cut short the jobs before the cut are kept in the same way.
std::vector<telemetry::JobUpload> load_finished_jobs(const std::filesystem::path& folder, Log& log,
                                                     std::chrono::system_clock::time_point now);

// Appends to the queue the finished jobs that are not in it yet (a job is known by its
// client_job_id), logs "Queued N job(s) that finished before the restart" when there are any that
// are not `answered` (those the caller takes out again), and gives the jobs appended.
std::vector<telemetry::JobUpload> queue_finished_jobs(std::vector<telemetry::JobUpload>& queue,
                                                      const std::vector<telemetry::JobUpload>& finished,
                                                      Log& log, const AnsweredJobs& answered = {});

// ---------------------------------------------------------------------------------------------
// answered.txt: the client_job_ids of the jobs the web service has accepted or refused, one per
// line, appended and flushed to the disk as each answer comes, before the next job is posted. An
// upload run takes answered jobs out of queue.json only now and then, so that draining a long
// queue does not rewrite it per job; until it has, this file tells the next start which of the
// jobs in queue.json (or finished-jobs.json) not to post again. A version that knows nothing of it
// posts those again under the same ids, and loses nothing.

inline constexpr const char* answered_file_name = "answered.txt";

// Appends one id, flushed to the disk. A line cut short by a crash is never glued to the next.
StoreResult keep_answered_job(const std::filesystem::path& folder, std::string_view client_job_id);

// Replaces answered.txt by these ids (the answers a saved queue.json does not yet leave out);
// with none, deletes it.
StoreResult save_answered_jobs(const std::filesystem::path& folder, const std::vector<std::string>& ids);

// The ids of answered.txt: none when there is no such file or it cannot be read (the jobs are
// then posted again, under the same ids). A line without its line feed was cut short and does not
// count.
AnsweredJobs load_answered_jobs(const std::filesystem::path& folder);
// The same once at start: an answered.txt that is there but cannot be read (not a regular file,
// no access) is set aside with a line in the log, so that the answers to come can be kept.
AnsweredJobs load_answered_jobs(const std::filesystem::path& folder, Log& log,
                                std::chrono::system_clock::time_point now);

// Takes the answered jobs out of a queue; gives how many left it.
std::size_t drop_answered_jobs(std::vector<QueuedJob>& queue, const AnsweredJobs& answered);

// ---------------------------------------------------------------------------------------------
// current-job.json

inline constexpr const char* current_job_file_name = "current-job.json";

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
