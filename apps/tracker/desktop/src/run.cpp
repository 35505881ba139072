#include "quobe/desktop/run.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QThread>
#include <QTimer>

#include "quobe/config/config.hpp"
#include "quobe/desktop/command_line.hpp"
#include "quobe/desktop/single_instance.hpp"
#include "quobe/platform/programs.hpp"
#include "quobe/platform/threads.hpp"
#include "quobe/platform/termination.hpp"
#include "quobe/tracker/app_start.hpp"
#include "quobe/tracker/feed_updater.hpp"
#include "quobe/tracker/main_window.hpp"
#include "quobe/tracker/popup.hpp"
#include "quobe/tracker/tray.hpp"
#include "quobe/tracker/update.hpp"

namespace quobe::desktop {

namespace {

constexpr unsigned context_stack_bytes = 8u * 1024u * 1024u;

[[noreturn]] void fatal(const std::string& message, int code = 1) {
  std::fprintf(stderr, "quobe: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(code);
}

// The compiled configuration, checked, built on a thread of its own with a deep stack.
config::AppContext make_context() {
  std::optional<tl::expected<config::AppContext, std::string>> made;
  std::unique_ptr<QThread> thread(QThread::create([&made] { made.emplace(config::make_app_context()); }));
  thread->setObjectName(QStringLiteral("app-context"));
  thread->setStackSize(context_stack_bytes);
  thread->start();
  thread->wait();
  if (!made) fatal("unable to create thread with 8MiB stack");
  if (!*made) fatal("the application context failed during its creation: " + made->error(), 101);
  return **made;
}

// Where this program lies in an install tree that updates switch. The path it was started by
// names the tree the player uses (<tree>/current/bin/quobe, or <tree>/versions/<version>/bin/quobe
// for a copy that an update started), also where a link of that tree leads elsewhere.
tl::expected<tracker::InstallPlace, std::string> install_place() {
  auto program = platform::running_program();
  if (!program) return tl::unexpected(program.error());
  const QString started = QCoreApplication::arguments().value(0);
  return tracker::install_place_of(*program, started.contains(QLatin1Char('/'))
                                                 ? std::filesystem::absolute(started.toStdString())
                                                 : std::filesystem::path());
}

// The tracker's log, for the update's lines.
std::function<void(std::string_view)> log_lines(const std::shared_ptr<tracker::Tracker>& tracker) {
  return [log = tracker->shared_log()](std::string_view line) { log->write(line); };
}

// The update feed of the built-in configuration over the server link's HTTP client. An install
// starts the new version with this run's arguments and hands it to `hand_over`.
std::shared_ptr<tracker::Updater> feed_updater(const std::shared_ptr<tracker::Tracker>& tracker,
                                               std::span<const std::string> arguments,
                                               std::function<void(std::shared_ptr<tracker::PendingSwitch>)> hand_over) {
  const config::UpdaterConfig& updater = config::updater();
  return std::make_shared<tracker::FeedUpdater>(tracker::FeedSettings{
      .endpoints = {updater.endpoints.begin(), updater.endpoints.end()},
      .pubkey = std::string(updater.pubkey),
      .current_version = std::string(config::identity().version),
      .client = tracker->api.client,
      .install = install_place(),
      .arguments = {arguments.begin(), arguments.end()},
      .hand_over = std::move(hand_over),
      .log = log_lines(tracker),
      .clock = tracker->shared_clock(),
      .start_time_limit = config::update_switch_times().new_copy_start()});
}

// The new version that an install of this run started, once the install has handed it over: the
// event loop ends, and the rest is run()'s.
class HandedOver {
 public:
  void set(std::shared_ptr<tracker::PendingSwitch> pending) {
    std::lock_guard guard(lock_);
    pending_ = std::move(pending);
  }
  std::shared_ptr<tracker::PendingSwitch> take() {
    std::lock_guard guard(lock_);
    return std::move(pending_);
  }
  bool has() {
    std::lock_guard guard(lock_);
    return pending_ != nullptr;
  }

 private:
  std::mutex lock_;
  std::shared_ptr<tracker::PendingSwitch> pending_;
};

// Test builds only: a new version that crashes a few seconds after its start.
void crash_when_asked() {
  const std::optional<std::chrono::milliseconds> after = config::test_crash_after();
  if (!after) return;
  std::thread([after = *after] {
    std::this_thread::sleep_for(after);
    std::signal(SIGSEGV, SIG_DFL);  // past the sanitizers' handlers, as a crash of a release build
    std::raise(SIGSEGV);
  }).detach();
}

// The host that a request to end the program asks to quit: none before it exists, and once the
// event loop has ended the program is on its way out already.
struct QuitTarget {
  std::mutex lock;
  std::condition_variable ended;
  std::weak_ptr<DesktopHost> host;
  bool ending = false;
  // Set by every request, also one that comes once the loop has ended: a copy that waits for the
  // new version that an update started stops waiting.
  std::atomic<bool> asked{false};
};

// How long a request to end waits for the event loop to take it up. The loop's thread runs the
// setup too, which a slow or stuck disk can hold up; the request must end the program all the same.
constexpr std::chrono::seconds quit_grace{5};

QuitTarget& quit_target() {
  static QuitTarget target;
  return target;
}

void set_quit_target(const std::shared_ptr<DesktopHost>& host, bool ending = false) {
  {
    std::lock_guard guard(quit_target().lock);
    quit_target().host = host;
    quit_target().ending = ending;
  }
  quit_target().ended.notify_all();
}

// A logout or `kill` ends the program as the tray menu's Quit does: the event loop ends, the
// tasks stop and the last job files are written. Before the event loop there is nothing to keep,
// and a loop held up past quit_grace is not waited for: every store file is whole at any moment.
void quit_on_request() {
  quit_target().asked = true;
  std::shared_ptr<DesktopHost> host;
  {
    std::lock_guard guard(quit_target().lock);
    if (quit_target().ending) return;
    host = quit_target().host.lock();
  }
  if (!host) std::_Exit(0);
  host->post([host] { host->quit(0); });
  host.reset();
  // Once the loop has ended, the rest of the way out is the program's own, however long it takes.
  std::unique_lock guard(quit_target().lock);
  if (!quit_target().ended.wait_for(guard, quit_grace, [] { return quit_target().ending; })) {
    std::_Exit(0);
  }
}

}  // namespace

Running::~Running() {
  if (core) core->stop();
}

tl::expected<std::unique_ptr<Running>, std::string> setup_app(const std::shared_ptr<DesktopHost>& host,
                                                              std::span<const std::string> arguments,
                                                              tracker::CoreOptions options, UpdateSwitching switching) {
  auto running = std::make_unique<Running>();

  // Every state and listener: the core's (the data folder, the log, the stored files, the
  // Tracker), then the App's, which the Tracker's listeners reach through the sink.
  auto sink = std::make_shared<tracker::ShellSink>();
  options.status_listener = sink->status_listener();
  options.popup_listener = sink->popup_listener();
  auto core = tracker::build_core(std::move(options));
  if (!core) return tl::unexpected(core.error());
  running->core = *std::move(core);
  running->app = tracker::App::create({.host = host,
                                       .tracker = running->core->tracker(),
                                       .updater = feed_updater(running->core->tracker(), arguments,
                                                               std::move(switching.hand_over))});
  sink->attach(running->app, {.status = tracker::refresh_tray, .popup = tracker::show_popup});
  tracker::App& app = *running->app;
  host->attach(running->app);
  if (switching.failure) {
    // No page exists yet to be told: each reads the state when it starts.
    tracker::set_update_state(*app.updates,
                              tracker::update_state::Failed{std::string(tracker::install_failed_prefix) + *switching.failure},
                              {});
  }

  // The shell: the tray icon with its first status text, and the main window unless started at
  // login (or, without a tray, minimised). The player who installed an update that didn't start
  // finds the window where they left it, with the update card saying why.
  const std::string first = tracker::start_tray(app);
  host->build_tray(first, tracker::tray_tooltip(first));
  if (switching.failure || std::find(arguments.begin(), arguments.end(), "--autostart") == arguments.end()) {
    tracker::show_main_window(app);
  }
  // Where the desktop has no tray the main window stands in for the icon: minimised at login.
  tracker::on_tray_availability(app, DesktopHost::tray_available());

  // The background work, which finds all of the above in place.
  if (auto started = running->core->start(); !started) {
    // The status push of the shown window may wait for this thread: let it go before the core
    // stops its tasks.
    host->shut_down();
    return tl::unexpected(started.error());
  }
  tracker::start_update_checks(running->app);
  return running;
}

int run(int argc, char** argv) {
  const std::string program_name = argc > 0 ? argv[0] : "quobe";
  std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  // --help, --version or an argument the program does not take: answered before anything starts.
  if (auto answered = answer_command_line(program_name, arguments, stdout, stderr)) return *answered;
  // Before any thread starts, so that none of them takes these signals with their default action.
  if (auto taken = platform::on_termination_request(quit_on_request); !taken) {
    std::fprintf(stderr, "quobe: %s\n", taken.error().c_str());
  }
  crash_when_asked();
  // An update started this copy: it takes over from the one it replaces once that one has let go.
  const std::optional<long> replaced = tracker::take_replaced_copy(arguments);
  // This copy took back a version that an update of it installed, and runs again.
  const std::optional<std::string> update_failure = tracker::take_update_failure(arguments);
  const std::string identifier(config::identity().identifier);

  // First the single-instance guard: a later launch builds nothing, shows nothing and writes no
  // log line; it hands its arguments to the running copy and ends with 0, reached or not.
  const QString instance_folder = SingleInstance::default_folder();
  SingleInstance guard(instance_folder, QString::fromStdString(identifier));
  const config::UpdateSwitchTimes& switching = config::update_switch_times();
  switch (guard.claim(replaced, {switching.old_copy_end, switching.old_copy_kill})) {
    case Claim::ours:
      break;
    case Claim::held: {
      QCoreApplication handing_over(argc, argv);
      SingleInstance::hand_over(instance_folder, QString::fromStdString(identifier),
                                {arguments, QDir::currentPath().toStdString()});
      return 0;
    }
    case Claim::failed:
      fatal(guard.error_text().toStdString());
  }

  // Where a new version that an update of this copy starts says that it runs. Without it no
  // update is installed: this copy could not tell a new version that runs from one that hangs.
  const std::filesystem::path sign_folder = instance_folder.toStdString();
  std::optional<tracker::StartSignChannel> channel;
  if (auto listening =
          tracker::StartSignChannel::listen(tracker::start_sign_path(sign_folder, identifier, platform::current_process_id()))) {
    channel.emplace(std::move(*listening));
  } else {
    std::fprintf(stderr, "quobe: updates cannot be installed: %s\n", listening.error().c_str());
  }
  auto handed_over = std::make_shared<HandedOver>();

  int code = 0;
  {
    // The web engine is not touched here, not even to declare the pages' scheme: the start to the
    // tray icon would pay for it. It comes with the first window shown.
    const config::AppContext context = make_context();

    QApplication qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quobe"));
    QApplication::setApplicationDisplayName(QString::fromUtf8(context.identity.product_name.data(),
                                                              static_cast<qsizetype>(context.identity.product_name.size())));
    QApplication::setApplicationVersion(QString::fromUtf8(context.identity.version.data(),
                                                          static_cast<qsizetype>(context.identity.version.size())));
    QGuiApplication::setDesktopFileName(QString::fromStdString(identifier));
    QApplication::setWindowIcon(application_icon());
    // The tracker lives in the tray: hiding or closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    auto host = std::make_shared<DesktopHost>();
    host->create_main_window(context.main_window);
    set_quit_target(host);

    // Launches that come before setup has made the App wait for it.
    std::vector<Handover> early;
    if (!guard.listen([&host, &early](Handover handover) {
          if (auto app = host->app()) {
            tracker::on_second_instance(*app, handover.arguments);
          } else {
            early.push_back(std::move(handover));
          }
        })) {
      std::fprintf(stderr, "quobe: later launches cannot reach this copy: %s\n",
                   qPrintable(guard.socket_path()));
    }

    // The icon before everything else the tracker builds, which it does not need.
    host->show_tray_icon();

    // An install hands the new version over from one of the runtime's threads; this copy then
    // ends its event loop, as Quit does, and watches the new one once its work has stopped.
    UpdateSwitching update{.failure = update_failure};
    if (channel) {
      update.hand_over = [handed_over, weak = std::weak_ptr<DesktopHost>(host)](
                             std::shared_ptr<tracker::PendingSwitch> pending) {
        handed_over->set(std::move(pending));
        if (auto alive = weak.lock()) alive->post([alive] { alive->quit(0); });
      };
    }
    std::unique_ptr<Running> running;
    QTimer::singleShot(0, [&] {
      auto started = setup_app(host, arguments, {.discord_presence = true}, std::move(update));
      if (!started) fatal(started.error());
      running = *std::move(started);
      for (const Handover& handover : early) tracker::on_second_instance(*running->app, handover.arguments);
      early.clear();
      // Its whole start is done: once it has stayed up a while, its version becomes the one that
      // starts, and the copy it replaces may end.
      if (replaced) {
        const std::shared_ptr<tracker::Tracker> shared = running->core->tracker();
        tracker::spawn(running->app->executor(),
                       tracker::settle_and_take_over(
                           {.place = install_place(),
                            .version = std::string(config::identity().version),
                            .clock = shared->shared_clock(),
                            .settle = switching.settle,
                            .give_sign = [path = tracker::start_sign_path(sign_folder, identifier, *replaced)] {
                              (void)tracker::send_start_sign(path);
                            },
                            .log = log_lines(shared)}));
      }
    });

    code = QApplication::exec();
    set_quit_target(nullptr, true);
    host->shut_down();
    // The tasks end and the last job files are written; the data folder is let go with the core.
    running.reset();
    host.reset();
    // Only now may the new version take over: it finds the data folder free and whole.
    if (handed_over->has()) guard.let_go();
  }

  std::shared_ptr<tracker::PendingSwitch> pending = handed_over->take();
  if (!pending) return code;
  const tracker::SwitchOutcome watched =
      pending->watch([&channel](long process) { return channel->heard_from(process); }, &quit_target().asked);
  // Asked to end (a logout): never started again, whatever the new version did meanwhile.
  if (quit_target().asked) return 0;
  const std::optional<std::vector<std::string>> again = tracker::run_again_command(watched, program_name, arguments);
  if (!again) return 0;
  // The new version was taken back: this one runs again, from the start, and reads the store files
  // anew (the new version may have changed them). A later launch that holds the lock by now gets
  // this one's arguments, as from any launch.
  pending.reset();
  channel.reset();
  fatal(platform::run_again(*again));
}

}  // namespace quobe::desktop
