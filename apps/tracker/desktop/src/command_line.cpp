/*
 * Sorts the program's arguments into one launch (run, help, version or refused) and answers it.
 * Qt's own options and their values are skipped, as are the arguments that autostart and updates
 * add, and reading stops at the web engine's arguments. answer_command_line turns the launch into
 * output and an exit code, or into nothing when the program should go on to run.
 */
#include "quobe/desktop/command_line.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "quobe/config/config.hpp"
#include "quobe/tracker/feed_updater.hpp"

namespace quobe::desktop {

namespace {

// Qt's own options, as Qt 6 reads them off the command line (QGuiApplication, QApplication and the
// X11 platform): they are Qt's to take, followed by their value where they have one.
constexpr std::array qt_options_with_value = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-qwindowicon",
    "-qwindowtitle", "-geometry", "-title", "-icon", "-session", "-style", "-stylesheet", "-display",
    "-name", "-visual"};
// Qt's options that take no value, matched after a leading "--" is cut to "-".
constexpr std::array qt_flags = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-testability"};
// Given as "-style=fusion".
constexpr std::array qt_options_joined = {"-style=", "-stylesheet=", "-qmljsdebugger="};
// Everything after it goes to the web engine's Chromium.
constexpr std::string_view web_engine_arguments = "--webEngineArgs";

// True when the argument equals one of the names exactly; a string_view compares by content, not
// by pointer.
template <std::size_t N>
bool among(const std::array<const char*, N>& names, std::string_view argument) {
  return std::ranges::any_of(names, [&](const char* name) { return argument == name; });
}

}  // namespace

CommandLine read_command_line(std::span<const std::string> arguments) {
  CommandLine line;
  // Example: {"--display", "--help"} gives run, because "--help" is read as the display's value
  // and never checked.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == web_engine_arguments) break;
    // Qt reads "--platform" as "-platform".
    const std::string_view qt = argument.starts_with("--") ? argument.substr(1) : argument;
    if (among(qt_options_with_value, qt)) {
      ++i;  // its value, whatever it looks like
      continue;
    }
    if (argument == "--help" || argument == "-h") return {.launch = Launch::help};
    if (argument == "--version") return {.launch = Launch::version};
    // Once refused, the first unknown argument stays the one reported: {"foo", "bar"} refuses
    // "foo".
    if (line.launch == Launch::refused) continue;  // a later --help or --version still counts
    if (argument == "--autostart" || argument.starts_with(tracker::replacing_argument) ||
        argument.starts_with(tracker::update_failed_argument)) {
      continue;
    }
    if (among(qt_flags, qt) ||
        std::ranges::any_of(qt_options_joined, [&](const char* prefix) { return qt.starts_with(prefix); })) {
      continue;
    }
    line = {.launch = Launch::refused, .refused = std::string(argument)};
  }
  return line;
}

std::string usage_text(const std::string& program) {
  return fmt::format(
      "Usage: {0} [--autostart]\n"
      "\n"
      "Quobe follows your deliveries in Euro Truck Simulator 2 and American Truck Simulator from the\n"
      "system tray and sends each finished job to your Quobe account. Started while it runs, it shows\n"
      "the window of the copy that runs.\n"
      "\n"
      "  --autostart  start in the tray without opening the window, as at login\n"
      "  -h, --help   show this help and end\n"
      "  --version    show the version and end\n"
      "\n"
      "Qt's own options (such as -platform or -display) are passed to Qt.\n",
      program);
}

std::optional<int> answer_command_line(const std::string& program, std::span<const std::string> arguments,
                                       std::FILE* out, std::FILE* err) {
  const CommandLine line = read_command_line(arguments);
  // An empty path, or one that ends in a separator, has an empty file name.
  std::string name = std::filesystem::path(program).filename().string();
  if (name.empty()) name = "quobe";
  switch (line.launch) {
    case Launch::run:
      return std::nullopt;
    case Launch::help:
      std::fputs(usage_text(name).c_str(), out);
      return 0;
    case Launch::version: {
      const config::Identity& identity = config::identity();
      std::fputs(fmt::format("{} {}\n", identity.product_name, identity.version).c_str(), out);
      return 0;
    }
    case Launch::refused: {
      // "-x" is an unknown option and "foo" an unexpected argument; both end with exit code 2 and
      // the usage on err.
      const std::string what = line.refused.starts_with('-') ? "unknown option" : "unexpected argument";
      std::fputs(fmt::format("{}: {} '{}'\n\n{}", name, what, line.refused, usage_text(name)).c_str(), err);
      return 2;
    }
  }
  // Reached only for a launch value that no case names.
  return std::nullopt;
}

}  // namespace quobe::desktop
