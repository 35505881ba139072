#pragma once
// The job popup: after each accepted upload a small card ("popup", page popup.html) in the bottom
// right corner of the primary monitor, 8 logical pixels inside its work area. The shell keeps the
// notice in the Popup state and opens the window, or wakes an open page with "quobe-notice"; the
// page reads the notice, sizes the window and closes it through the three commands below.
//
//   sink->attach(app, {.status = refresh_tray, .popup = show_popup});  // ShellSink

#include <string>
#include <string_view>

#include "quobe/tracker/app.hpp"
#include "quobe/tracker/host.hpp"

namespace quobe::tracker {

inline constexpr std::string_view popup_label = "popup";
inline constexpr double popup_width = 392;
inline constexpr double popup_start_height = 220;
inline constexpr double popup_min_height = 80;
inline constexpr double popup_max_height = 600;

// The top-left corner of a popup of `height` whose bottom right corner stands 8 logical pixels
// inside the bottom right corner of the monitor's work area.
LogicalPoint popup_corner(const Monitor& monitor, double height);

// The popup listener. Unless job notifications are off (quiet_jobs in prefs.json, read anew for
// every notice), keeps the notice in place of any earlier one, then wakes an open popup page or
// opens the window on the primary monitor (none without one, nor for a notice that a close of the
// popup dropped meanwhile). A failed creation writes
// "Couldn't show the job popup: {}" to the log. Any thread; the window work runs on the main
// thread, in one step, so two notices that come together never open two windows.
void show_popup(App& app, PopupNotice notice);

// The command popup_notice: the pending notice as compact JSON, or null; it stays pending. With none
// pending, an open popup window closes: its page has nothing to show.
std::string popup_notice(App& app);

// The command popup_fit: sizes the window to 392 x the height kept between 80 and 600 and keeps it
// in its corner, so it grows upwards; nothing without the window or a primary monitor.
void popup_fit(App& app, double height);

// The command popup_close: drops the pending notice, then asks the window to close; opens nothing.
// The page withdraws a close it has not sent yet when a newer notice wakes it (popup-store.ts).
void popup_close(App& app);

}  // namespace quobe::tracker
