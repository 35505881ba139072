#pragma once
// The shell's part of setup, on top of a built core: the App with its listeners joined, and the
// background update check that starts with the core's background work.
//
//   auto link = std::make_shared<AppLink>();
//   auto core = build_core({.status_listener = tray_status_listener(link), ...});
//   auto app = build_app({.host = host, .tracker = (*core)->tracker()}, *link);
//   std::string first = start_tray(*app);  // the tray icon and menu are built with it
//   if (!started_at_login) show_main_window(*app);
//   (*core)->start();
//   start_update_checks(app);

#include <memory>

#include "quobe/tracker/app.hpp"

namespace quobe::tracker {

// Creates the App, lets the status listener that `link` carries reach it, and gives the Tracker
// its popup listener (show_popup). The listeners hold no reference that keeps the App alive.
std::shared_ptr<App> build_app(AppSetup setup, AppLink& link);

// The background update check on the App's runtime and the Tracker's clock: its first check a
// minute after this call, each later one six hours after the previous one ended, every change
// sent to the pages as the event "update". Nothing when the App has no updater.
void start_update_checks(const std::shared_ptr<App>& app);

}  // namespace quobe::tracker
