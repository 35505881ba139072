/*
 * Builds the settings answer that the pages receive and carries out the three switches that change
 * it. read_settings combines the prefs loaded from the data folder with the state of the login
 * autostart entry. settings_response adds whether a tray is available and serializes the result
 * compactly. Every setter ends in settings_response, so a successful switch answers with the
 * settings as read back from disk, not with what was asked for. The login switch edits the
 * autostart entry file directly, while the two preference switches go through update_prefs.
 */
#include "quobe/tracker/settings.hpp"

#include <array>
#include <functional>
#include <string_view>

#include <fmt/format.h>

#include "quobe/config/config.hpp"
#include "quobe/platform/autostart.hpp"
#include "quobe/tracker/store.hpp"

namespace quobe::tracker {

namespace {

// The single argument that the autostart entry launches the program with.
constexpr std::array<std::string_view, 1> autostart_arguments{"--autostart"};

// app.quobe.tracker.desktop
std::string entry_file_name() { return std::string(config::identity().identifier) + ".desktop"; }

// Every start-at-login failure shares this prefix; for example, why = "x" gives "Couldn't change
// what starts when you log in: x".
CommandResult start_at_login_failure(std::string_view why) {
  return command_failure(fmt::format("Couldn't change what starts when you log in: {}", why));
}

// One key of prefs.json, changed through the store's one lock, so that switches flipped at the
// same time on different threads never undo each other.
CommandResult switch_pref(App& app, const std::function<void(Prefs&)>& change) {
  auto saved = update_prefs(app.store.folder, change);
  // On a failed save nothing is read back; the page gets only the save error's message.
  if (!saved) return command_failure(fmt::format("Couldn't save the setting: {}", saved.error().message()));
  return settings_response(app);
}

}  // namespace

// Fields are written in this order, so the compact text is stable for any caller that compares it
// whole.
void write_json(json::Writer& w, const Settings& settings) {
  auto o = w.object();
  o.field("start_at_login_supported", settings.start_at_login_supported);
  o.field("start_at_login", settings.start_at_login);
  o.field("job_notifications", settings.job_notifications);
  o.field("discord_status", settings.discord_status);
  o.field("testing_copy", settings.testing_copy);
  o.field("tray_available", settings.tray_available);
}

std::string serialize_settings(const Settings& settings) {
  return json::serialize(settings, json::Form::compact);
}

// start_at_login keeps its default when env yields no autostart folder. testing_copy keeps its
// default unless prefs mark a tester.
Settings read_settings(const std::filesystem::path& data_folder, const platform::EnvLookup& env) {
  const Prefs prefs = load_prefs(data_folder);
  Settings settings;
  if (auto folder = platform::autostart_folder(env)) {
    const platform::AutostartEntry entry = platform::read_autostart_entry(*folder, entry_file_name());
    // An entry that exists but is marked disabled counts as off.
    settings.start_at_login = entry.registered && !entry.disabled;
  }
  // Prefs store the quiet flags, so each switch the page sees is their inverse.
  settings.job_notifications = !prefs.quiet_jobs;
  settings.discord_status = !prefs.quiet_discord;
  // A tester who never chose gets the copies.
  if (prefs.tester) settings.testing_copy = prefs.testing_copy.value_or(true);
  return settings;
}

CommandResult settings_response(App& app) {
  Settings settings = read_settings(app.store.folder, app.env());
  // The tray flag comes from the running App rather than from disk, which is why read_settings
  // leaves it at its default.
  settings.tray_available = app.tray.available;
  return serialize_settings(settings);
}

CommandResult get_settings(App& app) { return settings_response(app); }

CommandResult set_start_at_login(App& app, bool enabled) {
  auto folder = platform::autostart_folder(app.env());
  if (enabled) {
    // A missing folder fails before the program path is even looked up.
    if (!folder) return start_at_login_failure(folder.error());
    auto program = app.program();
    if (!program) return start_at_login_failure(program.error());
    const auto& identity = config::identity();
    auto written = platform::write_autostart_entry(
        *folder, entry_file_name(),
        {.app_name = identity.product_name, .icon = identity.identifier, .program = *program,
         .arguments = autostart_arguments});
    if (!written) return start_at_login_failure(written.error());
  } else if (folder) {
    // Without a known folder there is no entry to remove.
    if (auto removed = platform::remove_autostart_entry(*folder, entry_file_name()); !removed) {
      return start_at_login_failure(removed.error());
    }
  }
  // The answer is read back after the write or removal, so the page sees the entry as it now
  // stands.
  return settings_response(app);
}

CommandResult set_job_notifications(App& app, bool enabled) {
  // The lambda captures enabled by value and changes only quiet_jobs inside update_prefs, leaving
  // every other key as loaded.
  return switch_pref(app, [enabled](Prefs& prefs) { prefs.quiet_jobs = !enabled; });
}

CommandResult set_discord_status(App& app, bool enabled) {
  return switch_pref(app, [enabled](Prefs& prefs) { prefs.quiet_discord = !enabled; });
}

}  // namespace quobe::tracker
