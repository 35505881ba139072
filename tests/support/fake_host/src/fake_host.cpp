/*
 * Stands in for the desktop host on its own thread: the constructor starts loop, which records its
 * thread id as the main one and runs posted functions in order until stop. Every Host operation
 * passes through enter, which logs the call, counts it when made off that thread and returns any
 * failure scripted by fail. The operation then reads or changes recorded state under mutex_. A
 * Changes guard bumps a generation counter under change_mutex_ after the operation returns, which
 * wakes wait_until. FakeOpener keeps requests and answers their callbacks at once or, while held,
 * on release.
 */
#include "quobe/test/fake_host.hpp"

#include <chrono>
#include <utility>

namespace quobe::test {

using tracker::HostResult;
using tracker::HostValue;
using tracker::LogicalPoint;
using tracker::LogicalSize;
using tracker::Monitor;

namespace {

// ("show_window", "main") gives "show_window main"; an empty label gives the bare name, as for
// "quit".
std::string fmt_call(std::string_view operation, std::string_view label) {
  std::string call(operation);
  if (!label.empty()) {
    call += ' ';
    call += label;
  }
  return call;
}

// Bounds are half-open: with x 0 and width 1920, x 1919 is inside and x 1920 is not.
bool holds(const tracker::PhysicalRect& r, tracker::PhysicalPoint p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

}  // namespace

FakeHost::FakeHost() : main_([this] { loop(); }) {}

// stop comes before join, because the loop otherwise waits forever on an empty queue.
FakeHost::~FakeHost() {
  stop();
  main_.join();
}

void FakeHost::loop() {
  {
    std::lock_guard lock(mutex_);
    main_id_ = std::this_thread::get_id();
  }
  queued_.notify_all();
  std::unique_lock lock(mutex_);
  for (;;) {
    // stopped_ is tested first, so after stop no queued function runs, even one posted earlier.
    queued_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
    if (stopped_) break;
    std::function<void()> f = std::move(queue_.front());
    queue_.pop_front();
    // The lock is released while f runs, so f may post more work or call operations that take
    // mutex_.
    lock.unlock();
    f();
    f = nullptr;  // destroyed here, on the main thread, before the next one runs
    lock.lock();
  }
  // Whatever is left is dropped unrun, outside the lock: dropping releases anyone waiting for it.
  std::deque<std::function<void()>> dropped = std::move(queue_);
  lock.unlock();
}

bool FakeHost::is_main_thread() const {
  std::unique_lock lock(mutex_);
  // The loop records its id before it runs anything; until then no thread is the main one.
  return main_id_ == std::this_thread::get_id();
}

bool FakeHost::post(std::function<void()> f) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;  // f is destroyed on the way out, unrun
    queue_.push_back(std::move(f));
    queued_.notify_all();
  }
  // changed() runs after mutex_ is released. This keeps the lock order change_mutex_ then mutex_
  // that wait_until relies on when its predicate calls the getters.
  changed();
  return true;
}

std::size_t FakeHost::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void FakeHost::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  queued_.notify_all();
}

// is_main_thread takes mutex_ itself, so it is asked before the lock. A call is recorded and
// counted even when it then fails.
std::optional<std::string> FakeHost::enter(std::string_view operation, std::string_view label) {
  const bool on_main = is_main_thread();
  std::lock_guard lock(mutex_);
  calls_.push_back(fmt_call(operation, label));
  if (!on_main) ++off_main_;
  if (auto found = failures_.find(operation); found != failures_.end()) return found->second;
  return std::nullopt;
}

void FakeHost::changed() {
  {
    std::lock_guard lock(change_mutex_);
    ++generation_;
  }
  change_.notify_all();
}

// generation_ is read and done is checked with change_mutex_ held, and changed() needs that mutex
// to bump it, so no change between the check and the sleep is missed. At the deadline, done is
// tried once more and its answer returned.
bool FakeHost::wait_until(const std::function<bool(const FakeHost&)>& done) const {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::unique_lock lock(change_mutex_);
  for (;;) {
    const std::uint64_t seen = generation_;
    if (done(*this)) return true;
    if (!change_.wait_until(lock, give_up, [&] { return generation_ != seen; })) return done(*this);
  }
}

HostResult FakeHost::result(std::string_view operation, std::string_view label) {
  if (auto failure = enter(operation, label)) return tl::unexpected(*failure);
  return {};
}

template <class F>
HostResult FakeHost::with_window(std::string_view operation, std::string_view label, F change) {
  if (auto failure = enter(operation, label)) return tl::unexpected(*failure);
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return tl::unexpected(std::string("no window ") + std::string(label));
  change(found->second);
  return {};
}

bool FakeHost::window_exists(std::string_view label) {
  // It is declared before any lock, so its destructor, and the wake-up, come after the lock is
  // released and the result is built.
  const Changes notify_after{*this};
  (void)enter("window_exists", label);
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

HostResult FakeHost::create_window(const tracker::WindowOptions& options) {
  const Changes notify_after{*this};
  if (auto failure = enter("create_window", options.label)) return tl::unexpected(*failure);
  std::lock_guard lock(mutex_);
  // Every successful request counts, even one that replaces a window with the same label. The
  // window is focused only if it is shown with focus, and it starts unminimized.
  ++created_[options.label];
  windows_[options.label] = Window{.options = options,
                                   .visible = options.visible,
                                   .focused = options.visible && options.focus,
                                   .position = options.position,
                                   .size = options.size};
  return {};
}

HostResult FakeHost::show_window(std::string_view label) {
  const Changes notify_after{*this};
  return with_window("show_window", label, [](Window& w) { w.visible = true; });
}

HostResult FakeHost::hide_window(std::string_view label) {
  const Changes notify_after{*this};
  return with_window("hide_window", label, [](Window& w) {
    w.visible = false;
    // A hidden window loses focus, and show_window does not give it back.
    w.focused = false;
  });
}

HostResult FakeHost::focus_window(std::string_view label) {
  const Changes notify_after{*this};
  return with_window("focus_window", label, [](Window& w) { w.focused = true; });
}

HostResult FakeHost::unminimize_window(std::string_view label) {
  const Changes notify_after{*this};
  return with_window("unminimize_window", label, [](Window& w) { w.minimized = false; });
}

HostResult FakeHost::move_window(std::string_view label, LogicalPoint position) {
  const Changes notify_after{*this};
  return with_window("move_window", label, [&](Window& w) { w.position = position; });
}

HostResult FakeHost::resize_window(std::string_view label, LogicalSize size) {
  const Changes notify_after{*this};
  return with_window("resize_window", label, [&](Window& w) { w.size = size; });
}

HostValue<bool> FakeHost::window_visible(std::string_view label) {
  const Changes notify_after{*this};
  bool visible = false;
  auto asked = with_window("window_visible", label, [&](Window& w) { visible = w.visible; });
  if (!asked) return tl::unexpected(asked.error());
  return visible;
}

HostValue<LogicalSize> FakeHost::window_size(std::string_view label) {
  const Changes notify_after{*this};
  LogicalSize size;
  auto asked = with_window("window_size", label, [&](Window& w) { size = w.size; });
  if (!asked) return tl::unexpected(asked.error());
  return size;
}

HostResult FakeHost::close_window(std::string_view label) {
  const Changes notify_after{*this};
  if (auto failure = enter("close_window", label)) return tl::unexpected(*failure);
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return tl::unexpected(std::string("no window ") + std::string(label));
  windows_.erase(found);
  return {};
}

HostValue<std::optional<Monitor>> FakeHost::primary_monitor() {
  const Changes notify_after{*this};
  if (auto failure = enter("primary_monitor")) return tl::unexpected(*failure);
  std::lock_guard lock(mutex_);
  return primary_;
}

HostValue<std::optional<Monitor>> FakeHost::monitor_at(tracker::PhysicalPoint point) {
  const Changes notify_after{*this};
  // No label is recorded. The first monitor, in set_monitors order, that holds the point wins; no
  // match is an empty optional, not an error.
  if (auto failure = enter("monitor_at")) return tl::unexpected(*failure);
  std::lock_guard lock(mutex_);
  for (const Monitor& m : monitors_) {
    if (holds(m.bounds, point)) return m;
  }
  return std::nullopt;
}

HostResult FakeHost::set_tray_status(std::string_view text) {
  const Changes notify_after{*this};
  if (auto failure = enter("set_tray_status")) return tl::unexpected(*failure);
  std::lock_guard lock(mutex_);
  tray_status_ = std::string(text);
  // This counts every successful call, even one that repeats the current text.
  ++tray_status_changes_;
  return {};
}

HostResult FakeHost::set_tray_tooltip(std::string_view text) {
  const Changes notify_after{*this};
  if (auto failure = enter("set_tray_tooltip")) return tl::unexpected(*failure);
  std::lock_guard lock(mutex_);
  tray_tooltip_ = std::string(text);
  return {};
}

HostResult FakeHost::set_tray_icon(std::string_view icon_name) {
  const Changes notify_after{*this};
  return result("set_tray_icon", icon_name);
}

HostResult FakeHost::emit_event(std::string_view event, std::string_view payload_json) {
  const Changes notify_after{*this};
  if (auto failure = enter("emit_event", event)) return tl::unexpected(*failure);
  std::lock_guard lock(mutex_);
  // Having no window marks an event sent to every page. calls records the event name here, but the
  // window label for emit_event_to.
  events_.push_back({std::nullopt, std::string(event), std::string(payload_json)});
  return {};
}

HostResult FakeHost::emit_event_to(std::string_view label, std::string_view event,
                                   std::string_view payload_json) {
  const Changes notify_after{*this};
  if (auto failure = enter("emit_event_to", label)) return tl::unexpected(*failure);
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(label), std::string(event), std::string(payload_json)});
  return {};
}

HostResult FakeHost::dispatch_dom_event(std::string_view label, tracker::DomEvent event) {
  const Changes notify_after{*this};
  // The event is recorded only when the window exists, under the mutex_ that with_window holds.
  return with_window("dispatch_dom_event", label,
                     [&](Window&) { dom_events_.push_back({std::string(label), event}); });
}

void FakeHost::quit(int code) {
  const Changes notify_after{*this};
  (void)enter("quit");
  std::lock_guard lock(mutex_);
  quit_code_ = code;
}

// This bypasses enter and Changes, so it is not in calls, counts as no off-thread call or created
// window, and wakes no wait_until. It replaces a window of the same label; the new one starts
// unfocused and unminimized.
void FakeHost::add_window(tracker::WindowOptions options) {
  std::lock_guard lock(mutex_);
  const std::string label = options.label;
  windows_[label] = Window{.options = std::move(options)};
  Window& w = windows_[label];
  w.visible = w.options.visible;
  w.position = w.options.position;
  w.size = w.options.size;
}

void FakeHost::set_minimized(std::string_view label, bool minimized) {
  std::lock_guard lock(mutex_);
  // The label must name an existing window.
  windows_.find(label)->second.minimized = minimized;
}

std::optional<FakeHost::Window> FakeHost::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  return found->second;
}

std::size_t FakeHost::windows_created(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto found = created_.find(label);
  return found == created_.end() ? 0 : found->second;
}

void FakeHost::set_primary_monitor(std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  primary_ = std::move(monitor);
}

void FakeHost::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

// The key is the name enter receives, such as "create_window". It applies from the next call on
// any thread.
void FakeHost::fail(const std::string& operation, std::string text) {
  std::lock_guard lock(mutex_);
  failures_[operation] = std::move(text);
}

void FakeHost::succeed(const std::string& operation) {
  std::lock_guard lock(mutex_);
  failures_.erase(operation);
}

std::vector<std::string> FakeHost::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<EmittedEvent> FakeHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<DispatchedDomEvent> FakeHost::dom_events() const {
  std::lock_guard lock(mutex_);
  return dom_events_;
}

std::optional<std::string> FakeHost::tray_status() const {
  std::lock_guard lock(mutex_);
  return tray_status_;
}

std::optional<std::string> FakeHost::tray_tooltip() const {
  std::lock_guard lock(mutex_);
  return tray_tooltip_;
}

std::size_t FakeHost::tray_status_changes() const {
  std::lock_guard lock(mutex_);
  return tray_status_changes_;
}

std::optional<int> FakeHost::quit_code() const {
  std::lock_guard lock(mutex_);
  return quit_code_;
}

std::size_t FakeHost::off_main_thread_calls() const {
  std::lock_guard lock(mutex_);
  return off_main_;
}

void FakeOpener::open(const std::string& target, platform::Opened done) {
  record("open " + target, std::move(done));
}

void FakeOpener::show_file(const std::filesystem::path& file, platform::Opened done) {
  record("show " + file.string(), std::move(done));
}

void FakeOpener::record(std::string request, platform::Opened done) {
  // It stays as constructed unless fail() has set a text.
  platform::OpenOutcome outcome;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    if (holding_) {
      held_.push_back(std::move(done));
      return;
    }
    if (failure_) outcome = tl::unexpected(*failure_);
  }
  // The callback runs outside the lock, so it may make another request; an empty callback is
  // skipped.
  if (done) done(std::move(outcome));
}

std::vector<std::string> FakeOpener::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeOpener::fail(std::string text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

void FakeOpener::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

// Every held callback gets the same outcome: the failure set at release time, or none. Callbacks
// run outside the lock, in request order.
void FakeOpener::release() {
  std::vector<platform::Opened> answers;
  platform::OpenOutcome outcome;
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
    answers.swap(held_);
    if (failure_) outcome = tl::unexpected(*failure_);
  }
  for (auto& done : answers) {
    if (done) done(outcome);
  }
}

}  // namespace quobe::test
