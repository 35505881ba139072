// The testing site's copies of jobs and positions: queue, send run, position copies, outcomes.

#include "quobe/tracker/testing_copies.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "quobe/platform/files.hpp"
#include "quobe/tracker/account.hpp"
#include "quobe/tracker/positions.hpp"
#include "quobe/tracker/testing_queue_file.hpp"

namespace quobe::tracker {

namespace {

// Whole seconds since 1970, the fraction cut off; 0 for a clock that reads an earlier time.
std::uint64_t unix_seconds(platform::WallTime at) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// The problem an exchange with the testing site leaves; none when the site accepted.
std::optional<std::string> problem_of(const ApiError* error) {
  if (error == nullptr) return std::nullopt;
  switch (error->kind) {
    case ApiError::Kind::unlinked:
      return "it doesn't accept this tracker (the real site doesn't know its login)";
    case ApiError::Kind::rejected:
      return fmt::format("it refused a copy, dropped: {}", error->text());
    case ApiError::Kind::unreachable:
    case ApiError::Kind::server:
      break;
  }
  return fmt::format("can't reach it ({})", error->text());
}

// Drops the oldest copies beyond the limit, with their log line.
void keep_within_limit(TestingState& testing, std::vector<QueuedCopy>& queue) {
  if (queue.size() <= testing_queue_limit) return;
  const std::size_t dropped = queue.size() - testing_queue_limit;
  // Pushes go to the back, so the front holds the oldest copies. For example, 23 waiting with a
  // limit of 20 gives dropped = 3, and the first three are erased.
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(dropped));
  testing.log->write(fmt::format("Testing site: {} old job copy dropped, more than {} were waiting",
                                 dropped, testing_queue_limit));
}

void remove_copies_of(TestingState& testing, const std::string& client_job_id) {
  auto queue = testing.state.lock();
  // Every copy with this job id goes, not only the front one, so a job queued twice leaves in one
  // step. The save happens under the same lock.
  std::erase_if(queue->testing_queue,
                [&](const QueuedCopy& c) { return c.upload.client_job_id == client_job_id; });
  save_testing_queue(testing, *queue);
}

// Before a send run posts anything: the copies that waited more than 3 days go. True when any
// went.
bool drop_expired(TestingState& testing, platform::WallTime now) {
  const std::uint64_t now_s = unix_seconds(now);
  const auto max_age = static_cast<std::uint64_t>(testing_copy_max_age.count());
  // For example, now_s = 1,000,000 and max_age = 259,200 give cut_off = 740,800, so a copy queued
  // at 740,799 is dropped. A clock at or below max_age gives 0, which drops nothing.
  const std::uint64_t cut_off = now_s > max_age ? now_s - max_age : 0;
  auto queue = testing.state.lock();
  const std::size_t dropped = std::erase_if(
      queue->testing_queue, [cut_off](const QueuedCopy& c) { return c.queued_at < cut_off; });
  if (dropped == 0) return false;
  testing.log->write(fmt::format("Testing site: {} job copy dropped after waiting {} days", dropped,
                                 testing_copy_max_age.count() / 86400));
  save_testing_queue(testing, *queue);
  return true;
}

std::optional<telemetry::JobUpload> first_copy(TestingState& testing) {
  auto queue = testing.state.lock();
  if (queue->testing_queue.empty()) return std::nullopt;
  // A clone is returned so the lock is released before the post. The queue can change during the
  // request, which is why the copy is later removed by job id rather than by position.
  return telemetry::clone_job_upload(queue->testing_queue.front().upload);
}

// A file that could not be read at start is read again before it is written over: the copies it
// holds go ahead of the newer ones. False while it still cannot be read (it is then left alone).
bool take_in_unread_file(TestingState& testing, TestingQueueState& queue) {
  const std::filesystem::path file = testing_queue_path(testing.folder);
  auto text = platform::read_file(file);
  // Only a missing file counts as readable. Any other read error keeps file_unread set, so the
  // next save tries again.
  if (!text && text.error() != std::errc::no_such_file_or_directory) {
    testing.log->write(fmt::format(
        "Testing site: couldn't save its queue: {} can't be read ({}), so it is kept as it is",
        file.filename().string(), text.error().message()));
    return false;
  }
  queue.file_unread = false;
  if (!text) return true;
  auto earlier = read_testing_queue(*text);
  // file_unread is already false here, so the next write replaces the damaged file.
  if (!earlier) return true;  // damaged: nothing in it can be sent
  std::vector<QueuedCopy> merged;
  for (QueuedCopy& copy : *earlier) {
    // File copies whose job id is already in memory are skipped, so the in-memory copy wins. For
    // example, file [A,B] and memory [B,C] give [A,B,C], with B taken from memory.
    const bool known = std::any_of(
        queue.testing_queue.begin(), queue.testing_queue.end(),
        [&](const QueuedCopy& c) { return c.upload.client_job_id == copy.upload.client_job_id; });
    if (!known) merged.push_back(std::move(copy));
  }
  std::move(queue.testing_queue.begin(), queue.testing_queue.end(), std::back_inserter(merged));
  queue.testing_queue = std::move(merged);
  // The merge can exceed the limit, so the oldest copies from the file go first.
  keep_within_limit(testing, queue.testing_queue);
  return true;
}

}  // namespace

std::optional<std::string> testing_token(Tracker& tracker) {
  return tracker.state.with([](TrackerState& s) -> std::optional<std::string> {
    if (!s.testing_copy || !s.auth) return std::nullopt;
    return s.auth->token;
  });
}

asio::awaitable<void> queue_testing_copy(std::shared_ptr<Tracker> tracker,
                                         std::vector<telemetry::JobUpload> jobs) {
  // The tracker lock is released before the testing lock is taken, so the two are never held
  // together.
  const bool on = tracker->state.with([](TrackerState& s) { return s.testing_copy; });
  if (!on) co_return;
  TestingState& testing = tracker->testing;
  for (telemetry::JobUpload& job : jobs) {
    const std::uint64_t queued_at = unix_seconds(tracker->clock().wall_now());
    // Each job is appended and saved under its own lock hold, so the file always matches the
    // latest queue.
    auto queue = testing.state.lock();
    queue->testing_queue.push_back(QueuedCopy{queued_at, std::move(job)});
    keep_within_limit(testing, queue->testing_queue);
    save_testing_queue(testing, *queue);
  }
  notify_status(*tracker);
  // If a run is already in flight, this call returns at once. The running loop still picks up the
  // new copies, because first_copy reads the queue afresh on each round.
  co_await send_testing_copies(std::move(tracker));
}

asio::awaitable<void> send_testing_copies(std::shared_ptr<Tracker> tracker) {
  const std::optional<std::string> token = testing_token(*tracker);
  if (!token) co_return;
  const platform::WallTime now = tracker->clock().wall_now();
  TestingState& testing = tracker->testing;
  if (!testing.site) co_return;
  // try_lock gives the single-flight rule: an empty result means another run holds the lock.
  auto flight = testing.send_lock.try_lock();
  if (!flight) co_return;

  bool changed = drop_expired(testing, now);
  for (;;) {
    std::optional<telemetry::JobUpload> copy = first_copy(testing);
    if (!copy) break;
    const std::string client_job_id = copy->client_job_id;

    // The target and token are copied on each round because post_job takes them by move.
    ApiTarget site = *testing.site;
    std::optional<std::string> sent_token = token;
    std::string body = job_body(*copy);
    ApiResult<JobAccepted> verdict =
        co_await post_job(std::move(site), std::move(sent_token), std::move(body));

    // A transient failure leaves the copy at the front and ends the run, and a later run retries
    // it. A refusal removes the copy, as an acceptance does.
    const bool transient = !verdict && verdict.error().transient();
    if (!transient) {
      // Accepted or refused for good: the copy's part is over either way.
      remove_copies_of(testing, client_job_id);
      changed = true;
    }
    const ApiError* error = verdict ? nullptr : &verdict.error();
    // Every outcome is recorded. A refusal becomes a problem text, while an acceptance clears the
    // problem and stamps the time.
    if (testing_reachable_again(testing, problem_of(error), tracker->clock().wall_now())) {
      changed = true;
    }
    if (transient) break;
  }
  // The run is over before the push: a run asked for meanwhile, or by what the push sets off, is
  // not turned away.
  flight.reset();
  if (changed) notify_status(*tracker);
}

asio::awaitable<void> send_testing_position(std::shared_ptr<Tracker> tracker, PositionReport report) {
  const std::optional<std::string> token = testing_token(*tracker);
  TestingState& testing = tracker->testing;
  if (!token || !testing.site) co_return;
  const bool paused = testing.state.with([&](TestingQueueState& s) {
    // The pause is measured on the monotonic clock, while the last-sent time uses the wall clock.
    return s.position_pause_until && tracker->clock().now() < *s.position_pause_until;
  });
  if (paused) co_return;

  ApiTarget site = *testing.site;
  std::optional<std::string> sent_token = token;
  ApiResult<void> sent =
      co_await send_position(std::move(site), std::move(sent_token), std::move(report));
  if (!sent && sent.error().transient()) {
    // saturating_add keeps the deadline from overflowing when the monotonic clock is near its
    // maximum.
    const platform::MonoTime until =
        platform::saturating_add(tracker->clock().now(), testing_position_pause);
    testing.state.with([until](TestingQueueState& s) { s.position_pause_until = until; });
  }
  const ApiError* error = sent ? nullptr : &sent.error();
  if (testing_reachable_again(testing, problem_of(error), tracker->clock().wall_now())) {
    notify_status(*tracker);
  }
}

bool testing_reachable_again(TestingState& testing, std::optional<std::string> problem,
                             platform::WallTime at) {
  auto state = testing.state.lock();
  if (!problem) {
    // The status changes when a problem clears or on the first success ever. A repeated success
    // only moves last_sent_at and returns false.
    const bool shown_change = state->problem.has_value() || !state->last_sent_at.has_value();
    if (state->problem) testing.log->write("Testing site: reachable again");
    state->problem.reset();
    state->last_sent_at = at;
    return shown_change;
  }
  // The same problem twice in a row is neither logged again nor reported as a change.
  if (state->problem == problem) return false;
  testing.log->write(fmt::format("Testing site: {}", *problem));
  state->problem = std::move(problem);
  return true;
}

void save_testing_queue(TestingState& testing, TestingQueueState& queue) {
  // While the unread file still cannot be read, the write is skipped, so its copies are not
  // overwritten.
  if (queue.file_unread && !take_in_unread_file(testing, queue)) return;
  const std::string bytes = json::serialize(queue.testing_queue, json::Form::compact);
  // A failed write is only logged, and the next save writes the whole queue again.
  if (auto saved = write_store_file(testing_queue_path(testing.folder), bytes); !saved) {
    testing.log->write(
        fmt::format("Testing site: couldn't save its queue: {}", saved.error().message()));
  }
}

void clear_testing_copies(TestingState& testing) {
  auto queue = testing.state.lock();
  // A file that could not be read still counts as waiting copies: they are dropped too.
  if (!queue->testing_queue.empty() || queue->file_unread) {
    queue->testing_queue.clear();
    // Clearing file_unread first makes the save write [] over the unread file instead of merging
    // it back in.
    queue->file_unread = false;
    save_testing_queue(testing, *queue);
  }
  // The problem is cleared even when nothing was waiting. last_sent_at and position_pause_until
  // are left untouched.
  queue->problem.reset();
}

void add_testing_copies(TrackerLink& link) {
  link.queue_testing_copies = queue_testing_copy;
  link.send_testing_position = send_testing_position;
  link.clear_testing_copies = clear_testing_copies;
}

}  // namespace quobe::tracker
