#pragma once
// The one Tracker of a run: the state that the tracking loop, the server link, the commands and
// the shell share, the status the pages and the tray see, and the calls it makes outward: the
// server link's and the shell's two listeners, all given when it is built.
//
//   TrackerLink link;
//   add_server_link(link);
//   add_testing_copies(link);
//   auto tracker = Tracker::create({.folder = folder, .log = log, .clock = clock,
//                                   .executor = runtime.executor(), .link = std::move(link),
//                                   .status_listener = refresh_tray, .popup_listener = show_popup,
//                                   .queue = share_jobs(load_queue(...)), .auth = ...,
//                                   .prefs = load_prefs(folder)});
//
// Lock discipline: `state` (and the testing state's own lock) is held only to read or change
// values, never across a co_await, a request, a sleep or a listener call; log lines and the save
// of auth.json may happen under it. queue.json is not written under it: each change of the queue
// hands a copy to job_files() while `state` is still held, and the writer saves it elsewhere.
// `upload_lock` is taken before `state`, and `state` and `testing.state` are never held together.
// Every change of the state is followed, with no lock held, by a status push:
// notify_status(tracker). docs/architecture.md follows a delivery through these calls.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "quobe/platform/clock.hpp"
#include "quobe/telemetry/records.hpp"
#include "quobe/tracker/job_file_writer.hpp"
#include "quobe/tracker/log.hpp"
#include "quobe/tracker/runtime.hpp"
#include "quobe/tracker/server_records.hpp"
#include "quobe/tracker/store.hpp"
#include "quobe/tracker/sync.hpp"

namespace quobe::tracker {

// The live values of the last tracking tick, in the order of their JSON keys.
struct LiveInfo {
  double speed_kmh = 0;                 // never negative
  std::optional<double> driven_km{};      // only while a job is tracked
  std::optional<double> fuel_used_l{};    // only while a job is tracked and has a figure
  double cargo_damage = 0;              // 0 to 1
  bool paused = false;
  bool multiplayer = false;
  double x = 0;
  double z = 0;
  friend bool operator==(const LiveInfo&, const LiveInfo&) = default;
};

// The testing site's copies, as a tester's status shows them.
struct TestingInfo {
  bool on = false;
  std::uint64_t queued = 0;
  std::optional<std::string> last_sent_at{};  // "2026-03-01T08:05:09Z"
  std::optional<std::string> problem{};
  friend bool operator==(const TestingInfo&, const TestingInfo&) = default;
};

// The tracker's state as the pages and the tray see it: a fresh copy each time, never kept.
// Fields in the order of the keys of its JSON form.
struct Status {
  bool linked = false;
  std::optional<std::string> driver_name{};
  std::optional<telemetry::Game> game{};
  std::optional<std::string> game_problem{};
  std::optional<telemetry::JobInfo> current_job{};
  std::optional<LiveInfo> live{};
  std::uint64_t queued = 0;
  std::optional<std::string> last_result{};
  std::optional<std::string> last_job_id{};
  std::optional<FlagInfo> last_flag{};
  std::optional<RankUp> last_rank_up{};
  std::vector<Achievement> last_achievements{};
  bool unreachable = false;
  std::optional<std::string> last_error{};
  std::optional<PairingInfo> pairing{};
  std::optional<TestingInfo> testing{};  // only for a tester
  // When the copy was taken: raised under `state` with every snapshot, so a later copy always has
  // a higher number and shows at least every change an earlier one shows. The JSON form's last key:
  // the shell drops an older push before it reaches the tray or the pages (StatusOrder), and a page
  // drops a reading or a push older than the copy it holds.
  std::uint64_t sequence = 0;
  friend bool operator==(const Status&, const Status&) = default;
};

// The order in which status pushes are applied. Each push is taken under the lock and handed on
// without it, so pushes of different tasks can overtake each other on their way to the consumer;
// one that is older than the last applied must be dropped, or an earlier state would replace a
// later one (a queue count going back up, a cleared error coming back).
//
//   if (!order.admit(status)) return;   // in the step that applies it (the tray's main thread)
//   show(status);
class StatusOrder {
 public:
  // True when this copy is not older than the last one admitted (the same copy again is fine), and
  // it then counts as the last applied. Safe from any thread; to keep admitted pushes in order,
  // call it in the same serialised step that applies them.
  bool admit(const Status& status) {
    std::uint64_t last = last_.load();
    while (status.sequence >= last) {
      if (last_.compare_exchange_weak(last, status.sequence)) return true;
    }
    return false;
  }

 private:
  std::atomic<std::uint64_t> last_{0};
};

// What one tracking tick saw: the input of publish_status.
struct StatusUpdate {
  std::optional<LiveInfo> live{};
  std::optional<telemetry::JobInfo> current_job{};
  std::optional<std::string> game_problem{};
  std::optional<telemetry::Game> game{};
};

// An upload failure that went to the log, so that the same failure of the same job is not logged
// again on every retry.
struct UploadFailure {
  std::string client_job_id;
  std::string error;
  friend bool operator==(const UploadFailure&, const UploadFailure&) = default;
};

// Everything behind the Tracker's `state` lock.
struct TrackerState {
  std::optional<LiveInfo> live{};                  // publish_status
  std::vector<QueuedJob> queue{};                  // oldest first; saved to queue.json by job_files()
  std::vector<Achievement> last_achievements{};    // of the last accepted upload
  std::optional<Auth> auth{};                      // the login
  std::optional<std::string> game_problem{};       // publish_status
  std::optional<telemetry::JobInfo> current_job{}; // publish_status
  std::optional<std::string> last_result{};        // the last upload's outcome
  std::optional<std::string> last_job_id{};        // the server's id of the last accepted job
  std::optional<FlagInfo> last_flag{};
  std::optional<RankUp> last_rank_up{};
  Profile profile;                               // from the last account refresh
  std::optional<std::string> last_error{};         // the last failure worth showing
  std::optional<UploadFailure> last_upload_failure{};
  std::optional<PairingInfo> pairing{};            // the link attempt in progress
  std::optional<platform::MonoTime> last_notified{};         // publish_status's last push
  std::uint64_t status_sequence = 0;             // the sequence of the last Status copy taken
  bool live_behind = false;                      // `live` changed since publish_status's last push
  std::uint64_t pairing_generation = 0;          // raised by starting and cancelling a link attempt
  bool unreachable = false;
  bool tester = false;
  bool testing_copy = false;                     // copies of jobs and positions go to the testing site
  std::optional<telemetry::Game> game{};           // publish_status
};

// Behind the testing state's own lock.
struct TestingQueueState {
  std::vector<QueuedCopy> testing_queue{};     // oldest first
  std::optional<std::string> problem{};        // why the testing site did not take the last exchange
  std::optional<platform::MonoTime> position_pause_until{};
  std::optional<platform::WallTime> last_sent_at{};      // the testing site's last acceptance
  // testing-queue.json was there at start but could not be read at all (not: was damaged), so the
  // queue started empty; the next save reads it again first rather than writing over its copies.
  bool file_unread = false;
};

// The testing site's part of the Tracker.
struct TestingState {
  TestingState(std::filesystem::path data_folder, std::shared_ptr<Log> shared_log,
               std::optional<ApiTarget> testing_site, std::vector<QueuedCopy> queue,
               bool queue_file_unread = false)
      : folder(std::move(data_folder)), log(std::move(shared_log)), site(std::move(testing_site)) {
    state.with([&](TestingQueueState& s) {
      s.testing_queue = std::move(queue);
      s.file_unread = queue_file_unread;
    });
  }

  const std::filesystem::path folder;  // testing-queue.json lies in it
  const std::shared_ptr<Log> log;
  const std::optional<ApiTarget> site;  // the testing site; without it no copy or position is sent
  Guarded<TestingQueueState> state;
  SingleFlight send_lock;  // one send run at a time; the testing counterpart of upload_lock
};

class Tracker;

using StatusListener = std::function<void(Status)>;
using PopupListener = std::function<void(PopupNotice)>;

// The Tracker's calls into the server link and the testing copies. Each but the last runs as a
// task of its own, holding its own reference to the Tracker; a call left empty does nothing (a
// Tracker without a server link: no account, or a test).
using UploadRunCall = std::function<asio::awaitable<void>(std::shared_ptr<Tracker>)>;
using PositionCall =
    std::function<asio::awaitable<void>(std::shared_ptr<Tracker>, PositionReport)>;
using TestingCopiesCall =
    std::function<asio::awaitable<void>(std::shared_ptr<Tracker>, std::vector<telemetry::JobUpload>)>;
// Drops every copy waiting for the testing site and saves the emptied testing queue.
using ClearTestingCall = std::function<void(TestingState&)>;

struct TrackerLink {
  UploadRunCall upload_run{};                  // an upload run over the queue
  PositionCall post_position{};                // post this position to the web service
  TestingCopiesCall queue_testing_copies{};    // queue these finished jobs for the testing site
  PositionCall send_testing_position{};        // send this position to the testing site
  ClearTestingCall clear_testing_copies{};     // drop the copies waiting for the testing site
};

// What setup builds the Tracker from.
struct TrackerSetup {
  std::filesystem::path folder{};  // the data folder
  ApiTarget api{};                   // the web service
  std::optional<ApiTarget> testing_site{};
  std::shared_ptr<Log> log{};
  std::shared_ptr<platform::Clock> clock{};
  Executor executor{};           // where the Tracker's tasks run
  TrackerLink link{};
  StatusListener status_listener{};
  PopupListener popup_listener{};  // the notice of each accepted upload
  // From queue.json, with the jobs of finished-jobs.json; those in `answered` are taken out.
  std::vector<QueuedJob> queue{};
  std::vector<telemetry::JobUpload> finished_jobs{};  // what finished-jobs.json held
  AnsweredJobs answered{};                            // what answered.txt held
  std::optional<Auth> auth{};                 // from auth.json
  std::optional<std::string> last_error{};   // what the status shows from the start
  Prefs prefs{};                            // tester and testing_copy
  std::vector<QueuedCopy> testing_queue{};    // from testing-queue.json
  bool testing_queue_unread = false;          // testing-queue.json could not be read at all
};

class Tracker : public std::enable_shared_from_this<Tracker> {
  struct Private {};

 public:
  static std::shared_ptr<Tracker> create(TrackerSetup setup);
  Tracker(Private, TrackerSetup setup);
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  const ApiTarget api;  // the web service's base address and client

  TestingState testing;
  SingleFlight upload_lock;  // one upload run at a time; tried, never waited for
  // One live position post in flight at a time: one that comes meanwhile is dropped, so that a slow
  // service never gathers a pile of posts (the next one carries the next position anyway).
  SingleFlight position_lock;
  Guarded<TrackerState> state;

  const std::filesystem::path& folder() const { return folder_; }
  Log& log() const { return *log_; }
  const std::shared_ptr<Log>& shared_log() const { return log_; }
  // queue.json, finished-jobs.json and current-job.json.
  JobFileWriter& job_files() const { return *job_files_; }
  platform::Clock& clock() const { return *clock_; }
  const std::shared_ptr<platform::Clock>& shared_clock() const { return clock_; }
  const Executor& executor() const { return executor_; }
  const TrackerLink& link() const { return link_; }

  // Hands the notice of an accepted upload to the popup listener; dropped when there is none.
  // Call it with no lock held.
  void call_popup_listener(PopupNotice notice) const;
  // Call it with no lock held; status_snapshot and then this is notify_status.
  void call_status_listener(Status status) const;

  // Start the link's calls as tasks of their own (nothing for a call left empty). Each task holds
  // its own reference to the Tracker.
  void spawn_upload_run();
  void spawn_position_post(PositionReport report);
  void spawn_testing_copies(std::vector<telemetry::JobUpload> jobs);
  void spawn_testing_position(PositionReport report);

  // Drops the copies waiting for the testing site, through the link's call (nothing when it is
  // empty). Call it with no lock held; it neither logs nor pushes the status.
  void clear_testing_copies();

 private:
  const std::filesystem::path folder_;
  const std::shared_ptr<Log> log_;
  const std::shared_ptr<platform::Clock> clock_;
  const Executor executor_;
  const TrackerLink link_;
  const StatusListener status_listener_;
  const PopupListener popup_listener_;
  const std::shared_ptr<JobFileWriter> job_files_;
};

// How the log names the mode a game runs in: "TruckersMP" or "singleplayer".
std::string_view mode_label(bool multiplayer);

// A copy of the tracker's state as the pages see it, with the next sequence number. Takes `state`,
// then, for a tester, the testing state's lock, one after the other. Call it with no lock held.
Status status_snapshot(Tracker& tracker);

// The status push that follows a change of the state: status_snapshot, then the status listener.
void notify_status(Tracker& tracker);

// The tracking loop's status push at the end of each tick: stores the tick's game, job, problem
// and live values, logs what changed about the game, and pushes the status at once when the game,
// the job, the problem, pause or multiplayer changed, and for other live changes at most once a
// second.
void publish_status(Tracker& tracker, StatusUpdate update);

}  // namespace quobe::tracker
