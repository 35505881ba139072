#include "quobe/tracker/main_window.hpp"

#include <algorithm>

#include "quobe/tracker/status_push.hpp"

namespace quobe::tracker {

namespace {

constexpr std::string_view tray_notice_event = "tray-notice";

// The notice counts as answered for the rest of the run; prefs.json keeps it for the next runs.
// A failed save is dropped: the notice then comes back only after a restart.
void mark_notice_answered(App& app) {
  if (app.shell.notice_seen.exchange(true)) return;
  (void)update_prefs(app.store.folder, [](Prefs& prefs) { prefs.tray_notice_seen = true; });
}

// Out of the player's way: into the tray, or minimised where there is none.
void put_away(App& app) {
  if (app.tray.available) {
    hide_main_window(app);
  } else {
    minimize_main_window(app);
  }
}

void answer_and_hide(App& app) {
  app.shell.notice_pending = false;
  mark_notice_answered(app);
  put_away(app);
}

// Runs `act` on the main thread when the window "main" exists; whether it did.
template <class Act>
bool with_main_window(App& app, Act act) {
  return app.host()
      .call_on_main([&] {
        Host& host = app.host();
        if (!host.window_exists(main_window_label)) return false;
        act(host);
        return true;
      })
      .value_or(false);
}

bool main_window_minimized(App& app) {
  return app.host()
      .call_on_main([&] { return app.host().window_minimized(main_window_label).value_or(false); })
      .value_or(false);
}

}  // namespace

void show_main_window(App& app) {
  const bool found = with_main_window(app, [](Host& host) {
    (void)host.unminimize_window(main_window_label);
    (void)host.show_window(main_window_label);
    (void)host.focus_window(main_window_label);
  });
  if (!found) return;
  app.shell.shown = true;
  spawn(app.executor(), push_status(app.shared_from_this()));
}

void hide_main_window(App& app) {
  app.host().run_on_main([&] {
    Host& host = app.host();
    if (host.window_exists(main_window_label)) (void)host.hide_window(main_window_label);
  });
  app.shell.shown = false;
}

void minimize_main_window(App& app) {
  if (with_main_window(app, [](Host& host) { (void)host.minimize_window(main_window_label); })) {
    app.shell.shown = true;
  }
}

void on_tray_availability(App& app, bool available) {
  if (app.tray.available.exchange(available) == available) return;
  if (available) {
    app.log().write("System tray found: Quobe's icon is in it now");
    if (main_window_minimized(app)) hide_main_window(app);
  } else {
    app.log().write("No system tray on this desktop: the main window is minimised instead of hidden");
    if (!app.shell.shown) minimize_main_window(app);
  }
}

bool on_window_event(App& app, std::string_view label, WindowEvent event) {
  if (label != main_window_label || event != WindowEvent::close_requested) return false;
  if (!app.tray.available) {
    // Nothing to close to, and nothing to explain.
    minimize_main_window(app);
  } else if (app.shell.notice_seen) {
    hide_main_window(app);
  } else if (app.shell.notice_pending.exchange(true)) {
    answer_and_hide(app);  // closed again while the notice is open
  } else {
    const bool sent = app.host()
                          .call_on_main([&] {
                            return app.host()
                                .emit_event_to(main_window_label, tray_notice_event, "null")
                                .has_value();
                          })
                          .value_or(false);
    // A notice that cannot be shown counts as answered: the window must still go to the tray.
    if (!sent) answer_and_hide(app);
  }
  return true;
}

void hide_to_tray(App& app) { answer_and_hide(app); }

void keep_open(App& app) { app.shell.notice_pending = false; }

void on_second_instance(App& app, std::span<const std::string> arguments) {
  if (std::ranges::find(arguments, "--autostart") != arguments.end()) return;
  show_main_window(app);
}

}  // namespace quobe::tracker
