#pragma once
// Starting other programs, ending them, and knowing which program file this process runs.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace quobe::platform {

struct StartOptions;

// A handle on one process that stays with that process: what is sent through it never reaches
// another process that got the same id after this one ended. Closed when dropped.
class Process {
 public:
  // The process that has this id now. An error when none has (or it cannot be had).
  static tl::expected<Process, std::string> open(long id);

  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  long id() const { return id_; }
  // False once it has ended, also while nobody has collected its exit yet.
  bool running() const;
  // Asks it to end (SIGTERM), or ends it at once (SIGKILL). False when it had ended already.
  bool terminate() const;
  bool kill() const;

 private:
  friend tl::expected<Process, std::string> start_program(const std::vector<std::string>& arguments,
                                                          StartOptions options);
  Process(int fd, long id) : fd_(fd), id_(id) {}
  bool signal(int number) const;

  int fd_ = -1;
  long id_ = 0;
};

// How a program ended, as an exit status from waitpid: "ended with exit status 127", "was ended
// by signal 9".
std::string exit_text(int status);
// Whether that status is an exit with status 0 of the program's own (not a signal).
bool exited_with_success(int status);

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
// The result is a handle on the started program.
tl::expected<Process, std::string> start_program(const std::vector<std::string>& arguments,
                                                 StartOptions options = {});

// Runs the program file of this process anew in its place, with `arguments` as its whole argument
// vector (the first is the name it sees itself started by): the same process id, environment,
// working folder and blocked signals, and no descriptor but the standard streams. Returns only when
// that failed, with why.
std::string run_again(const std::vector<std::string>& arguments);

// The program file this process was started from, with every symbolic link resolved.
tl::expected<std::filesystem::path, std::string> running_program();

}  // namespace quobe::platform
