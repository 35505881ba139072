#pragma once
// The two store files that keep job data across restarts: queue.json (the finished jobs not yet
// accepted or rejected by the web service, oldest first) and current-job.json (the job being
// driven). Both are written whole through write_store_file and never held open. When to write them
// is the callers' decision; these functions only write, delete and read.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quobe/json/json.hpp"
#include "quobe/telemetry/records.hpp"
#include "quobe/tracker/log.hpp"
#include "quobe/tracker/store.hpp"

namespace quobe::tracker {

// ---------------------------------------------------------------------------------------------
// queue.json

// Writes the whole upload queue to queue.json in the pretty form ([] when empty). Does not log;
// on a failure queue.json keeps its previous content.
StoreResult save_queue(const std::filesystem::path& folder,
                       const std::vector<telemetry::JobUpload>& queue);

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
// current-job.json

// With a saved job, writes current-job.json in the pretty form; with nothing, deletes it (a file
// that is not there counts as deleted). Does not log.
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
