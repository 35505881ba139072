#pragma once
// The tray panel: a small card-shaped window ("tray", page tray.html) that a left click on the
// tray icon opens beside the click and the next click closes. It is created on the first open and
// afterwards only hidden and shown again. The page sizes it (tray_panel_fit) and hides it when it
// loses the focus (tray_panel_hide).
//
// Placement, for a panel of height h in the work area of the monitor under the click (left L,
// top T, right R, bottom B, in logical pixels), the click at (ax, ay):
//   x = ax - 176, kept between L + 8 and R - 360 (the left edge wins on a work area too narrow)
//   y = B - h - 8 for a click in the lower half of the work area, else T + 8
// Without a monitor the panel goes to (8, 8).

#include <memory>
#include <string_view>

#include <asio/awaitable.hpp>

#include "quobe/tracker/app.hpp"
#include "quobe/tracker/clock.hpp"
#include "quobe/tracker/host.hpp"

namespace quobe::tracker {

inline constexpr std::string_view tray_panel_label = "tray";
inline constexpr double tray_panel_width = 352;
// Used when the panel's own height cannot be read, and for a new panel.
inline constexpr double tray_panel_default_height = 300;
inline constexpr double tray_panel_min_height = 120;
inline constexpr double tray_panel_max_height = 640;
// A click this soon after a hide does nothing: the click on the icon that took the focus from an
// open panel has already closed it.
inline constexpr Duration tray_panel_reopen_guard = std::chrono::milliseconds(350);

// The toggle that a released left click on the tray icon starts, as a task: hides a visible
// panel; otherwise, unless the last hide came less than tray_panel_reopen_guard ago, keeps the
// click as the anchor and shows the panel there (dispatching "quobe-shown" into an existing one),
// creating it on the first open. A failed creation writes "Couldn't open the tray panel: {}" to
// the log. The whole toggle is one step on the main thread, so clicks that come quickly one after
// the other never make two windows.
asio::awaitable<void> show_tray_panel(std::shared_ptr<App> app, PhysicalPoint click);
void toggle_tray_panel(App& app, PhysicalPoint click);

// Hides the window "tray" if it exists and notes the time of the hide in every case.
void hide_tray_panel(App& app);

// The command tray_panel_fit: the page's card height plus its margin. Sizes the window to 352 x the
// height kept between 120 and 640 and places it for that height; nothing without the window.
void tray_panel_fit(App& app, double height);

// The top-left corner for a panel of `height`, placed by the stored anchor. Main thread.
LogicalPoint place_tray_panel(App& app, double height);

// Whether the window "tray" exists and says it is visible; a failed query counts as not visible.
// Main thread.
bool tray_panel_visible(App& app);

}  // namespace quobe::tracker
