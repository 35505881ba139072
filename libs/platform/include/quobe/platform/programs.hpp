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
// and its exit is collected in the background.
// An error ("couldn't start <program>: <why>") only when it could not be started.
struct StartOptions {
  bool quiet = false;  // its output and errors go to /dev/null
  // Called with the exit status (as waitpid gives it) on the thread that collected it.
  std::function<void(int status)> on_exit{};
};
tl::expected<void, std::string> start_program(const std::vector<std::string>& arguments,
                                              StartOptions options = {});

// The program file this process was started from, with every symbolic link resolved.
tl::expected<std::filesystem::path, std::string> running_program();

}  // namespace quobe::platform
