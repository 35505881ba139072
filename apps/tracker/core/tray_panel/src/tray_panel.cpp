/*
 * Places, opens, hides and sizes the tray panel window, with every host call made inside
 * run_on_main. toggle_tray_panel handles clicks: it hides a visible panel, otherwise checks the
 * reopen guard against the time hide_tray_panel last noted, stores the click as the anchor and
 * creates or re-shows the window. place_tray_panel turns the stored anchor into a logical top-left
 * corner. Both the toggle and tray_panel_fit call it, so a resize keeps the panel against the same
 * edge. The anchor and the hide time live in app.tray_panel and are reached through with.
 */
#include "quobe/tracker/tray_panel.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace quobe::tracker {

namespace {

// Gap in logical pixels between the panel and the work area's edges; also the fallback corner when
// there is no monitor.
constexpr double margin = 8;

// A new panel always starts at the default height, and the page then sizes it through
// tray_panel_fit.
WindowOptions tray_panel_window(LogicalPoint position) {
  return card_window(std::string(tray_panel_label), "tray.html",
                     {tray_panel_width, tray_panel_default_height}, position);
}

// The monitor of the click, else the primary one.
std::optional<Monitor> panel_monitor(Host& host, const std::optional<PhysicalPoint>& anchor) {
  // A failed or empty monitor_at lookup falls through to the primary monitor, and a failed or
  // empty primary query gives no monitor.
  if (anchor) {
    if (auto at = host.monitor_at(*anchor); at && *at) return **at;
  }
  if (auto primary = host.primary_monitor(); primary && *primary) return **primary;
  return std::nullopt;
}

bool within_reopen_guard(App& app) {
  const auto hidden_at = app.tray_panel.hidden_at.with([](auto& at) { return at; });
  if (!hidden_at) return false;
  const MonoTime now = app.clock().now();
  // A hide that lies ahead of the clock counts as just now.
  const Duration passed = now > *hidden_at ? now - *hidden_at : Duration::zero();
  // The test is strictly less, so a click exactly 350 ms after the hide goes through.
  return passed < tray_panel_reopen_guard;
}

}  // namespace

LogicalPoint place_tray_panel(App& app, double height) {
  const auto anchor = app.tray_panel.anchor.with([](auto& a) { return a; });
  const std::optional<Monitor> monitor = panel_monitor(app.host(), anchor);
  if (!monitor) return {margin, margin};
  const double s = monitor->scale;
  const PhysicalRect& area = monitor->work_area;
  // The work-area edges are divided by the chosen monitor's scale, and so is the anchor, so an
  // anchor off every monitor is converted with the primary's scale.
  const double left = area.x / s;
  const double top = area.y / s;
  const double right = (area.x + area.width) / s;
  const double bottom = (area.y + area.height) / s;
  // Without an anchor, the work area's bottom-right corner stands in for the click.
  const double ax = anchor ? anchor->x / s : right;
  const double ay = anchor ? anchor->y / s : bottom;
  // Example, bottom bar and a click at x 1900: min(1900 - 176, 1920 - 352 - 8 = 1560) gives 1560.
  // The max with left + 8 is applied last, so a work area that is too narrow still shows the left
  // edge.
  const double x = std::max(std::min(ax - tray_panel_width / 2, right - tray_panel_width - margin),
                            left + margin);
  // The comparison is strict, so a click exactly at the middle counts as the top half.
  const double y = ay > top + (bottom - top) / 2 ? bottom - height - margin : top + margin;
  return {x, y};
}

bool tray_panel_visible(App& app) {
  Host& host = app.host();
  return host.window_exists(tray_panel_label) && host.window_visible(tray_panel_label).value_or(false);
}

void toggle_tray_panel(App& app, PhysicalPoint click) {
  app.host().run_on_main([&] {
    Host& host = app.host();
    const bool exists = host.window_exists(tray_panel_label);
    // Visibility is checked before the guard, so a visible panel is always hidden, however soon
    // after the last hide.
    if (exists && host.window_visible(tray_panel_label).value_or(false)) {
      hide_tray_panel(app);
      return;
    }
    if (within_reopen_guard(app)) return;
    // The anchor is stored only once the guard passes and before any creation, so a failed
    // creation still keeps it.
    app.tray_panel.anchor.with([&](auto& anchor) { anchor = click; });

    if (!exists) {
      const LogicalPoint at = place_tray_panel(app, tray_panel_default_height);
      // A failed creation leaves no window, so the next click tries again; a newly created page
      // gets no shown event.
      if (auto created = host.create_window(tray_panel_window(at)); !created) {
        app.log().write(fmt::format("Couldn't open the tray panel: {}", created.error()));
      }
      return;
    }
    // An unreadable size falls back to the default height for placement.
    const double height =
        host.window_size(tray_panel_label).map([](LogicalSize size) { return size.height; })
            .value_or(tray_panel_default_height);
    (void)host.move_window(tray_panel_label, place_tray_panel(app, height));
    (void)host.show_window(tray_panel_label);
    (void)host.focus_window(tray_panel_label);
    (void)host.dispatch_dom_event(tray_panel_label, DomEvent::shown);
  });
}

asio::awaitable<void> show_tray_panel(std::shared_ptr<App> app, PhysicalPoint click) {
  // The shared_ptr keeps the App alive while the task runs.
  toggle_tray_panel(*app, click);
  co_return;
}

void hide_tray_panel(App& app) {
  app.host().run_on_main([&] {
    Host& host = app.host();
    if (host.window_exists(tray_panel_label)) (void)host.hide_window(tray_panel_label);
  });
  // The time is noted even when no window exists, so a hide before the first open also guards the
  // next click.
  const MonoTime now = app.clock().now();
  app.tray_panel.hidden_at.with([&](auto& at) { at = now; });
}

void tray_panel_fit(App& app, double height) {
  app.host().run_on_main([&] {
    Host& host = app.host();
    if (!host.window_exists(tray_panel_label)) return;
    // The height is clamped before placing, so the bottom-edge y uses the height the window really
    // gets.
    const double h = std::clamp(height, tray_panel_min_height, tray_panel_max_height);
    const LogicalPoint at = place_tray_panel(app, h);
    (void)host.resize_window(tray_panel_label, {tray_panel_width, h});
    (void)host.move_window(tray_panel_label, at);
  });
}

}  // namespace quobe::tracker
