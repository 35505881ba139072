#include "quobe/platform/open.hpp"

#include <cerrno>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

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
// browser started from such a thread would ignore a plain kill or a Ctrl+C.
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

// Collects the exit of a program nobody waits for, so it does not stay behind as a zombie
// process until the tracker ends, and hands its exit status to `then` (on that waiting thread).
void reap(pid_t pid, std::function<void(int status)> then = {}) {
  try {
    std::thread([pid, then = std::move(then)] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return;
      }
      if (then) then(status);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the program runs all the same, and only its exit status lingers.
  }
}

// Starts argv[0] (looked up in PATH) with a clean signal state; with `quiet`, its output goes to
// /dev/null.
tl::expected<pid_t, std::string> start_program(std::vector<std::string> args, bool quiet) {
  const std::string& program = args.front();
  CleanSignals attributes;
  if (int rc = attributes.setup(); rc != 0) {
    return tl::unexpected("couldn't prepare to start " + program + ": " + error_text(rc));
  }
  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
    return tl::unexpected("couldn't prepare to start " + program + ": " + error_text(rc));
  }
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // posix_spawn wants writable strings; `args` lives until it returns.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, attributes.get(), argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return tl::unexpected("couldn't start " + program + ": " + error_text(rc));
  return pid;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

tl::expected<void, std::string> open_with_default_handler(const std::string& target,
                                                          const std::string& program) {
  auto started = start_program({program, target}, false);
  if (!started) return tl::unexpected(started.error());
  reap(*started);
  return {};
}

std::string file_address(const std::filesystem::path& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char c : path.string()) {
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte) || c == '/') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0xF]);
    }
  }
  return out;
}

tl::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file,
                                                     const FileManagerPrograms& programs) {
  const std::string folder = file.parent_path().string();
  auto started = start_program({programs.bus, "--session", "--print-reply", "--reply-timeout=5000",
                                "--type=method_call", "--dest=org.freedesktop.FileManager1",
                                "/org/freedesktop/FileManager1",
                                "org.freedesktop.FileManager1.ShowItems",
                                "array:string:" + file_address(file), "string:"},
                               true);
  if (!started) return open_with_default_handler(folder, programs.opener);
  // No session bus, or no file manager that speaks the call: the folder, as where there is none.
  reap(*started, [folder, opener = programs.opener](int status) {
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) (void)open_with_default_handler(folder, opener);
  });
  return {};
}

}  // namespace quobe::platform
