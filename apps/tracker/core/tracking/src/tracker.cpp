/*
 * Holds the tracker's shared state behind a lock and hands work to the callbacks in link_, which
 * run as tasks on the tracker's executor. create builds the Tracker and wires the job-file
 * writer's events to it through weak pointers. It starts the writer with file passes posted to the
 * executor and hands it the restored queue. publish_status folds each tick's game update into the
 * state, logs changes of the game and decides whether listeners hear of it. status_snapshot copies
 * the state for them, and listeners run only after the state's guard is released.
 */
#include "quobe/tracker/tracker.hpp"

#include <fmt/format.h>

#include "quobe/telemetry/reader.hpp"
#include "quobe/tracker/utc_time.hpp"

namespace quobe::tracker {

namespace {

TrackerState initial_state(TrackerSetup& setup) {
  TrackerState state;
  state.queue = std::move(setup.queue);
  // Jobs the server has already answered leave the restored queue before it becomes the state.
  drop_answered_jobs(state.queue, setup.answered);
  state.auth = std::move(setup.auth);
  state.last_error = std::move(setup.last_error);
  state.tester = setup.prefs.tester;
  // A tester who never chose gets the copies.
  state.testing_copy = setup.prefs.tester && setup.prefs.testing_copy.value_or(true);
  return state;
}

// Spawns call(tracker, args...) on the Tracker's executor unless the call is empty. The call
// belongs to the Tracker, which the task keeps alive.
template <class Call, class... Args>
void spawn_call(const Call& call, const std::shared_ptr<Tracker>& tracker, Args... args) {
  if (!call) return;
  // The call is captured by reference since it is a member of the Tracker, and the captured
  // shared_ptr keeps that Tracker alive until the task ends; mutable lets the stored args be moved
  // into the call.
  spawn(tracker->executor(), [&call, tracker, ... args = std::move(args)]() mutable {
    return call(tracker, std::move(args)...);
  });
}

std::string_view live_mode_label(const std::optional<LiveInfo>& live) {
  return mode_label(live && live->multiplayer);
}

bool same_live_mode(const std::optional<LiveInfo>& a, const std::optional<LiveInfo>& b) {
  // Two absent infos count as the same mode, and one present with one absent as different.
  if (!a || !b) return !a && !b;
  // Only pause and mode are compared here, so speed or position changes alone are not important.
  return a->paused == b->paused && a->multiplayer == b->multiplayer;
}

// The log lines of a tick's change of the game, in the order they are written.
std::vector<std::string> game_lines(const TrackerState& stored, const StatusUpdate& update) {
  std::vector<std::string> lines;
  // The mode line is written only while the game stays the same; a new game gets "Game found" with
  // its mode instead.
  if (update.game && update.game == stored.game &&
      live_mode_label(update.live) != live_mode_label(stored.live)) {
    lines.push_back(fmt::format("The game is now on {}", live_mode_label(update.live)));
  }
  if (update.game && update.game != stored.game) {
    lines.push_back(fmt::format("Game found: {} ({})", telemetry::game_full_name(*update.game),
                                live_mode_label(update.live)));
  }
  // A problem is logged only when it is new or different, so the same error on every tick is
  // written once.
  if (update.game_problem && update.game_problem != stored.game_problem) {
    lines.push_back(fmt::format("Can't read the game: {}", *update.game_problem));
  }
  // "Game gone" is written once, on the first tick with neither game nor problem after one that
  // had either.
  if (!update.game && !update.game_problem && (stored.game || stored.game_problem)) {
    lines.emplace_back("Game gone");
  }
  return lines;
}

}  // namespace

std::string_view mode_label(bool multiplayer) { return multiplayer ? "TruckersMP" : "singleplayer"; }

std::shared_ptr<Tracker> Tracker::create(TrackerSetup setup) {
  // The finished jobs and answered set are taken before setup is moved into the constructor;
  // answered is copied because initial_state reads it too.
  std::vector<telemetry::JobUpload> finished = std::move(setup.finished_jobs);
  AnsweredJobs answered = setup.answered;
  auto tracker = std::make_shared<Tracker>(Private{}, std::move(setup));
  const std::weak_ptr<Tracker> weak = tracker;
  JobFileWriter::Events events;
  // Weak pointers keep the writer, which the Tracker owns through job_files_, from holding the
  // Tracker alive.
  events.jobs_ready = [weak] {
    if (auto t = weak.lock()) t->spawn_upload_run();
  };
  events.queue_save_failed = [weak](const std::string& text) {
    auto t = weak.lock();
    if (!t) return;
    t->state.with([&](TrackerState& s) { s.last_error = text; });
    notify_status(*t);
  };
  events.queue_save_recovered = [weak](const std::string& text) {
    auto t = weak.lock();
    if (!t) return;
    // Clears the error only if it is still the save failure that recovered.
    const bool cleared = t->state.with([&](TrackerState& s) {
      if (s.last_error != text) return false;  // something newer is shown
      s.last_error.reset();
      return true;
    });
    if (cleared) notify_status(*t);
  };
  tracker->job_files_->start(
      [ex = tracker->executor()](std::function<void()> pass) { post_blocking(ex, std::move(pass)); },
      std::move(events));
  // The queue is copied under the lock and handed to take_up after the lock is released.
  const auto queue = tracker->state.with([](TrackerState& s) { return s.queue; });
  tracker->job_files_->take_up(queue, finished, answered);
  return tracker;
}

Tracker::Tracker(Private, TrackerSetup setup)
    : api(std::move(setup.api)),
      testing(setup.folder, setup.log, std::move(setup.testing_site), std::move(setup.testing_queue),
              setup.testing_queue_unread),
      state(initial_state(setup)),
      folder_(std::move(setup.folder)),
      log_(std::move(setup.log)),
      clock_(std::move(setup.clock)),
      executor_(std::move(setup.executor)),
      link_(std::move(setup.link)),
      status_listener_(std::move(setup.status_listener)),
      popup_listener_(std::move(setup.popup_listener)),
      job_files_(std::make_shared<JobFileWriter>(folder_, log_)) {}

void Tracker::call_popup_listener(PopupNotice notice) const {
  if (!popup_listener_) return;
  // expect_no_guard_held checks that no state guard is held while the listener runs, since a
  // listener may take the state again.
  platform::detail::expect_no_guard_held("the popup listener");
  popup_listener_(std::move(notice));
}

void Tracker::call_status_listener(Status status) const {
  if (!status_listener_) return;
  platform::detail::expect_no_guard_held("the status listener");
  status_listener_(std::move(status));
}

void Tracker::spawn_upload_run() { spawn_call(link_.upload_run, shared_from_this()); }

void Tracker::spawn_position_post(PositionReport report) {
  spawn_call(link_.post_position, shared_from_this(), std::move(report));
}

void Tracker::spawn_testing_copies(std::vector<telemetry::JobUpload> jobs) {
  spawn_call(link_.queue_testing_copies, shared_from_this(), std::move(jobs));
}

void Tracker::spawn_testing_position(PositionReport report) {
  spawn_call(link_.send_testing_position, shared_from_this(), std::move(report));
}

void Tracker::clear_testing_copies() {
  if (!link_.clear_testing_copies) return;
  platform::detail::expect_no_guard_held("clearing the testing copies");
  link_.clear_testing_copies(testing);
}

Status status_snapshot(Tracker& tracker) {
  Status status;
  bool tester = false;
  bool testing_copy = false;
  {
    auto state = tracker.state.lock();
    // Incremented under the lock, so each snapshot carries a larger number than any earlier one
    // and a listener can drop older ones.
    status.sequence = ++state->status_sequence;
    status.linked = state->auth.has_value();
    if (state->auth) status.driver_name = state->auth->driver_name;
    status.game = state->game;
    status.game_problem = state->game_problem;
    status.current_job = state->current_job;
    status.live = state->live;
    status.queued = state->queue.size();
    status.last_result = state->last_result;
    status.last_job_id = state->last_job_id;
    status.last_flag = state->last_flag;
    status.last_rank_up = state->last_rank_up;
    status.last_achievements = state->last_achievements;
    status.unreachable = state->unreachable;
    status.last_error = state->last_error;
    status.pairing = state->pairing;
    tester = state->tester;
    testing_copy = state->testing_copy;
  }
  // The testing state has its own lock, taken only after the main one is released, so the two are
  // never held together.
  if (tester) {
    TestingInfo info{.on = testing_copy};
    std::optional<platform::WallTime> last_sent_at;
    {
      auto testing = tracker.testing.state.lock();
      info.queued = testing->testing_queue.size();
      info.problem = testing->problem;
      last_sent_at = testing->last_sent_at;
    }
    if (last_sent_at) info.last_sent_at = format_utc_seconds(*last_sent_at);
    status.testing = std::move(info);
  }
  return status;
}

void notify_status(Tracker& tracker) { tracker.call_status_listener(status_snapshot(tracker)); }

void publish_status(Tracker& tracker, StatusUpdate update) {
  std::vector<std::string> lines;
  bool notify = false;
  {
    auto state = tracker.state.lock();
    lines = game_lines(*state, update);

    // Both present compares by telemetry::same_job; both absent counts as the same job, one of
    // each as different.
    const bool same_job = update.current_job && state->current_job
                              ? telemetry::same_job(*update.current_job, *state->current_job)
                              : !update.current_job && !state->current_job;
    const bool important = update.game != state->game || !same_job ||
                           update.game_problem != state->game_problem ||
                           !same_live_mode(update.live, state->live);
    // A skipped live change stays due until it has been pushed: otherwise a truck that comes to a
    // stop within a second of the last push would show its last speed until it moves again.
    const bool live_changed = update.live != state->live || state->live_behind;
    const platform::MonoTime now = tracker.clock().now();
    if (!live_changed) {
      notify = important;
    } else {
      // A clock that reads earlier than the last push counts as less than a second.
      notify = important || !state->last_notified ||
               (now >= *state->last_notified && now - *state->last_notified >= std::chrono::seconds(1));
    }
    if (notify) state->last_notified = now;
    state->live_behind = live_changed && !notify;

    // The state takes the update only after every comparison above has read the old values.
    state->game = update.game;
    state->current_job = std::move(update.current_job);
    state->game_problem = std::move(update.game_problem);
    state->live = update.live;
  }
  // Logging and notifying happen after the guard is released, as the listener requires.
  for (const auto& line : lines) tracker.log().write(line);
  if (notify) notify_status(tracker);
}

}  // namespace quobe::tracker
