#include "quobe/tracker/core_startup.hpp"

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "quobe/config/config.hpp"
#include "quobe/platform/files.hpp"
#include "quobe/tracker/api_client.hpp"
#include "quobe/tracker/auth.hpp"
#include "quobe/telemetry/block.hpp"
#include "quobe/telemetry/reader.hpp"
#include "quobe/tracker/current_job.hpp"
#include "quobe/tracker/job_files.hpp"
#include "quobe/tracker/presence.hpp"
#include "quobe/tracker/server_link.hpp"
#include "quobe/tracker/store.hpp"
#include "quobe/tracker/testing_copies.hpp"
#include "quobe/tracker/testing_queue_file.hpp"
#include "quobe/tracker/uploads.hpp"

namespace quobe::tracker {

namespace {

std::string telemetry_shm_name(const CoreOptions& options) {
  if (options.telemetry_shm) return *options.telemetry_shm;
  const auto given = options.env(telemetry::mapping_name_variable);
  return telemetry::mapping_name_from(given ? given->c_str() : nullptr);
}

}  // namespace

Core::Core(std::filesystem::path folder, platform::FileLock folder_lock, std::shared_ptr<Log> log,
           std::unique_ptr<Runtime> runtime, std::shared_ptr<Tracker> tracker, Background background)
    : folder_(std::move(folder)),
      folder_lock_(std::move(folder_lock)),
      log_(std::move(log)),
      runtime_(std::move(runtime)),
      tracker_(std::move(tracker)),
      background_(std::move(background)) {}

Core::~Core() { stop(); }

tl::expected<void, std::string> Core::start() {
  if (!background_) return {};
  Background background = *std::move(background_);
  background_.reset();
  const std::shared_ptr<platform::Clock> clock = tracker_->shared_clock();

  runtime_->spawn(me_refresh_schedule(tracker_));
  if (background.discord_presence) {
    auto presence = start_presence_thread(folder_, tracker_, background.env);
    if (!presence) return presence;
  }
  runtime_->spawn(upload_loop(tracker_));
  runtime_->spawn(testing_copy_loop(tracker_));

  TrackingStart start = restore_current_job(folder_, *log_, clock->wall_now(), background.queue);
  telemetry::ReaderOptions reader_options;
  reader_options.mapping_name = std::move(background.telemetry_shm);
  reader_options.clock = clock;
  reader_options.resume = start.mark;
  reader_options.notice = [log = log_](std::string_view line) { log->write(line); };
  auto reader = std::make_unique<telemetry::TelemetryReader>(std::move(reader_options));
  runtime_->spawn(run_tracker(std::move(start), tracker_, std::move(reader),
                              {.period = background.tick_period, .env = std::move(background.env)}));
  return {};
}

void Core::stop() {
  runtime_->shutdown();
  // With no tick left to hand over more, what the last ones did reaches the disk. A finished job
  // that no file takes even now is lost, or left in progress in current-job.json when it was never
  // posted: the log says which where it can be written, and stderr too.
  for (const std::string& lost : tracker_->job_files().finish()) {
    std::fprintf(stderr, "quobe: %s\n", lost.c_str());
  }
  std::fflush(stderr);
}

tl::expected<std::unique_ptr<Core>, std::string> build_core(CoreOptions options) {
  if (!options.env) options.env = platform::process_environment();
  if (!options.clock) options.clock = std::make_shared<platform::RealClock>();
  const std::shared_ptr<platform::Clock> clock = options.clock;

  const auto folder = platform::app_data_folder(options.env, config::identity().identifier);
  if (!folder) return tl::unexpected(folder.error());
  if (auto created = platform::create_private_folder(*folder); !created) {
    return tl::unexpected(created.error());
  }
  auto folder_lock = platform::lock_folder(*folder);
  if (!folder_lock) {
    if (folder_lock.error().held_elsewhere) {
      return tl::unexpected(fmt::format(
          "Quobe is already running with the data folder {}. Only one can track the deliveries.",
          folder->string()));
    }
    return tl::unexpected(fmt::format("Couldn't use the data folder {}: {}", folder->string(),
                                      folder_lock.error().detail));
  }

  auto log = std::make_shared<Log>(*folder, Log::default_max_bytes,
                                   [clock] { return clock->wall_now(); });
  // Files appended to line by line that an older version left readable by others: the log and
  // the jobs the web service refused are the player's alone, like the store files.
  for (const auto& file : {log->file(), log->old_file(), *folder / rejected_file_name}) {
    (void)platform::restrict_to_owner(file);
  }
  log->write(fmt::format("Quobe {} started", config::identity().version));

  // Read once: every request of this run goes to the address the environment named at start.
  const std::string base = api_base(options.env);
  auto api_client = build_http_client(api_client_settings());
  if (!api_client) return tl::unexpected(api_client.error());
  auto testing_client = build_http_client(testing_client_settings());
  if (!testing_client) return tl::unexpected(testing_client.error());

  // A stored file that cannot be read is set aside with a line in the log, before anything of
  // this run can write over what it holds.
  const auto now = clock->wall_now();
  StoredLogin login = load_auth(*folder, *log, now);
  AnsweredJobs answered = load_answered_jobs(*folder, *log, now);
  std::vector<telemetry::JobUpload> stored = load_queue(*folder, *log, now, answered);
  std::vector<telemetry::JobUpload> finished = load_finished_jobs(*folder, *log, now);
  queue_finished_jobs(stored, finished, *log, answered);
  // The answered jobs too: a job in progress that one of them ended is not taken up again.
  std::vector<QueuedJob> queue = share_jobs(std::move(stored));
  LoadedTestingQueue testing_queue = load_testing_queue(*folder, *log, now);
  const Prefs prefs = load_prefs(*folder, *log, now);

  auto runtime = std::make_unique<Runtime>(RuntimeOptions{
      .task_threads = options.task_threads,
      // The runtime's text is a whole sentence already.
      .on_task_failure = [log](std::string_view what) { log->write(what); }});

  // The server link's calls out of the tracking task and the testing copies' calls; their loops
  // start with the rest of the background work.
  TrackerLink link;
  add_server_link(link);
  add_testing_copies(link);
  auto tracker = Tracker::create({.folder = *folder,
                                  .api = ApiTarget{base, *std::move(api_client)},
                                  .testing_site = ApiTarget{testing_base(), *std::move(testing_client)},
                                  .log = log,
                                  .clock = clock,
                                  .executor = runtime->executor(),
                                  .link = std::move(link),
                                  .status_listener = std::move(options.status_listener),
                                  .popup_listener = std::move(options.popup_listener),
                                  .queue = queue,
                                  .finished_jobs = std::move(finished),
                                  .answered = std::move(answered),
                                  .auth = std::move(login.auth),
                                  .last_error = std::move(login.problem),
                                  .prefs = prefs,
                                  .testing_queue = std::move(testing_queue.copies),
                                  .testing_queue_unread = testing_queue.unread});

  Core::Background background{.env = options.env,
                              .telemetry_shm = telemetry_shm_name(options),
                              .tick_period = options.tick_period,
                              .discord_presence = options.discord_presence,
                              .queue = std::move(queue)};
  return std::make_unique<Core>(*folder, std::move(*folder_lock), std::move(log), std::move(runtime),
                                std::move(tracker), std::move(background));
}

tl::expected<std::unique_ptr<Core>, std::string> start_core(CoreOptions options) {
  auto core = build_core(std::move(options));
  if (!core) return core;
  if (auto started = (*core)->start(); !started) return tl::unexpected(started.error());
  return core;
}

}  // namespace quobe::tracker
