#pragma once
// The tray: the one-line status text and its tooltip, the Tracker's status listener that keeps
// them current and sends the event "status" to the pages, the push that follows a show of the main
// window, and the icon's and menu's handlers.
//
//   auto sink = std::make_shared<ShellSink>();
//   build_core({.status_listener = sink->status_listener(), ...});
//   ... App::create, sink->attach(app, {.status = refresh_tray, ...}) ...
//   std::string first = start_tray(*app);   // build the icon and menu with it and tray_tooltip(first)

#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "quobe/tracker/app.hpp"
#include "quobe/tracker/host.hpp"
#include "quobe/tracker/tracker.hpp"

namespace quobe::tracker {

// The longest tooltip, in characters (Unicode scalar values).
inline constexpr std::size_t tray_tooltip_max_chars = 100;

// The tray's status line: the first that applies of a tracked job, a game problem, an unreachable
// service, queued jobs, the running game, a linked tracker waiting for the game, not linked.
// Counts are plain digits.
std::string tray_status_text(const Status& status);

// "Quobe: " and the text, cut to tray_tooltip_max_chars characters with "…" as the last one when
// it is longer. A broken UTF-8 sequence counts as one character.
std::string tray_tooltip(std::string_view status_text);

// The first status text, from a fresh Status taken on the main thread: stored in the Tray state,
// from which on status pushes update the tray. Setup builds the tray icon with it.
std::string start_tray(App& app);

// The status listener: when the text differs from the one last shown, sets the menu's status line
// and the tooltip; then, while the main window is shown or the tray panel is visible, sends the
// event "status" with the Status to every page. Any thread; takes no Tracker lock; the tray and
// window work is handed to the main thread, and this returns once it is done.
void refresh_tray(App& app, const Status& status);

// The tray icon's events, as the host reports them.
enum class MouseButton { left, right, middle };
struct TrayIconEvent {
  bool click = true;       // a click, not a press, a double click or a move of the pointer
  MouseButton button = MouseButton::left;
  bool button_up = true;   // the button's state: released
  PhysicalPoint position;  // the pointer on the screen
};

// A released left click toggles the tray panel, as a task of its own; everything else is ignored
// (the menu opens on the right button, by the host).
void on_tray_icon_event(App& app, const TrayIconEvent& event);

// The menu: "open" shows the main window, "quit" ends the program with exit code 0, anything else
// (the status line) does nothing. Main thread.
void on_tray_menu_event(App& app, std::string_view item_id);

}  // namespace quobe::tracker
