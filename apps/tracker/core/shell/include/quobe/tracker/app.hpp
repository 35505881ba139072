#pragma once
// The application handle: the desktop host, the one Tracker, and the shell's managed states, each
// created once at setup and never replaced. Commands, window events, tray events and the two
// listeners reach everything through it.
//
//   auto sink = std::make_shared<ShellSink>();
//   auto core = build_core({.status_listener = sink->status_listener(),
//                           .popup_listener = sink->popup_listener(), ...});
//   auto app = App::create({.host = host, .tracker = (*core)->tracker()});
//   sink->attach(app, {.status = refresh_tray, .popup = show_popup});
//   ... (*core)->start();
//
// The Tracker is built with its listeners, before the App that holds it: they lead to the App
// through a ShellSink, which the tray, the main window and the popup join once the App exists.
// Setup starts no task before that.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "quobe/platform/folders.hpp"
#include "quobe/platform/clock.hpp"
#include "quobe/platform/open.hpp"
#include "quobe/tracker/games.hpp"
#include "quobe/tracker/host.hpp"
#include "quobe/tracker/log.hpp"
#include "quobe/tracker/runtime.hpp"
#include "quobe/tracker/server_records.hpp"
#include "quobe/tracker/store.hpp"
#include "quobe/tracker/sync.hpp"
#include "quobe/tracker/tracker.hpp"
#include "quobe/tracker/update.hpp"

namespace quobe::tracker {

// The main window's close-to-tray flags. Atomic: the status listener reads `shown` on any thread.
struct Shell {
  Shell(std::filesystem::path data_folder, bool notice_answered)
      : folder(std::move(data_folder)), notice_seen(notice_answered) {}

  const std::filesystem::path folder;
  std::atomic<bool> shown{false};           // shown by show_main_window, not hidden since
  std::atomic<bool> notice_seen;            // the close-to-tray notice was answered once
  std::atomic<bool> notice_pending{false};  // "tray-notice" was sent and not answered yet
};

// The notice the job popup page shows. The lock is held only to copy, replace or empty it.
struct Popup {
  Guarded<std::optional<PopupNotice>> notice;
};

// The tray panel's last opening click and its last hide. Each lock is held only to read or
// replace its value, never across a window operation or the other lock.
struct TrayPanel {
  Guarded<std::optional<PhysicalPoint>> anchor;
  Guarded<std::optional<platform::MonoTime>> hidden_at;
};

// The tray's status line as last shown; none until setup has built the tray icon with its first
// text, and until then a status push leaves the tray alone.
struct Tray {
  Guarded<std::optional<std::string>> last_text;
  // Status copies reach the main thread from several tasks; an older one that arrives late must
  // not bring an earlier state back to the tray or the pages.
  StatusOrder order;
  // The desktop shows the icon: it has a tray. Without one the main window stands in for the icon
  // (main_window.hpp). Atomic: the settings commands read it on any thread.
  std::atomic<bool> available{true};
};

// Hands things to the desktop's default handlers. Neither call waits: `done` gets the outcome
// once it is known (platform::Opened: exactly once, on any thread, perhaps before the call returns).
class Opener {
 public:
  virtual ~Opener() = default;
  // A web address to the browser, or a folder to the file manager.
  virtual void open(const std::string& target, platform::Opened done) = 0;
  // The file's folder in the file manager with the file selected, or the folder alone where the
  // file manager cannot select it.
  virtual void show_file(const std::filesystem::path& file, platform::Opened done) = 0;
};

// The platform's opener: xdg-open, and the file manager over the session bus.
std::shared_ptr<Opener> system_opener();

struct AppSetup {
  std::shared_ptr<Host> host{};
  std::shared_ptr<Tracker> tracker{};
  // Default: system_opener().
  std::shared_ptr<Opener> opener{};
  // Where start at login is kept (XDG_CONFIG_HOME, HOME) and, for the pairing, the device's name
  // (COMPUTERNAME, HOSTNAME). Default: the process's own.
  platform::EnvLookup env{};
  // The program that start at login starts. Default: the running one, or, where it is installed
  // in a tree that updates switch between versions, the link to the version in use.
  std::function<tl::expected<std::filesystem::path, std::string>()> program{};
  // Checks, downloads and installs updates. None: the update commands refuse.
  std::shared_ptr<Updater> updater{};
  // Where the games and the shipped plug-in are looked for. Default: the user's Steam folders (from
  // `env`) and the running program's resource folder.
  std::optional<GamesEnvironment> games{};
};

class App : public std::enable_shared_from_this<App> {
  struct Private {};

 public:
  // Reads prefs.json once, for the close-to-tray notice.
  static std::shared_ptr<App> create(AppSetup setup);
  App(Private, AppSetup setup);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Host& host() const { return *host_; }
  Tracker& tracker() const { return *tracker_; }
  const std::shared_ptr<Tracker>& shared_tracker() const { return tracker_; }
  Log& log() const { return tracker_->log(); }
  platform::Clock& clock() const { return tracker_->clock(); }
  // Where the shell's tasks run: the Tracker's runtime.
  const Executor& executor() const { return tracker_->executor(); }
  Opener& opener() const { return *opener_; }
  const platform::EnvLookup& env() const { return env_; }
  tl::expected<std::filesystem::path, std::string> program() const { return program_(); }

  Shell shell;
  Store store;
  Popup popup;
  TrayPanel tray_panel;
  Tray tray;
  const std::shared_ptr<Updates> updates = std::make_shared<Updates>();

  // None in a build that cannot update itself.
  const std::shared_ptr<Updater>& updater() const { return updater_; }
  const GamesEnvironment& games() const { return games_; }

 private:
  const std::shared_ptr<Host> host_;
  const std::shared_ptr<Tracker> tracker_;
  const std::shared_ptr<Opener> opener_;
  const platform::EnvLookup env_;
  const std::function<tl::expected<std::filesystem::path, std::string>()> program_;
  const std::shared_ptr<Updater> updater_;
  const GamesEnvironment games_;
};

// The Tracker's status and popup listeners, made before the App they lead to. Once the App
// exists, setup attaches it with what a status push does (the tray and the shown pages) and what a
// popup notice does (the popup window). A push or a notice that comes before that, or after the App
// is gone, is dropped. The sink never keeps the App alive.
class ShellSink : public std::enable_shared_from_this<ShellSink> {
 public:
  struct Handlers {
    std::function<void(App&, const Status&)> status{};
    std::function<void(App&, PopupNotice)> popup{};
  };

  // Joins the App once; a later call changes nothing.
  void attach(const std::shared_ptr<App>& app, Handlers handlers);

  // The listeners for the Tracker's setup; each holds the sink. Any thread; the handler runs with
  // no lock of the sink held.
  StatusListener status_listener();
  PopupListener popup_listener();

 private:
  struct Attached {
    std::weak_ptr<App> app;
    Handlers handlers;
  };
  std::shared_ptr<const Attached> attached() const;

  mutable std::mutex mutex_;
  std::shared_ptr<const Attached> attached_;
};

}  // namespace quobe::tracker
