#include "quobe/tracker/tray.hpp"

#include <utility>

#include <fmt/format.h>

#include "quobe/json/utf8.hpp"
#include "quobe/telemetry/records.hpp"
#include "quobe/tracker/main_window.hpp"
#include "quobe/tracker/status_push.hpp"
#include "quobe/tracker/tray_panel.hpp"

namespace quobe::tracker {

namespace {

std::size_t char_count(std::string_view valid_utf8) {
  std::size_t count = 0;
  for (char c : valid_utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

std::string tray_status_text(const Status& s) {
  if (s.current_job) return "Tracking: " + telemetry::job_summary(*s.current_job);
  if (s.game_problem) return "Can't read the game. Open Quobe for details";
  if (s.linked && s.unreachable) {
    if (s.queued == 0) return "Can't reach Quobe right now";
    if (s.queued == 1) return "Can't reach Quobe, 1 job waiting";
    return fmt::format("Can't reach Quobe, {} jobs waiting", s.queued);
  }
  if (s.queued == 1) return "1 job waiting to send";
  if (s.queued > 1) return fmt::format("{} jobs waiting to send", s.queued);
  if (!s.linked) return "Not linked to an account";
  if (s.game) return fmt::format("{} is running, no job yet", telemetry::game_short_name(*s.game));
  return "Waiting for the game";
}

std::string tray_tooltip(std::string_view status_text) {
  std::string tooltip = json::to_valid_utf8("Quobe: " + std::string(status_text));
  if (char_count(tooltip) <= tray_tooltip_max_chars) return tooltip;
  return json::to_valid_utf8(tooltip, tray_tooltip_max_chars - 1) + "\xE2\x80\xA6";
}

std::string start_tray(App& app) {
  // On the main thread, where status pushes compare their text: a push whose Status is older than
  // this one has been dropped before, and a newer one compares against this text after.
  return app.host()
      .call_on_main([&] {
        const Status status = status_snapshot(app.tracker());
        app.tray.order.admit(status);
        std::string text = tray_status_text(status);
        app.tray.last_text.with([&](std::optional<std::string>& last) { last = text; });
        return text;
      })
      .value_or(std::string());
}

void refresh_tray(App& app, const Status& status) {
  const std::string text = tray_status_text(status);
  const bool shown = app.shell.shown.load();
  // Compared and shown in one step on the main thread, so that two pushes that overlap can never
  // leave the tray showing another text than the one kept as last shown.
  app.host().run_on_main([&] {
    if (!app.tray.order.admit(status)) return;
    Host& host = app.host();
    const bool changed = app.tray.last_text.with([&](std::optional<std::string>& last) {
      if (!last || *last == text) return false;
      last = text;
      return true;
    });
    if (changed) {
      (void)host.set_tray_status(text);
      (void)host.set_tray_tooltip(tray_tooltip(text));
    }
    if (shown || tray_panel_visible(app)) emit_status(host, status);
  });
}

void on_tray_icon_event(App& app, const TrayIconEvent& event) {
  if (!event.click || event.button != MouseButton::left || !event.button_up) return;
  spawn(app.executor(), show_tray_panel(app.shared_from_this(), event.position));
}

void on_tray_menu_event(App& app, std::string_view item_id) {
  if (item_id == "open") {
    show_main_window(app);
  } else if (item_id == "quit") {
    app.host().run_on_main([&] { app.host().quit(0); });
  }
}

}  // namespace quobe::tracker
