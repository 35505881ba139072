#pragma once
// The background update check that starts with the core's background work.
//
//   auto sink = std::make_shared<ShellSink>();
//   auto core = build_core({.status_listener = sink->status_listener(),
//                           .popup_listener = sink->popup_listener(), ...});
//   auto app = App::create({.host = host, .tracker = (*core)->tracker()});
//   sink->attach(app, {.status = refresh_tray, .popup = show_popup});
//   std::string first = start_tray(*app);  // the tray icon and menu are built with it
//   if (!started_at_login) show_main_window(*app);
//   (*core)->start();
//   start_update_checks(app);

#include <memory>

#include "quobe/tracker/app.hpp"

namespace quobe::tracker {

// The background update check on the App's runtime and the Tracker's clock: its first check a
// minute after this call, each later one six hours after the previous one ended, every change
// sent to the pages as the event "update". Nothing when the App has no updater.
void start_update_checks(const std::shared_ptr<App>& app);

}  // namespace quobe::tracker
