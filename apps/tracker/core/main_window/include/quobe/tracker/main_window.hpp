#pragma once
// The main window: shown and hidden by the shell, never closed. Closing it sends the tracker to the
// tray; until the player has once answered the page's notice about that ("Close to tray", stored
// as tray_notice_seen in prefs.json), a close asks the page to show the notice first.
//
//   close request, notice not yet answered -> "tray-notice" to "main", the window stays open
//   a second close while it is open        -> answered: prefs.json marked, window hidden
//   hide_to_tray (the notice's answer)     -> answered, window hidden
//   keep_open (dismissed)                  -> the next close asks again
//
// Where the desktop has no tray (Tray::available false) the window stands in for the icon: a close
// minimises it without a notice, and it is shown minimised where it would stay hidden (a start at
// login). When a tray appears, the tray takes over again.
//
// Every function here may be called on any thread; the window work runs on the main thread.

#include <span>
#include <string>
#include <string_view>

#include "quobe/tracker/app.hpp"

namespace quobe::tracker {

inline constexpr std::string_view main_window_label = "main";

// Restores, shows and focuses the window "main" (a failed step is dropped and the next one still
// runs), sets `shown` and starts one push_status. Nothing at all when the window does not exist.
void show_main_window(App& app);

// Hides the window "main" if it exists and clears `shown` in any case.
void hide_main_window(App& app);

// The window events the shell looks at.
enum class WindowEvent { close_requested, other };

// Shows the window "main" minimised, if it exists, and sets `shown`: a minimised window is shown.
void minimize_main_window(App& app);

// Whether the desktop has a tray to show the icon in, as the host finds at setup and at every
// change. Each change is logged. Without a tray a hidden main window comes back minimised, so the
// player keeps a way in; with one again, a minimised main window goes to the tray.
void on_tray_availability(App& app, bool available);

// The window-event handler. Returns true when the host must cancel the close: for a close request
// of "main", which this turns into close-to-tray (or a minimise, without a tray). Every other
// window's close goes ahead.
bool on_window_event(App& app, std::string_view label, WindowEvent event);

// The command hide_to_tray: the notice's "Close to tray" (a minimise, should the tray have gone).
void hide_to_tray(App& app);

// The command keep_open: the notice dismissed without a choice.
void keep_open(App& app);

// A second launch handed its arguments over: shows the main window unless one of them is exactly
// "--autostart" (a start at login never opens a window of a tracker that already runs).
void on_second_instance(App& app, std::span<const std::string> arguments);

}  // namespace quobe::tracker
