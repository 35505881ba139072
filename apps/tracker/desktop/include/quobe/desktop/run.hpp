#pragma once
// The program: start-up, setup and the event loop.
//
//   int main(int argc, char** argv) { return quobe::desktop::run(argc, argv); }

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "quobe/desktop/desktop_host.hpp"
#include "quobe/tracker/core_startup.hpp"
#include "quobe/tracker/feed_updater.hpp"

namespace quobe::desktop {

// What setup leaves running: the core with its tasks and the App. Dropping it stops the tasks.
struct Running {
  std::unique_ptr<tracker::Core> core;
  std::shared_ptr<tracker::App> app;
  ~Running();
};

// What setup gives the update of this run.
struct UpdateSwitching {
  // Takes the new version over that an install started (FeedSettings::hand_over); none: installs
  // refuse.
  std::function<void(std::shared_ptr<tracker::PendingSwitch>)> hand_over{};
  // Why the new version that an update of this copy installed didn't start, when this run takes
  // over again from it: the update card says so, and the main window is shown with it.
  std::optional<std::string> failure{};
};

// The setup hook, on the main thread once the event loop runs and the hidden main window exists,
// in this order: every state and listener (the core's: data folder, log, stored files, the
// Tracker; then the App with its listeners), the tray icon with its first status text, the main
// window shown unless one argument is exactly "--autostart" (and the update failed), and only then the background work
// (the core's and the update check). `options` are the core's; the status listener is set here.
// An error is the text of a fatal failure.
tl::expected<std::unique_ptr<Running>, std::string> setup_app(const std::shared_ptr<DesktopHost>& host,
                                                              std::span<const std::string> arguments,
                                                              tracker::CoreOptions options,
                                                              UpdateSwitching switching = {});

// The whole program; returns the process's exit code.
int run(int argc, char** argv);

}  // namespace quobe::desktop
