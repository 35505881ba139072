// The upload run and what it makes of the server's verdicts.

#include "quobe/tracker/uploads.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "quobe/platform/files.hpp"
#include "quobe/telemetry/records_json.hpp"
#include "quobe/tracker/account.hpp"
#include "quobe/tracker/grouped.hpp"
#include "quobe/tracker/job_files.hpp"
#include "quobe/tracker/runtime.hpp"
#include "quobe/tracker/server_link.hpp"

namespace quobe::tracker {

namespace {

constexpr const char* rejected_name = rejected_file_name;

// What one run took from the state for the next request.
struct NextUpload {
  std::string token;
  QueuedJob upload;
};

// The first queued job that this run has not held back. `only_unfiled`: the answers of jobs on
// disk cannot be kept, so only the jobs that no file holds may go, whose answers need no keeping.
std::optional<NextUpload> next_upload(Tracker& tracker, const std::vector<std::string>& held_back,
                                      bool only_unfiled) {
  auto state = tracker.state.lock();
  if (!state->auth) return std::nullopt;
  for (const QueuedJob& job : state->queue) {
    if (std::find(held_back.begin(), held_back.end(), job->client_job_id) != held_back.end()) continue;
    switch (tracker.job_files().filed(job->client_job_id)) {
      case JobFileWriter::Filed::pending:
        // A job that has just finished goes out once it is on disk, or once no file could take
        // it (the pass that finds out starts another upload run): sent before, it could be sent
        // again under another id after a restart.
        return std::nullopt;
      case JobFileWriter::Filed::on_disk:
        if (only_unfiled) continue;
        return NextUpload{state->auth->token, job};
      case JobFileWriter::Filed::unfiled:
        // The web service is the only place that can keep it now.
        return NextUpload{state->auth->token, job};
    }
  }
  return std::nullopt;
}

// The entries the server has answered leave the queue; queue.json follows in batches within the
// run and at its end (a failed save leaves the file behind the memory until a later one works),
// answered.txt telling a restart meanwhile which of its jobs not to post again.
void remove_answered(Tracker& tracker, TrackerState& state, const std::string& client_job_id,
                     bool answer_kept) {
  std::erase_if(state.queue, [&](const QueuedJob& u) { return u->client_job_id == client_job_id; });
  tracker.job_files().job_answered(client_job_id, state.queue.size(), answer_kept);
}

// However a run ends (its last job, a failure, an unlink, the runtime stopping), the jobs it took
// out of the queue leave queue.json.
class RunEnd {
 public:
  explicit RunEnd(Tracker& tracker) : tracker_(tracker) {}
  RunEnd(const RunEnd&) = delete;
  RunEnd& operator=(const RunEnd&) = delete;
  ~RunEnd() { tracker_.job_files().run_ended(); }

 private:
  Tracker& tracker_;
};

// A job that cannot be settled now: logged once per job and failure text, shown at every try.
void keep_for_later(Tracker& tracker, TrackerState& state, const std::string& summary,
                    const std::string& client_job_id, const std::string& error) {
  const UploadFailure failure{client_job_id, error};
  if (state.last_upload_failure != failure) {
    // The upload loop's gap after a run, which is what the failure line promises.
    const auto retry_gap = std::chrono::duration_cast<std::chrono::seconds>(upload_rhythm.gap);
    tracker.log().write(fmt::format("Upload of {} failed, will retry every {} s: {}. {} waiting.",
                                    summary, retry_gap.count(), error,
                                    job_count(state.queue.size())));
    state.last_upload_failure = failure;
  }
  state.last_error = fmt::format("{}. Will retry.", error);
}

// Whether the file ends inside a line. An append cut short (a full disk, a crash) leaves the start
// of a line behind; the next line must not be glued onto it, or the job it keeps is lost with it.
bool ends_mid_line(const std::filesystem::path& file) {
  const auto last = platform::read_file_end(file, 1);
  return last && !last->empty() && last->back() != '\n';
}

// A job the server refused that could not be kept in rejected.jsonl: it stays queued, and what the
// status says about it outlasts the jobs the run sends after it.
struct HeldBack {
  UploadFailure failure;   // the log line it had
  std::string last_error;  // what the status shows
};

// The outcome of one answered request: whether the run goes on, the notice to announce, and a
// job held back.
struct Applied {
  bool go_on = false;
  std::optional<PopupNotice> notice;
  std::optional<HeldBack> held_back;
};

// `login_kept`: the login the job was sent with is still the current one. When it is not (the
// player unlinked, or linked again, while the job was on its way), the job still leaves the queue,
// since the service has it, but its verdict is no longer shown.
Applied apply_accepted(Tracker& tracker, TrackerState& state, const telemetry::JobUpload& upload,
                       const std::string& summary, const JobAccepted& verdict, bool login_kept,
                       const std::optional<HeldBack>& held_back, bool answer_kept) {
  const std::string result = accepted_result_text(summary, verdict);
  tracker.log().write(fmt::format("Upload: {}", result));
  state.unreachable = false;
  Applied applied{true, std::nullopt, std::nullopt};
  if (login_kept) {
    state.last_result = result;
    state.last_job_id = verdict.id;
    state.last_flag = verdict.flag;
    state.last_rank_up = verdict.rank_up;
    state.last_achievements = verdict.achievements;
    applied.notice = make_popup_notice(upload, verdict, state.profile.miles);
    state.last_error.reset();
    state.last_upload_failure.reset();
    if (held_back) {
      state.last_error = held_back->last_error;
      state.last_upload_failure = held_back->failure;
    }
  }
  remove_answered(tracker, state, upload.client_job_id, answer_kept);
  return applied;
}

// Appends the refused job to rejected.jsonl, a few times before giving up: a file that another
// program holds for a moment (a virus scanner, a backup) must not keep the job waiting a whole run.
platform::FileResult keep_rejected(const std::filesystem::path& file, const RejectedEntry& entry) {
  const std::string line = json::serialize(entry, json::Form::sorted) + '\n';
  platform::FileResult kept;
  for (int attempt = 0; attempt < rejected_append_attempts; ++attempt) {
    // Looked at each time: a failed attempt may have left part of a line behind.
    // Synced: on the disk before the job leaves queue.json, whose save comes after this.
    kept = platform::append_file_synced(file, ends_mid_line(file) ? '\n' + line : line);
    if (kept) break;
  }
  return kept;
}

// `kept`: how the job's line in rejected.jsonl went.
Applied apply_rejected(Tracker& tracker, TrackerState& state, const telemetry::JobUpload& upload,
                       const std::string& summary, const std::string& error,
                       const platform::FileResult& kept, bool answer_kept) {
  const std::filesystem::path file = tracker.folder() / rejected_name;
  if (!kept) {
    // rejected.jsonl is the only place a rejected job survives: without it the job stays queued,
    // and the run goes on with the jobs behind it rather than wait on a file that may never come.
    const std::string why = fmt::format(
        "{}. It stays queued because {} couldn't be written ({}); Quobe tries again at the next upload",
        error, file.string(), kept.error().message());
    HeldBack held{UploadFailure{upload.client_job_id, why}, fmt::format("A job was rejected: {}.", why)};
    if (state.last_upload_failure != held.failure) {
      tracker.log().write(fmt::format("Upload of {} rejected: {}.", summary, why));
    }
    state.last_upload_failure = held.failure;
    state.last_error = held.last_error;
    return {true, std::nullopt, std::move(held)};
  }
  tracker.log().write(
      fmt::format("Upload of {} rejected, not retried (kept in rejected.jsonl): {}", summary, error));
  state.last_error = fmt::format("A job was rejected: {}", error);
  remove_answered(tracker, state, upload.client_job_id, answer_kept);
  return {true, std::nullopt, std::nullopt};
}

// The start of what the status and the log say while the server's answers cannot be kept.
constexpr std::string_view answers_unkept_start = "Couldn't keep the server's answers: ";

std::string answers_unkept_text(const std::filesystem::path& folder, const std::error_code& error) {
  // Something else in the file's place (a link, a folder, a FIFO) is no matter of room or rights:
  // the data folder may take files all along.
  if (error.category() == platform::file_refusal_category() || error == std::errc::is_a_directory) {
    return fmt::format("{}{} can't be written ({}); uploads wait until it is moved away, as Quobe does "
                       "at its next start",
                       answers_unkept_start, (folder / answered_file_name).string(), error.message());
  }
  return fmt::format("{}{}; uploads wait until the data folder can be written", answers_unkept_start,
                     error.message());
}

// The answer of the job just sent could not be kept: a restart could not tell that the service has
// it. No job on disk is posted until an answer can be kept again (each run tries first), so that a
// restart meanwhile posts again that one job at most; the jobs that no file holds still go. Said
// once, when the wait begins. Gives the text the status shows meanwhile.
std::string wait_for_answers(Tracker& tracker, TrackerState& state, const std::error_code& error) {
  std::string text = answers_unkept_text(tracker.folder(), error);
  tracker.log().write(text);
  state.last_error = text;
  return text;
}

// After another try to keep the answer that could not be: whether the status changed.
bool answers_tried_again(Tracker& tracker, const StoreResult& kept) {
  auto state = tracker.state.lock();
  if (!kept) {
    // The failure may read otherwise now, or another one may have been shown since.
    std::string text = answers_unkept_text(tracker.folder(), kept.error());
    if (state->last_error == text) return false;
    state->last_error = std::move(text);
    return true;
  }
  tracker.log().write("The server's answers can be kept again; uploads go on");
  if (!state->last_error || !state->last_error->starts_with(answers_unkept_start)) return false;
  state->last_error.reset();
  return true;
}

Applied apply_transient(Tracker& tracker, TrackerState& state, const telemetry::JobUpload& upload,
                        const std::string& summary, const std::string& error) {
  keep_for_later(tracker, state, summary, upload.client_job_id, error);
  state.unreachable = true;
  return {};
}

}  // namespace

void write_json(json::Writer& w, const RejectedEntry& entry) {
  auto o = w.object();
  o.field("reason", entry.reason);
  o.field("upload", entry.upload);
}

std::string accepted_result_text(const std::string& summary, const JobAccepted& verdict) {
  if (verdict.status == "flagged" && verdict.flag) {
    return fmt::format("{}: saved, waiting for review", summary);
  }
  if (verdict.status == "flagged") {
    return fmt::format("{}: saved, flagged for review ({})", summary,
                       fmt::join(verdict.flag_reasons, ", "));
  }
  return fmt::format("{}: saved as {}", summary, verdict.status);
}

PopupNotice make_popup_notice(const telemetry::JobUpload& upload, const JobAccepted& verdict,
                              bool miles) {
  const telemetry::FinishedJob& job = upload.job;
  PopupNotice notice;
  notice.status = verdict.status;
  notice.job_id = verdict.id;
  notice.from = job.job.source_city;
  notice.to = job.job.destination_city;

  notice.facts.push_back(format_distance(job.driven_km, miles));
  if (verdict.status != "cancelled") {
    const char* sign = job.game == telemetry::Game::ats ? "$" : "€";
    const auto amount = static_cast<double>(job.revenue.value_or(job.job.income));
    notice.facts.push_back(fmt::format("{} {}", sign, format_grouped(amount)));
  }
  notice.facts.emplace_back(upload.multiplayer ? "TruckersMP" : "Singleplayer");

  if (verdict.rank_up) notice.rank = verdict.rank_up->rank;
  notice.flag = verdict.flag;
  notice.achievements = verdict.achievements;

  const std::string route = fmt::format("{} \u2192 {}", notice.from, notice.to);
  if (verdict.rank_up) {
    notice.summary = fmt::format("{}, new rank: {}", route, verdict.rank_up->rank);
  } else if (verdict.status == "flagged") {
    notice.summary = fmt::format("{}, waiting for review", route);
  } else {
    notice.summary = fmt::format("{}, {}", route, verdict.status);
  }
  return notice;
}

// g++ 12 warns (-Wmismatched-new-delete) that this coroutine's frame is freed by asio's
// awaitable_frame_base::operator delete after aligned_alloc allocated it. The two are asio's own
// pair: operator new takes the frame from thread_info_base::allocate, which calls aligned_alloc,
// and operator delete hands it back to thread_info_base::deallocate, which caches it or frees it
// with std::free. The warning only comes once the frame is larger than asio's cache takes (255
// chunks of 4 bytes): g++ then sees aligned_alloc as the frame's only source and, not looking into
// the class's operator delete, calls the pair mismatched. Silenced for this coroutine alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
asio::awaitable<void> upload_queue(std::shared_ptr<Tracker> tracker) {
  const auto flight = tracker->upload_lock.try_lock();
  if (!flight) co_return;
  const RunEnd run_end(*tracker);

  // Set while the answers of jobs on disk cannot be kept: what the status shows meanwhile.
  std::optional<std::string> answers_wait;
  if (tracker->job_files().answer_unkept()) {
    auto keep = [&] { return tracker->job_files().keep_unkept_answer(); };
    const StoreResult kept = co_await run_blocking(std::move(keep));
    if (answers_tried_again(*tracker, kept)) notify_status(*tracker);
    if (!kept) answers_wait = answers_unkept_text(tracker->folder(), kept.error());
  }

  // Refused jobs that rejected.jsonl could not take, passed over for the rest of this run.
  std::vector<std::string> held_back;
  std::optional<HeldBack> last_held_back;
  for (;;) {
    std::optional<NextUpload> next = next_upload(*tracker, held_back, answers_wait.has_value());
    if (!next) co_return;

    const telemetry::JobUpload& upload = *next->upload;
    ApiTarget target = tracker->api;
    std::optional<std::string> token = next->token;
    std::string body = job_body(upload);
    ApiResult<JobAccepted> verdict =
        co_await post_job(std::move(target), std::move(token), std::move(body));

    if (!verdict && verdict.error().kind == ApiError::Kind::unlinked) {
      // A 401 to a login replaced meanwhile says nothing about the new one: go on with it.
      if (handle_unlinked(*tracker, next->token)) co_return;
      continue;
    }

    // A refused job is in rejected.jsonl before it counts as answered, and an answered one is in
    // answered.txt before anything else is posted: a tracker stopped from here on does not post
    // it again. Both are flushed to the disk on the blocking pool, with no lock held.
    const bool rejected = !verdict && verdict.error().kind == ApiError::Kind::rejected;
    const std::string error = verdict ? std::string() : verdict.error().text();
    platform::FileResult rejected_kept;
    if (rejected) {
      auto keep = [&] {
        return keep_rejected(tracker->folder() / rejected_name,
                             RejectedEntry{error, telemetry::clone_job_upload(upload)});
      };
      rejected_kept = co_await run_blocking(std::move(keep));
    }
    bool answer_kept = false;
    std::optional<std::error_code> unkept;
    const bool answered = verdict || (rejected && rejected_kept);
    if (answered && tracker->job_files().answered_unfiled(upload.client_job_id)) {
      answer_kept = true;  // no file holds the job, so no restart can send it again
    } else if (answered) {
      auto keep = [&] { return tracker->job_files().keep_answer(upload.client_job_id); };
      const StoreResult kept = co_await run_blocking(std::move(keep));
      answer_kept = kept.has_value();
      if (!kept) unkept = kept.error();
    }

    Applied applied;
    {
      auto state = tracker->state.lock();
      const std::string summary = telemetry::job_summary(upload.job.job);
      if (verdict) {
        const bool login_kept = state->auth && state->auth->token == next->token;
        applied = apply_accepted(*tracker, *state, upload, summary, *verdict, login_kept,
                                 last_held_back, answer_kept);
      } else if (rejected) {
        applied = apply_rejected(*tracker, *state, upload, summary, error, rejected_kept, answer_kept);
      } else {
        applied = apply_transient(*tracker, *state, upload, summary, error);
      }
      if (unkept) {
        answers_wait = wait_for_answers(*tracker, *state, *unkept);
      } else if (answers_wait && answered) {
        // A job that no file held, taken or refused: the jobs on disk still wait, and the status
        // says why (a refusal is in the log and rejected.jsonl).
        state->last_error = *answers_wait;
      }
    }
    if (applied.held_back) {
      held_back.push_back(upload.client_job_id);
      last_held_back = std::move(applied.held_back);
    }
    notify_status(*tracker);
    if (applied.notice) tracker->call_popup_listener(std::move(*applied.notice));
    if (!applied.go_on) co_return;
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

asio::awaitable<nlohmann::json> retry_uploads(std::shared_ptr<Tracker> tracker) {
  co_await upload_queue(std::move(tracker));
  co_return nullptr;
}

}  // namespace quobe::tracker
