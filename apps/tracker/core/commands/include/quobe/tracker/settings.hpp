#pragma once
// The settings the Settings page reads and switches: start at login (an XDG autostart entry),
// job notifications and the Discord status (prefs.json), and, for testers, the copies to the
// testing site. Every switch answers with the settings read afresh, so the page always shows what
// is actually stored.

#include <filesystem>
#include <optional>
#include <string>

#include "quobe/json/json.hpp"
#include "quobe/platform/folders.hpp"
#include "quobe/tracker/app.hpp"
#include "quobe/tracker/commands.hpp"

namespace quobe::tracker {

struct Settings {
  bool start_at_login_supported = true;
  bool start_at_login = false;  // the entry is there and the desktop has not switched it off
  bool job_notifications = true;
  bool discord_status = true;
  std::optional<bool> testing_copy{};  // testers only
  bool tray_available = true;  // the desktop shows the tray icon; without it the window stands in
  friend bool operator==(const Settings&, const Settings&) = default;
};

// start_at_login_supported, start_at_login, job_notifications, discord_status, testing_copy,
// tray_available.
void write_json(json::Writer& w, const Settings& settings);
std::string serialize_settings(const Settings& settings);

// From prefs.json in the data folder and the autostart entry in the folder `env` names. Never
// fails: what cannot be read counts as not set.
Settings read_settings(const std::filesystem::path& data_folder, const platform::EnvLookup& env);

// The answer of every settings command: the settings read afresh, and whether the desktop has a
// tray (Tray::available), as JSON.
CommandResult settings_response(App& app);

// The commands. Each changes one thing and answers settings_response.
CommandResult get_settings(App& app);
// On: writes the autostart entry that starts the running program with "--autostart" (replacing
// one the desktop had switched off). Off: removes it. "Couldn't change what starts when you log in:
// {}".
CommandResult set_start_at_login(App& app, bool enabled);
// quiet_jobs, quiet_discord: "Couldn't save the setting: {}".
CommandResult set_job_notifications(App& app, bool enabled);
CommandResult set_discord_status(App& app, bool enabled);

}  // namespace quobe::tracker
