#pragma once
// The upload run: the queued jobs go to the web service one at a time, oldest first, and each
// verdict is applied before the next job is sent.
//
//   co_await upload_queue(tracker);   // the upload loop, a finished job, an approved link
//
// Accepted: the job leaves the queue, its result goes into the status and its PopupNotice to the
// popup listener (not when the login it was sent with has been unlinked or replaced meanwhile: the
// job still leaves the queue, but the old account's verdict is not shown). Rejected: the job moves
// to rejected.jsonl and leaves the queue. When rejected.jsonl cannot be written after
// rejected_append_attempts tries, the job stays queued (and in queue.json), last_error names the
// file, and the run goes on with the jobs behind it; the next run sends it again and, should the
// service refuse it again, tries the file again. Unreachable or a server error: the job stays in
// the queue and the run ends. 401: the login is withdrawn and the queue kept.
// Each answer is kept (JobFileWriter::keep_answer) before the next job is posted, and the jobs that
// leave the queue are handed to JobFileWriter::job_answered, which says what reaches the disk when.
// An answer that cannot be kept (a full disk, a read-only file system, answered.txt that is no
// file) stops the run: the log says so once, last_error says so until it is mended, and every
// later run first tries to keep that answer again and posts only once it could.
// At most one run works at a time; a run started meanwhile returns at once.

#include <memory>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "quobe/json/json.hpp"
#include "quobe/telemetry/records.hpp"
#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/server_records.hpp"
#include "quobe/tracker/tracker.hpp"

namespace quobe::tracker {

// The file in the data folder that keeps the jobs the web service refused, a line each.
inline constexpr const char* rejected_file_name = "rejected.jsonl";

// How often a refused job's line is tried on rejected.jsonl before the run passes over it.
inline constexpr int rejected_append_attempts = 3;

// Sends the queue until it is empty or a job cannot be sent now. Never fails.
asio::awaitable<void> upload_queue(std::shared_ptr<Tracker> tracker);

// The command retry_uploads: one run, waited for (or none, when a run is working); answers null.
asio::awaitable<nlohmann::json> retry_uploads(std::shared_ptr<Tracker> tracker);

// One line of rejected.jsonl (written in the sorted form, then a line feed).
struct RejectedEntry {
  std::string reason;  // the refusal's display text
  telemetry::JobUpload upload;
};
void write_json(json::Writer& w, const RejectedEntry& entry);

// "Berlin to Praha: saved as verified", "...: saved, waiting for review", "...: saved, flagged
// for review (speed, route)": the status's last_result and the log's "Upload: " line.
std::string accepted_result_text(const std::string& summary, const JobAccepted& verdict);

// The notice the job popup shows for an accepted upload; miles from the account's profile.
PopupNotice make_popup_notice(const telemetry::JobUpload& upload, const JobAccepted& verdict,
                              bool miles);

}  // namespace quobe::tracker
