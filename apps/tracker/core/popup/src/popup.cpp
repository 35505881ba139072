#include "quobe/tracker/popup.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "quobe/tracker/server_records_json.hpp"
#include "quobe/tracker/store.hpp"

namespace quobe::tracker {

namespace {

constexpr double margin = 8;

// The popup never takes the focus: it must not pull the player out of the game.
WindowOptions popup_window(const Monitor& monitor) {
  WindowOptions options = card_window(std::string(popup_label), "popup.html",
                                      {popup_width, popup_start_height},
                                      popup_corner(monitor, popup_start_height));
  options.focus = false;
  options.focusable = false;
  return options;
}

std::optional<Monitor> primary(Host& host) {
  auto monitor = host.primary_monitor();
  if (!monitor) return std::nullopt;
  return *monitor;
}

// On the main thread, with no popup window open.
void open_popup(App& app) {
  Host& host = app.host();
  const std::optional<Monitor> monitor = primary(host);
  if (!monitor) return;
  if (auto created = host.create_window(popup_window(*monitor)); !created) {
    app.log().write(fmt::format("Couldn't show the job popup: {}", created.error()));
  }
}

void close_popup_window(App& app) {
  app.host().run_on_main([&] {
    Host& host = app.host();
    if (host.window_exists(popup_label)) (void)host.close_window(popup_label);
  });
}

}  // namespace

LogicalPoint popup_corner(const Monitor& monitor, double height) {
  const PhysicalRect& area = monitor.work_area;
  return {(area.x + area.width) / monitor.scale - popup_width - margin,
          (area.y + area.height) / monitor.scale - height - margin};
}

void show_popup(App& app, PopupNotice notice) {
  if (load_prefs(app.store.folder).quiet_jobs) return;
  app.popup.notice.with([&](std::optional<PopupNotice>& pending) { pending = std::move(notice); });
  app.host().run_on_main([&] {
    Host& host = app.host();
    if (host.window_exists(popup_label)) {
      (void)host.dispatch_dom_event(popup_label, DomEvent::notice);
      return;
    }
    // The page's close of the popup before may have come in between and dropped the notice: a
    // window now would have nothing to show.
    if (!app.popup.notice.with([](const std::optional<PopupNotice>& pending) { return pending.has_value(); })) return;
    open_popup(app);
  });
}

std::string popup_notice(App& app) {
  const auto pending = app.popup.notice.with([](const std::optional<PopupNotice>& p) { return p; });
  if (!pending) {
    // The page has nothing to draw: its window would stay on top, transparent, until the next job.
    // A notice kept meanwhile finds no window and opens a new one.
    close_popup_window(app);
  }
  return json::serialize(pending, json::Form::compact);
}

void popup_fit(App& app, double height) {
  app.host().run_on_main([&] {
    Host& host = app.host();
    if (!host.window_exists(popup_label)) return;
    const std::optional<Monitor> monitor = primary(host);
    if (!monitor) return;
    const double h = std::clamp(height, popup_min_height, popup_max_height);
    (void)host.resize_window(popup_label, {popup_width, h});
    (void)host.move_window(popup_label, popup_corner(*monitor, h));
  });
}

void popup_close(App& app) {
  app.popup.notice.with([](std::optional<PopupNotice>& pending) { pending.reset(); });
  close_popup_window(app);
}

}  // namespace quobe::tracker
