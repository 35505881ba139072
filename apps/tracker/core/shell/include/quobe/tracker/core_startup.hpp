#pragma once
// The start of the tracker's core in two halves. build_core makes everything that holds state (the
// data folder, held by this core alone, the log, the HTTP clients, the stored files and the Tracker
// with the caller's listeners, the server link's and the testing copies' calls) on the core's own
// runtime and the given clock; Core::start starts the background work. Between the two the desktop
// shell builds its own states, tray and windows, so that no task finds any of them missing; the
// headless runner needs nothing between them and calls start_core. docs/architecture.md lists
// who wires what at start-up.
//
//   auto sink = std::make_shared<ShellSink>();
//   auto core = build_core({.status_listener = sink->status_listener(),
//                           .popup_listener = sink->popup_listener()});
//   if (!core) fatal(core.error());
//   ... App::create, sink->attach(app, ...), the tray and windows ...
//   if (auto started = (*core)->start(); !started) fatal(started.error());
//   ...
//   (*core)->stop();  // or let the handle go

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "quobe/platform/clock.hpp"
#include "quobe/platform/file_lock.hpp"
#include "quobe/platform/folders.hpp"
#include "quobe/tracker/log.hpp"
#include "quobe/tracker/runtime.hpp"
#include "quobe/tracker/tracker.hpp"
#include "quobe/tracker/tracking_loop.hpp"

namespace quobe::tracker {

struct CoreOptions {
  // The environment: the data folder (XDG_DATA_HOME, HOME), the games' logs, the block's name and
  // the web service's address (QUOBE_API_URL). Default: the process's own.
  platform::EnvLookup env{};
  // The shared block's name. Default: QUOBE_TELEMETRY_SHM from env when it is a usable name, else
  // "/QuobeTelemetry".
  std::optional<std::string> telemetry_shm{};
  // Called with every status push, from the runtime's threads.
  StatusListener status_listener{};
  // Called with the notice of each accepted upload, from the runtime's threads.
  PopupListener popup_listener{};
  // Default: the system's clocks.
  std::shared_ptr<platform::Clock> clock{};
  platform::Duration tick_period = tracking_period;
  std::size_t task_threads = 4;
  // Starts the thread "discord-presence", which lives until the process ends and is never
  // joined; tests that stop the core and drop its clock leave it off.
  bool discord_presence = false;
};

// The core. Stopping ends every task and writes what the last ticks handed over for queue.json and
// current-job.json; nothing else is saved at a stop, because every store file is written whole when
// it changes. The data folder stays this core's until it is destroyed.
class Core {
 public:
  // What start() takes from the build.
  struct Background {
    platform::EnvLookup env;
    std::string telemetry_shm;
    platform::Duration tick_period;
    bool discord_presence;
    // The upload queue as queue.json held it, against which the saved job is taken up.
    std::vector<QueuedJob> queue;
  };

  Core(std::filesystem::path folder, platform::FileLock folder_lock, std::shared_ptr<Log> log,
       std::unique_ptr<Runtime> runtime, std::shared_ptr<Tracker> tracker, Background background);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // Starts the background work, once (later calls do nothing): the account refresh, the thread
  // "discord-presence" when asked for, the upload loop (whose first run sends what waited in
  // queue.json) and the testing-copy loop, then takes up the job saved before the restart and
  // starts the tracking task. An error when the Discord thread cannot be started.
  tl::expected<void, std::string> start();

  // Ends the tracking task and every other task, and joins the runtime's threads; a tick in
  // progress ends first. A finished job that no file could take is saved once more; when that
  // fails too, the log and stderr name it: as left in progress in current-job.json when it was
  // never posted (the next start takes it up again), else as lost (its summary and
  // client_job_id). Safe to call twice. Call it from outside the runtime's threads.
  void stop();

  const std::filesystem::path& data_folder() const { return folder_; }
  Log& log() const { return *log_; }
  const std::shared_ptr<Tracker>& tracker() const { return tracker_; }
  // Where the shell's own tasks run, beside the tracking task.
  Executor executor() const { return runtime_->executor(); }

 private:
  const std::filesystem::path folder_;
  // Two trackers on one data folder would both finish the same delivery.
  const platform::FileLock folder_lock_;
  const std::shared_ptr<Log> log_;
  const std::unique_ptr<Runtime> runtime_;
  const std::shared_ptr<Tracker> tracker_;
  std::optional<Background> background_;  // until start()
};

// Builds the core without starting any of its work. An error, with the text for the player, when
// the data folder cannot be found or created, another tracker already works with it, or the HTTP
// clients cannot be built; the program cannot run without them.
tl::expected<std::unique_ptr<Core>, std::string> build_core(CoreOptions options);

// build_core, then Core::start.
tl::expected<std::unique_ptr<Core>, std::string> start_core(CoreOptions options);

}  // namespace quobe::tracker
