#pragma once
// Stand-ins for the desktop: a FakeHost with its own main thread, windows, monitors, tray and
// pages, which records what the shell asks of it; and a FakeOpener for addresses and folders.
//
//   auto host = std::make_shared<FakeHost>();
//   host->add_window({.label = "main", .visible = false});
//   host->set_primary_monitor(Monitor{.work_area = {0, 0, 1920, 1040}, .scale = 1.25});
//   host->fail("create_window", "no display");
//   ... the shell works ...
//   EXPECT_EQ(host->window("main")->visible, true);
//   EXPECT_EQ(host->off_main_thread_calls(), 0u);
//
// Like the real framework, the fake wants its window, tray and page operations on its main
// thread; it counts every call made elsewhere, so a test can tell that the shell handed its work
// over. Test code reaches the main thread with run_on_main.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <tl/expected.hpp>

#include "quobe/tracker/app.hpp"
#include "quobe/tracker/host.hpp"

namespace quobe::test {

struct EmittedEvent {
  std::optional<std::string> window;  // none: to every page
  std::string event;
  std::string payload;
  friend bool operator==(const EmittedEvent&, const EmittedEvent&) = default;
};

struct DispatchedDomEvent {
  std::string window;
  tracker::DomEvent event;
  friend bool operator==(const DispatchedDomEvent&, const DispatchedDomEvent&) = default;
};

class FakeHost final : public tracker::Host {
 public:
  struct Window {
    tracker::WindowOptions options;  // as created or added
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    std::optional<tracker::LogicalPoint> position;
    tracker::LogicalSize size;
  };

  FakeHost();
  ~FakeHost() override;
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // tracker::Host
  bool window_exists(std::string_view label) override;
  tracker::HostResult create_window(const tracker::WindowOptions& options) override;
  tracker::HostResult show_window(std::string_view label) override;
  tracker::HostResult hide_window(std::string_view label) override;
  tracker::HostResult focus_window(std::string_view label) override;
  tracker::HostResult unminimize_window(std::string_view label) override;
  tracker::HostResult move_window(std::string_view label, tracker::LogicalPoint position) override;
  tracker::HostResult resize_window(std::string_view label, tracker::LogicalSize size) override;
  tracker::HostValue<bool> window_visible(std::string_view label) override;
  tracker::HostValue<tracker::LogicalSize> window_size(std::string_view label) override;
  tracker::HostResult close_window(std::string_view label) override;
  tracker::HostValue<std::optional<tracker::Monitor>> primary_monitor() override;
  tracker::HostValue<std::optional<tracker::Monitor>> monitor_at(tracker::PhysicalPoint point) override;
  tracker::HostResult set_tray_status(std::string_view text) override;
  tracker::HostResult set_tray_tooltip(std::string_view text) override;
  tracker::HostResult set_tray_icon(std::string_view icon_name) override;
  tracker::HostResult emit_event(std::string_view event, std::string_view payload_json) override;
  tracker::HostResult emit_event_to(std::string_view label, std::string_view event,
                                    std::string_view payload_json) override;
  tracker::HostResult dispatch_dom_event(std::string_view label, tracker::DomEvent event) override;
  void quit(int code) override;
  bool is_main_thread() const override;
  bool post(std::function<void()> f) override;

  // The test's side; any thread.

  // A window that is there before the shell acts, such as the configured "main" (hidden).
  void add_window(tracker::WindowOptions options);
  void set_minimized(std::string_view label, bool minimized);
  std::optional<Window> window(std::string_view label) const;
  // How often create_window was asked for this label.
  std::size_t windows_created(std::string_view label) const;

  void set_primary_monitor(std::optional<tracker::Monitor> monitor);
  // monitor_at answers the one whose bounds hold the point (left and top edges included).
  void set_monitors(std::vector<tracker::Monitor> monitors);

  // The operation (a Host function's name, such as "create_window" or "primary_monitor") fails
  // with `text` from now on, or works again.
  void fail(const std::string& operation, std::string text = "refused");
  void succeed(const std::string& operation);

  // Every window, tray and page operation asked for, in order, as "<operation> <label>".
  std::vector<std::string> calls() const;
  std::vector<EmittedEvent> events() const;
  std::vector<DispatchedDomEvent> dom_events() const;
  std::optional<std::string> tray_status() const;
  std::optional<std::string> tray_tooltip() const;
  std::size_t tray_status_changes() const;
  std::optional<int> quit_code() const;
  // Operations called off the main thread; 0 when the shell handed everything over.
  std::size_t off_main_thread_calls() const;

  // Functions posted and not yet run.
  std::size_t pending() const;

  // Waits until `done` holds, looking again after each operation and post; false when it still does not
  // after ten seconds, so that a broken test fails instead of hanging.
  bool wait_until(const std::function<bool(const FakeHost&)>& done) const;

  // Ends the main thread's loop: every function still queued, and every later one, is destroyed
  // without running (post then returns false).
  void stop();

 private:
  // Records the call (and a call off the main thread); the failure set for it, if any.
  std::optional<std::string> enter(std::string_view operation, std::string_view label = {});
  tracker::HostResult result(std::string_view operation, std::string_view label = {});
  template <class F>
  tracker::HostResult with_window(std::string_view operation, std::string_view label, F change);
  void loop();
  void changed();
  // Wakes wait_until once an operation is over.
  struct Changes {
    FakeHost& host;
    ~Changes() { host.changed(); }
  };

  mutable std::mutex mutex_;
  // Raised after every operation; wait_until sleeps on it.
  mutable std::mutex change_mutex_;
  mutable std::condition_variable change_;
  std::uint64_t generation_ = 0;
  std::condition_variable queued_;
  std::deque<std::function<void()>> queue_;
  bool stopped_ = false;
  std::thread::id main_id_;

  std::map<std::string, Window, std::less<>> windows_;
  std::map<std::string, std::size_t, std::less<>> created_;
  std::optional<tracker::Monitor> primary_;
  std::vector<tracker::Monitor> monitors_;
  std::map<std::string, std::string, std::less<>> failures_;
  std::vector<std::string> calls_;
  std::vector<EmittedEvent> events_;
  std::vector<DispatchedDomEvent> dom_events_;
  std::optional<std::string> tray_status_;
  std::optional<std::string> tray_tooltip_;
  std::size_t tray_status_changes_ = 0;
  std::optional<int> quit_code_;
  std::size_t off_main_ = 0;

  std::thread main_;  // last: it starts once everything above exists
};

// Opens nothing: keeps what it was asked to open and answers at once that it worked, or the
// failure it was told; while held, the answers wait for release(), as for a handler still running.
class FakeOpener final : public tracker::Opener {
 public:
  void open(const std::string& target, platform::Opened done) override;
  void show_file(const std::filesystem::path& file, platform::Opened done) override;

  // "open <target>" and "show <file>", in order.
  std::vector<std::string> requests() const;
  // Every later request fails with `text`.
  void fail(std::string text);
  // Later requests are answered only by release().
  void hold();
  // Answers the held requests in order, as the requests of that moment would be answered, and
  // answers the later ones at once again.
  void release();

 private:
  void record(std::string request, platform::Opened done);

  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::optional<std::string> failure_;
  bool holding_ = false;
  std::vector<platform::Opened> held_;
};

}  // namespace quobe::test
