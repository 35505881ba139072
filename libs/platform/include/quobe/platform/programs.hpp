#pragma once
// Starting other programs, and knowing which program file this process runs.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace quobe::platform {

// Starts the program `arguments[0]` (a path, or a name looked up in PATH) with `arguments` as its
// whole argument vector, never through a shell, and returns without waiting for it. The program
// inherits this process's environment and standard streams but no other descriptor, starts with
// no signal blocked and every signal handled by default, whatever the calling thread had set up,
// and its exit is collected in the background (no zombie is left behind). An error ("couldn't
// start <program>: <why>") only when it could not be started; on_exit is then never called.
struct StartOptions {
  // Where the program's output and errors go.
  enum class Output {
    inherit,    // this process's
    discard,    // /dev/null
    last_line,  // read here: the last line it wrote goes to on_exit, the rest is dropped
  };
  Output output = Output::inherit;
  // Called once it has ended, on the thread that collected its exit, with its exit status (as
  // waitpid gives it) and, with Output::last_line, the last line it wrote ("" otherwise). Programs
  // it started in the background and that still hold its output do not delay the call.
  std::function<void(int status, std::string last_line)> on_exit{};
};
tl::expected<void, std::string> start_program(const std::vector<std::string>& arguments,
                                              StartOptions options = {});

// The program file this process was started from, with every symbolic link resolved.
tl::expected<std::filesystem::path, std::string> running_program();

}  // namespace quobe::platform
