#pragma once
// Everything the shell asks of the desktop framework, in one small interface: windows by label
// ("main", "tray", "popup"), monitors, the tray icon, events to the pages, the main thread and the
// exit. The desktop program implements it over Qt; tests use a fake. The core never includes the
// framework itself.
//
// Threads: the framework owns its windows on the main thread, so every operation but post,
// is_main_thread and run_on_main must be called there. Code on other threads hands its work over:
//
//   app.host().run_on_main([&] { host.set_tray_status(text); });   // waits until it has run
//
// Pages get data only as JSON payloads of events or command answers. The two wake-ups that run in
// a page are fixed DOM events without data (DomEvent), so no text, from the server or anywhere
// else, ever becomes part of a script.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace quobe::tracker {

// Screen positions as the system reports them: clicks and monitors.
struct PhysicalPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const PhysicalPoint&, const PhysicalPoint&) = default;
};

struct PhysicalRect {
  double x = 0;  // left
  double y = 0;  // top
  double width = 0;
  double height = 0;
  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// What the shell gives windows: physical pixels divided by the scale factor of the monitor in
// question.
struct LogicalPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPoint&, const LogicalPoint&) = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct Monitor {
  std::string name;
  PhysicalRect bounds;
  PhysicalRect work_area;  // the monitor less its task bars and panels
  double scale = 1;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// How a window is made. The defaults are the framework's.
struct WindowOptions {
  std::string label;
  std::string page;   // one of the embedded pages, such as "tray.html"
  std::string title;
  LogicalSize size;   // inner size
  std::optional<LogicalPoint> position;  // none: the system places it
  bool resizable = true;
  bool decorations = true;  // title bar and frame
  bool transparent = false;  // window and web view
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool focus = true;      // takes the focus when it appears
  bool focusable = true;
  bool visible = true;
  friend bool operator==(const WindowOptions&, const WindowOptions&) = default;
};

// The tray panel's and the popup's kind of window: a card that floats over the others, with no
// title bar, frame, shadow or task-bar button, transparent around the card its page draws, and a
// size the page sets through the shell, not the player. Title "Quobe".
WindowOptions card_window(std::string label, std::string page, LogicalSize size, LogicalPoint position);

// The DOM events the shell dispatches in a page's window object; they carry no data.
enum class DomEvent {
  shown,   // "quobe-shown": the tray panel was shown again
  notice,  // "quobe-notice": a newer job notice waits for the popup
};

// "quobe-shown", "quobe-notice".
std::string_view dom_event_name(DomEvent event);

// A failure carries the framework's text.
using HostResult = tl::expected<void, std::string>;
template <class T>
using HostValue = tl::expected<T, std::string>;

class Host {
 public:
  virtual ~Host() = default;

  // Windows, by label. Main thread only.
  virtual bool window_exists(std::string_view label) = 0;
  // Makes the window with options.label; the caller has checked that none exists.
  virtual HostResult create_window(const WindowOptions& options) = 0;
  virtual HostResult show_window(std::string_view label) = 0;
  virtual HostResult hide_window(std::string_view label) = 0;
  virtual HostResult focus_window(std::string_view label) = 0;
  virtual HostResult unminimize_window(std::string_view label) = 0;
  // Shows the window minimised: in the desktop's list of windows, not on the screen.
  virtual HostResult minimize_window(std::string_view label) = 0;
  virtual HostResult move_window(std::string_view label, LogicalPoint position) = 0;
  virtual HostResult resize_window(std::string_view label, LogicalSize inner_size) = 0;
  virtual HostValue<bool> window_visible(std::string_view label) = 0;
  // Shown, and minimised.
  virtual HostValue<bool> window_minimized(std::string_view label) = 0;
  // The inner size: the physical size divided by the window's own scale factor.
  virtual HostValue<LogicalSize> window_size(std::string_view label) = 0;
  // Asks the window to close, as the player's close button does (the window-event handler sees
  // the request).
  virtual HostResult close_window(std::string_view label) = 0;

  // Monitors. Main thread only; nothing when the system reports no such monitor.
  virtual HostValue<std::optional<Monitor>> primary_monitor() = 0;
  virtual HostValue<std::optional<Monitor>> monitor_at(PhysicalPoint point) = 0;

  // The tray icon. Main thread only.
  virtual HostResult set_tray_status(std::string_view text) = 0;  // the menu's status line
  virtual HostResult set_tray_tooltip(std::string_view text) = 0;
  virtual HostResult set_tray_icon(std::string_view icon_name) = 0;  // a name of the icon theme

  // Pages. Main thread only. The payload is JSON text, handed to the pages' listeners as data.
  virtual HostResult emit_event(std::string_view event, std::string_view payload_json) = 0;
  virtual HostResult emit_event_to(std::string_view label, std::string_view event,
                                   std::string_view payload_json) = 0;
  virtual HostResult dispatch_dom_event(std::string_view label, DomEvent event) = 0;

  // Asks the event loop to end; the process then exits with `code`. Main thread only.
  virtual void quit(int code) = 0;

  // Any thread.
  virtual bool is_main_thread() const = 0;
  // Queues f to run on the main thread and returns at once. Every f is either run or, once the
  // host has stopped running them (its event loop ended), destroyed without running; then post
  // returns false. Never runs f inside post. The host stops running functions before its main
  // thread waits for the runtime's threads at exit, so that a task waiting in run_on_main is let go.
  virtual bool post(std::function<void()> f) = 0;

  // Runs f on the main thread and returns once it has run: inline when called on the main thread
  // (a hand-off to itself would wait forever). False when f did not run because the host stopped
  // running functions. The main thread never waits for another thread, so this cannot deadlock.
  bool run_on_main(const std::function<void()>& f);

  // The same for a function with a result: the result, or nothing when f did not run.
  template <class F>
  auto call_on_main(F f) -> std::optional<std::invoke_result_t<F&>> {
    std::optional<std::invoke_result_t<F&>> result;
    run_on_main([&] { result.emplace(f()); });
    return result;
  }
};

}  // namespace quobe::tracker
