/*
 * Builds the App from its setup, filling each missing piece with a platform default, and
 * implements ShellSink, which forwards the Tracker's status and popup pushes to the App once
 * attached. The sink holds the attachment as a shared, immutable value set once under its mutex;
 * each listener copies it, then calls the handler with no lock held, through a weak pointer that
 * never keeps the App alive.
 */
#include "quobe/tracker/app.hpp"

#include <utility>

#include "quobe/platform/open.hpp"
#include "quobe/platform/programs.hpp"
#include "quobe/tracker/shipped_plugin.hpp"
#include "quobe/tracker/update_package.hpp"

namespace quobe::tracker {

namespace {

class SystemOpener final : public Opener {
 public:
  void open(const std::string& target, platform::Opened done) override {
    platform::open_with_default_handler(target, std::move(done));
  }
  void show_file(const std::filesystem::path& file, platform::Opened done) override {
    platform::show_in_file_manager(file, std::move(done));
  }
};

// The program a player starts. Where updates switch versions, that is the link to the version in
// use: this version's own folder goes two updates later, and start at login must outlive it.
tl::expected<std::filesystem::path, std::string> started_program() {
  // A failure to find the running program is passed on as is; only a program inside an update tree
  // is swapped for its current-version link.
  auto running = platform::running_program();
  if (!running) return running;
  if (auto root = install_root_of(*running)) return current_program(*root);
  return running;
}

GamesEnvironment default_games(const platform::EnvLookup& env) {
  // When the running program is unknown, an empty path goes in its place.
  auto running = platform::running_program();
  return games_environment(env, running ? *running : std::filesystem::path());
}

}  // namespace

std::shared_ptr<Opener> system_opener() { return std::make_shared<SystemOpener>(); }

std::shared_ptr<App> App::create(AppSetup setup) {
  return std::make_shared<App>(Private{}, std::move(setup));
}

// Members start in declaration order: shell and store come before tracker_, so they still read
// setup.tracker before it is moved, and env_ is set before games_ uses it.
App::App(Private, AppSetup setup)
    : shell(setup.tracker->folder(), load_prefs(setup.tracker->folder()).tray_notice_seen),
      store{setup.tracker->folder()},
      host_(std::move(setup.host)),
      tracker_(std::move(setup.tracker)),
      opener_(setup.opener ? std::move(setup.opener) : system_opener()),
      env_(setup.env ? std::move(setup.env) : platform::process_environment()),
      program_(setup.program ? std::move(setup.program) : started_program),
      updater_(std::move(setup.updater)),
      games_(setup.games ? std::move(*setup.games) : default_games(env_)) {}

void ShellSink::attach(const std::shared_ptr<App>& app, Handlers handlers) {
  // Built outside the lock; a second attach simply discards it.
  auto joined = std::make_shared<const Attached>(Attached{app, std::move(handlers)});
  std::lock_guard lock(mutex_);
  if (!attached_) attached_ = std::move(joined);
}

std::shared_ptr<const ShellSink::Attached> ShellSink::attached() const {
  std::lock_guard lock(mutex_);
  return attached_;
}

StatusListener ShellSink::status_listener() {
  return [sink = shared_from_this()](Status status) {
    auto attached = sink->attached();
    if (!attached || !attached->handlers.status) return;
    // Once the App is destroyed, lock() fails and the push is dropped.
    if (auto app = attached->app.lock()) attached->handlers.status(*app, status);
  };
}

PopupListener ShellSink::popup_listener() {
  return [sink = shared_from_this()](PopupNotice notice) {
    auto attached = sink->attached();
    if (!attached || !attached->handlers.popup) return;
    if (auto app = attached->app.lock()) attached->handlers.popup(*app, std::move(notice));
  };
}

}  // namespace quobe::tracker
