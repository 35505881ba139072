// The upload run and what it makes of the server's verdicts.

#include "quobe/tracker/uploads.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "quobe/platform/files.hpp"
#include "quobe/telemetry/records_json.hpp"
#include "quobe/tracker/account.hpp"
#include "quobe/tracker/grouped.hpp"
#include "quobe/tracker/job_files.hpp"

namespace quobe::tracker {

namespace {

constexpr const char* rejected_name = "rejected.jsonl";

// What one run took from the state for the next request.
struct NextUpload {
  std::string token;
  telemetry::JobUpload upload;
};

std::optional<NextUpload> next_upload(Tracker& tracker) {
  auto state = tracker.state.lock();
  if (!state->auth || state->queue.empty()) return std::nullopt;
  // A job that has just finished goes out once it is on disk (the run that brings it there starts
  // another upload run): sent before, it could be sent again under another id after a restart.
  if (!tracker.job_files().on_disk(state->queue.front().client_job_id)) return std::nullopt;
  return NextUpload{state->auth->token, telemetry::clone_job_upload(state->queue.front())};
}

// The entries the server has answered leave the queue; a failed save of queue.json leaves the
// file behind the memory until a later save succeeds.
void remove_answered(Tracker& tracker, TrackerState& state, const std::string& client_job_id) {
  std::erase_if(state.queue, [&](const telemetry::JobUpload& u) { return u.client_job_id == client_job_id; });
  queue_changed(tracker, state);
}

// A job that cannot be settled now: logged once per job and failure text, shown at every try.
void keep_for_later(Tracker& tracker, TrackerState& state, const std::string& summary,
                    const std::string& client_job_id, const std::string& error) {
  const UploadFailure failure{client_job_id, error};
  if (state.last_upload_failure != failure) {
    tracker.log().write(fmt::format("Upload of {} failed, will retry every {} s: {}. {} waiting.",
                                    summary, upload_retry_seconds, error,
                                    job_count(state.queue.size())));
    state.last_upload_failure = failure;
  }
  state.last_error = fmt::format("{}. Will retry.", error);
}

// Whether the file ends inside a line. An append cut short (a full disk, a crash) leaves the start
// of a line behind; the next line must not be glued onto it, or the job it keeps is lost with it.
bool ends_mid_line(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() <= 0) return false;
  in.seekg(-1, std::ios::end);
  char last = '\n';
  return in.get(last) && last != '\n';
}

// The outcome of one answered request: whether the run goes on, and the notice to announce.
struct Applied {
  bool go_on = false;
  std::optional<PopupNotice> notice;
};

Applied apply_accepted(Tracker& tracker, TrackerState& state, const telemetry::JobUpload& upload,
                       const std::string& summary, const JobAccepted& verdict) {
  const std::string result = accepted_result_text(summary, verdict);
  tracker.log().write(fmt::format("Upload: {}", result));
  state.last_result = result;
  state.last_job_id = verdict.id;
  state.last_flag = verdict.flag;
  state.last_rank_up = verdict.rank_up;
  state.last_achievements = verdict.achievements;
  state.unreachable = false;
  Applied applied{true, make_popup_notice(upload, verdict, state.profile.miles)};
  state.last_error.reset();
  state.last_upload_failure.reset();
  remove_answered(tracker, state, upload.client_job_id);
  return applied;
}

Applied apply_rejected(Tracker& tracker, TrackerState& state, const telemetry::JobUpload& upload,
                       const std::string& summary, const std::string& error) {
  const std::filesystem::path file = tracker.folder() / rejected_name;
  std::string line = ends_mid_line(file) ? "\n" : "";
  line += json::serialize(RejectedEntry{error, upload}, json::Form::sorted);
  line += '\n';
  // On the disk before the job leaves queue.json, whose save comes after this.
  const platform::FileResult kept = platform::append_file_synced(file, line);
  if (!kept) {
    // rejected.jsonl is the only place a rejected job survives: without it, the job stays
    // queued, and the run ends so that it does not ask the server again and again.
    keep_for_later(tracker, state, summary, upload.client_job_id,
                   fmt::format("{}; {} couldn't be written ({}), so the job stays queued", error,
                               rejected_name, kept.error().message()));
    return {};
  }
  tracker.log().write(
      fmt::format("Upload of {} rejected, not retried (kept in rejected.jsonl): {}", summary, error));
  state.last_error = fmt::format("A job was rejected: {}", error);
  remove_answered(tracker, state, upload.client_job_id);
  return {true, std::nullopt};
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

asio::awaitable<void> upload_queue(std::shared_ptr<Tracker> tracker) {
  const auto flight = tracker->upload_lock.try_lock();
  if (!flight) co_return;

  for (;;) {
    std::optional<NextUpload> next = next_upload(*tracker);
    if (!next) co_return;

    ApiTarget target = tracker->api;
    std::optional<std::string> token = next->token;
    // Written straight from the copy taken under the lock, which the verdict still needs: the
    // same compact body post_job sends, without a second copy of the job.
    std::string body = json::serialize(next->upload, json::Form::compact);
    ApiResult<JobAccepted> verdict =
        co_await post_job_body(std::move(target), std::move(token), std::move(body));

    if (!verdict && verdict.error().kind == ApiError::Kind::unlinked) {
      // A 401 to a login replaced meanwhile says nothing about the new one: go on with it.
      if (handle_unlinked(*tracker, next->token)) co_return;
      continue;
    }

    Applied applied;
    {
      auto state = tracker->state.lock();
      const telemetry::JobUpload& upload = next->upload;
      const std::string summary = telemetry::job_summary(upload.job.job);
      if (verdict) {
        applied = apply_accepted(*tracker, *state, upload, summary, *verdict);
      } else if (verdict.error().kind == ApiError::Kind::rejected) {
        applied = apply_rejected(*tracker, *state, upload, summary, shown_error(verdict.error(), next->token));
      } else {
        applied = apply_transient(*tracker, *state, upload, summary, shown_error(verdict.error(), next->token));
      }
    }
    notify_status(*tracker);
    if (applied.notice) tracker->call_popup_listener(std::move(*applied.notice));
    if (!applied.go_on) co_return;
  }
}

asio::awaitable<nlohmann::json> retry_uploads(std::shared_ptr<Tracker> tracker) {
  co_await upload_queue(std::move(tracker));
  co_return nullptr;
}

}  // namespace quobe::tracker
