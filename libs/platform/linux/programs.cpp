#include "quobe/platform/programs.hpp"

#include <cerrno>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "posix.hpp"

extern char** environ;

namespace quobe::platform {

namespace {

using posix::error_text;

// Spawn attributes that give the child a clean signal state. Threads of the asynchronous runtime
// run with every signal blocked, and a spawned program keeps its parent's mask across exec: a
// program started from such a thread would ignore a plain kill or a Ctrl+C.
class CleanSignals {
 public:
  CleanSignals() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~CleanSignals() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  CleanSignals(const CleanSignals&) = delete;
  CleanSignals& operator=(const CleanSignals&) = delete;

  // 0, or the error number of the step that failed.
  int setup() {
    if (!ok_) return ENOMEM;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);  // their handling cannot be changed anyway
    sigdelset(&all, SIGSTOP);
    if (int rc = posix_spawnattr_setsigmask(&attr_, &none); rc != 0) return rc;
    if (int rc = posix_spawnattr_setsigdefault(&attr_, &all); rc != 0) return rc;
    return posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

}  // namespace

tl::expected<void, std::string> start_program(const std::vector<std::string>& arguments,
                                              StartOptions options) {
  if (arguments.empty() || arguments.front().empty()) {
    return tl::unexpected(std::string("couldn't start a program: no program was named"));
  }
  const std::string& program = arguments.front();
  CleanSignals attributes;
  if (int rc = attributes.setup(); rc != 0) {
    return tl::unexpected("couldn't prepare to start " + program + ": " + error_text(rc));
  }
  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
    return tl::unexpected("couldn't prepare to start " + program + ": " + error_text(rc));
  }
  if (options.quiet) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Nothing of this process but the standard streams: a descriptor that a library opened without
  // close-on-exec (a listening socket, a lock) must not live on in the program, least of all in
  // the tracker's next version.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1); rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return tl::unexpected("couldn't prepare to start " + program + ": " + error_text(rc));
  }
  // posix_spawn wants writable strings; the copies live until it returns.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  argv.reserve(copies.size() + 1);
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, attributes.get(), argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return tl::unexpected("couldn't start " + program + ": " + error_text(rc));

  // Nobody waits for the program, but its exit must still be collected, or it would stay behind
  // as a zombie process until the tracker ends.
  try {
    std::thread([pid, then = std::move(options.on_exit)] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return;
      }
      if (then) then(status);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the program runs all the same, and only its exit status lingers.
  }
  return {};
}

tl::expected<std::filesystem::path, std::string> running_program() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return tl::unexpected("couldn't find the running program: " + error.message());
  return path;
}

}  // namespace quobe::platform
