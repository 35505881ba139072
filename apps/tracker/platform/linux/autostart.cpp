/*
 * Finds the autostart folder, reads an entry there, and writes or removes one, including the Exec
 * value that starts the program. Reading scans the start of the file line by line and tracks
 * whether it is inside the [Desktop Entry] group. Writing builds the whole entry in memory, writes
 * it synced to a temporary file and renames that over the target. desktop_exec_value quotes each
 * argument first and applies the value escapes to the whole line afterwards, so the quoting's own
 * backslashes are escaped too.
 */
#include "quobe/platform/autostart.hpp"

#include <string>
#include <system_error>

#include "quobe/json/utf8.hpp"
#include "quobe/platform/files.hpp"

namespace quobe::platform {

namespace {

// An entry is a few hundred bytes; anything much larger is not one of ours and is read no further.
constexpr std::size_t entry_read_limit = 65536;

// A trailing carriage return is stripped as well, so an entry with CRLF line ends still matches
// "[Desktop Entry]" or "true".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Characters that make the desktop-entry rules ask for a quoted argument.
bool needs_quotes(std::string_view argument) {
  // An empty argument becomes "" so it still counts as an argument on the command line.
  if (argument.empty()) return true;
  return argument.find_first_of(" \t\n\r\"'\\><~|&;$*?#()`") != std::string_view::npos;
}

// One argument by the quoting rules: inside double quotes, `"`, `` ` ``, `$` and `\` take a
// backslash; "%" is doubled everywhere, or it would start a field code.
std::string exec_argument(std::string_view argument, bool quote) {
  std::string out;
  if (quote) out.push_back('"');
  for (char c : argument) {
    // With quoting on, a$b becomes "a\$b"; 50% becomes 50%% whether quoted or not.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  if (quote) out.push_back('"');
  return out;
}

// The escapes of every desktop-entry value, applied after the quoting: a line break cannot stand
// in a value, and a backslash would start an escape.
std::string escape_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string system_text(const std::error_code& error) { return error.message(); }

}  // namespace

tl::expected<std::filesystem::path, std::string> autostart_folder(const EnvLookup& env) {
  if (auto config_home = env_folder(env, "XDG_CONFIG_HOME")) return *config_home / "autostart";
  if (auto home = env_folder(env, "HOME")) return *home / ".config" / "autostart";
  return tl::unexpected(
      std::string("The home folder is unknown: neither XDG_CONFIG_HOME nor HOME names one."));
}

tl::expected<std::filesystem::path, std::string> current_program() {
  std::error_code error;
  // The program's path comes from the /proc/self/exe link; any error reading it is returned as the
  // system's text.
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return tl::unexpected(system_text(error));
  return path;
}

AutostartEntry read_autostart_entry(const std::filesystem::path& folder, std::string_view file_name) {
  // Only the first entry_read_limit bytes are read; a failed read gives an entry that is neither
  // registered nor disabled.
  auto text = read_file_start(folder / file_name, entry_read_limit);
  if (!text) return {};
  AutostartEntry entry;
  bool in_entry_group = false;
  bool seen_group = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = trim(rest.substr(0, end));
    // When no newline is left, the rest is the last line and rest empties, so a final line without
    // a newline is still read.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // The first group of a desktop entry is [Desktop Entry]; a file that starts otherwise is none.
      in_entry_group = line == "[Desktop Entry]";
      if (!seen_group && !in_entry_group) return {};
      seen_group = true;
      continue;
    }
    // A key line before any group header means the file is not a desktop entry.
    if (!seen_group) return {};
    const std::size_t equals = line.find('=');
    if (!in_entry_group || equals == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, equals));
    const std::string_view value = trim(line.substr(equals + 1));
    // Flags are only ever set, never cleared, so a later Hidden=false does not undo an earlier
    // Hidden=true.
    if (key == "Exec" && !value.empty()) entry.registered = true;
    if ((key == "Hidden" && value == "true") ||
        (key == "X-GNOME-Autostart-enabled" && value == "false")) {
      entry.disabled = true;
    }
  }
  // Disabled is reported only for a registered entry: a file with Hidden=true but no Exec reads as
  // all false.
  if (!entry.registered) return {};
  return entry;
}

tl::expected<std::string, std::string> desktop_exec_value(const std::filesystem::path& program,
                                                          std::span<const std::string_view> arguments) {
  const std::string path = program.string();
  if (!json::valid_utf8(path)) {
    return tl::unexpected("the program's path " + json::to_valid_utf8(path) + " is not valid UTF-8");
  }
  // The program is always quoted, even a plain path such as /usr/bin/quobe.
  std::string line = exec_argument(path, true);
  for (std::string_view argument : arguments) {
    if (!json::valid_utf8(argument)) return tl::unexpected(std::string("an argument is not valid UTF-8"));
    line += ' ';
    line += exec_argument(argument, needs_quotes(argument));
  }
  // The argument a\b is quoted as "a\\b" and then written as "a\\\\b" in the file.
  return escape_value(line);
}

tl::expected<void, std::string> write_autostart_entry(const std::filesystem::path& folder,
                                                      std::string_view file_name,
                                                      const AutostartCommand& command) {
  auto exec = desktop_exec_value(command.program, command.arguments);
  if (!exec) return tl::unexpected(exec.error());
  // Name and Icon take only the value escapes: they are not command text, so there is no quoting
  // and no % doubling.
  const std::string content = "[Desktop Entry]\nType=Application\nName=" +
                              escape_value(command.app_name) + "\nExec=" + *exec +
                              "\nIcon=" + escape_value(command.icon) + "\nTerminal=false\n";

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return tl::unexpected(system_text(error));
  const std::filesystem::path target = folder / file_name;
  // Not ending in ".desktop": a session that looks meanwhile never takes it for an entry.
  const std::filesystem::path temporary = folder / (std::string(file_name) + ".tmp");
  if (auto written = write_file_synced(temporary, content); !written) {
    return tl::unexpected(system_text(written.error()));
  }
  // A rename within one folder replaces the target in a single step, so a reader finds the old
  // entry or the new one.
  std::filesystem::rename(temporary, target, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return tl::unexpected(system_text(error));
  }
  (void)sync_folder(folder);
  return {};
}

tl::expected<void, std::string> remove_autostart_entry(const std::filesystem::path& folder,
                                                       std::string_view file_name) {
  std::error_code error;
  std::filesystem::remove(folder / file_name, error);
  // A missing file, or a folder path that is not a folder, means the entry is already absent.
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
    return tl::unexpected(system_text(error));
  }
  return {};
}

}  // namespace quobe::platform
