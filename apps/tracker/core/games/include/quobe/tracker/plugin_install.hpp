#pragma once
// Copying the shipped plug-in into a game's plug-in folder, and removing the known old plug-in
// from it. Both are blocking file work for the runtime's blocking pool; each ends with a fresh
// games report or a PluginError.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

#include "quobe/json/json.hpp"
#include "quobe/tracker/games.hpp"

namespace quobe::tracker {

enum class PluginErrorKind {
  game_not_found,
  in_use,
  no_permission,
  bad_bundle,
  not_the_old_plugin,
  failed,
};
constexpr std::array<json::EnumText<PluginErrorKind>, 6> json_enum_texts(PluginErrorKind) {
  return {{{PluginErrorKind::game_not_found, "game_not_found"},
           {PluginErrorKind::in_use, "in_use"},
           {PluginErrorKind::no_permission, "no_permission"},
           {PluginErrorKind::bad_bundle, "bad_bundle"},
           {PluginErrorKind::not_the_old_plugin, "not_the_old_plugin"},
           {PluginErrorKind::failed, "failed"}}};
}

// The failure of installing or removing: its kind and its message, written out for the player.
struct PluginError {
  PluginErrorKind kind = PluginErrorKind::failed;
  std::string message;

  // "Euro Truck Simulator 2 was not found on this PC."
  static PluginError game_not_found(Game game);
  // "quobe-telemetry.so in <folder> is in use. Close Euro Truck Simulator 2 and try again."
  static PluginError in_use(std::string_view file, const std::filesystem::path& folder, Game game);
  // "Linux did not let Quobe change <folder>, which belongs to <owner>. Make it writable for your
  // user (for example with chown or chmod) and try again." (without the owner when it is unknown)
  static PluginError no_permission(const std::filesystem::path& folder,
                                   const std::optional<std::string>& owner);
  // "Quobe's own copy of the plugin is missing or damaged. Install Quobe again."
  static PluginError bad_bundle();
  // "The scs-telemetry.so in <folder> is not the one Quobe installed, so Quobe left it alone."
  static PluginError not_the_old_plugin(const std::filesystem::path& folder);
  // "Couldn't <action> <place>: <error>"
  static PluginError failed(std::string_view action, std::string_view place, std::string_view error);

  // The text form, which the log lines use: the message.
  const std::string& text() const { return message; }

  friend bool operator==(const PluginError&, const PluginError&) = default;
};

// {"kind","message"}: what the page receives when the command is rejected.
void write_json(json::Writer& w, const PluginError& error);
std::string serialize_plugin_error(const PluginError& error);

// The file work of one command: the action its failures name, and the file in the plug-in folder.
struct PluginFileOperation {
  std::string_view action;
  std::string_view file;
};
inline constexpr PluginFileOperation install_operation{"install the plugin in", plugin_file_name};
inline constexpr PluginFileOperation remove_operation{"remove the old plugin from",
                                                      old_plugin_file_name};

// The error of a failed file step: in_use when the file is busy, no_permission when the system
// refused access (with the owner of the plug-in folder, or of the nearest folder above it that
// exists), otherwise failed with the operation's action, the plug-in folder and the error's
// own text (a system error as its message and "(os error N)"; a refused file says why it was left
// alone).
PluginError plugin_io_error(const PluginFileOperation& operation,
                            const std::filesystem::path& plugins_folder, Game game,
                            const std::error_code& error);

// The game's folder, looked up afresh through Steam, or game_not_found.
tl::expected<std::filesystem::path, PluginError> game_folder(const GamesEnvironment& env, Game game);

// Whether a running game process has `file` mapped (the game loads its plug-ins so): a new file in
// its place would not be used until the game restarts, and an old one cannot be taken away from it.
// A process list or a process that cannot be looked at counts as not holding it.
bool held_by_running_game(const std::filesystem::path& file, Game game,
                          const std::filesystem::path& proc_root);

// Installs the plug-in file `shipped` into the game's plug-in folder: the game is looked up first
// (game_not_found), then the shipped file must read and match env.own_digest (bad_bundle); the
// folder is created when missing, a target that a running game has mapped is left alone (in_use),
// and so is one that is no regular file; the new file replaces the target at once and whole, and
// must read back as ours. The result is a fresh report.
tl::expected<GamesReport, PluginError> install_plugin_files(const GamesEnvironment& env,
                                                            const std::filesystem::path& shipped,
                                                            Game game);

// Removes scs-telemetry.so from the game's plug-in folder when it is the known old build
// (env.old_digest) and no running game has it mapped; a missing file is nothing to do. The result
// is a fresh report.
tl::expected<GamesReport, PluginError> remove_old_plugin_files(const GamesEnvironment& env,
                                                               Game game);

}  // namespace quobe::tracker
