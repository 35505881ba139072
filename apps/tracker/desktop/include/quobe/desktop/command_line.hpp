#pragma once
// What a launch asks of the program, read from its arguments before anything else happens: a
// terminal's `quobe --help` or `quobe --version` is answered and ends, and an argument the program
// does not take is refused, before the single-instance guard, the data folder or the display is
// touched. Everything else starts (or hands over to) the tracker as before.
//
//   if (auto code = answer_command_line(arguments, stdout, stderr)) return *code;
//
// The program takes "--autostart" (the start at login), the update's "--replacing=<pid>", Qt's own
// options (-platform, -display, -style ... with their values; Qt reads "--x" as "-x") and, after
// "--webEngineArgs", anything for the web engine.

#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace quobe::desktop {

enum class Launch {
  run,      // the tracker, or the hand-over to the running copy
  help,     // print the usage, end with 0
  version,  // print the version, end with 0
  refused,  // an argument it does not take: the usage on the error stream, end with 2
};

struct CommandLine {
  Launch launch = Launch::run;
  std::string refused;  // the argument that was refused
};

// The arguments without the program itself.
CommandLine read_command_line(std::span<const std::string> arguments);

// The usage text, for `program` (the name it was started as).
std::string usage_text(const std::string& program);

// Answers --help, --version and a refused argument on `out` and `err`: the exit code then; nothing
// when the tracker is to run. `program` is argv[0].
std::optional<int> answer_command_line(const std::string& program, std::span<const std::string> arguments,
                                       std::FILE* out, std::FILE* err);

}  // namespace quobe::desktop
