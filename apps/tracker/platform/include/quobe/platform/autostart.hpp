#pragma once
// Starting a program when the player logs in: a desktop entry in the session's autostart folder,
// as the XDG autostart rules describe it. The desktop's own startup-apps settings switch such an
// entry off by marking it (Hidden=true, or X-GNOME-Autostart-enabled=false) rather than removing
// it.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "quobe/platform/folders.hpp"

namespace quobe::platform {

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that is not set, empty or not an
// absolute path. An error when neither it nor an absolute HOME is known.
tl::expected<std::filesystem::path, std::string> autostart_folder(const EnvLookup& env);

// The running program's own file, as the system knows it.
tl::expected<std::filesystem::path, std::string> current_program();

struct AutostartEntry {
  bool registered = false;  // a readable desktop entry with a command to start
  bool disabled = false;    // switched off by the desktop's startup-apps settings
  friend bool operator==(const AutostartEntry&, const AutostartEntry&) = default;
};

// What <folder>/<file_name> holds. Missing, unreadable, or not a desktop entry with an Exec key:
// not registered. Disabled when its [Desktop Entry] group says Hidden=true or
// X-GNOME-Autostart-enabled=false. The command itself is not looked at.
AutostartEntry read_autostart_entry(const std::filesystem::path& folder, std::string_view file_name);

struct AutostartCommand {
  std::string_view app_name;            // Name=
  std::string_view icon;                // Icon=, a name from the icon theme
  std::filesystem::path program;        // started with...
  std::span<const std::string_view> arguments;  // ...these arguments
};

// Writes the entry whole, creating the folder when it is missing, through a temporary file that
// is then renamed over it, so that a session never finds half an entry. An entry there before,
// switched off or not, is replaced: the new one is on. The error is the system's text.
tl::expected<void, std::string> write_autostart_entry(const std::filesystem::path& folder,
                                                      std::string_view file_name,
                                                      const AutostartCommand& command);

// Removes the entry; one that is not there is no error.
tl::expected<void, std::string> remove_autostart_entry(const std::filesystem::path& folder,
                                                       std::string_view file_name);

// The value of an Exec key as it is written in the file: the program (always quoted) and the
// arguments (quoted when they hold a reserved character) by the desktop-entry quoting rules, "%"
// doubled, then the escapes every desktop-entry value has (a backslash doubled, line breaks and
// tabs as \n, \r, \t). An error when a text is not valid UTF-8, which an entry cannot hold.
tl::expected<std::string, std::string> desktop_exec_value(const std::filesystem::path& program,
                                                          std::span<const std::string_view> arguments);

}  // namespace quobe::platform
