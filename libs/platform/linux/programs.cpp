#include "quobe/platform/programs.hpp"

#include <cerrno>
#include <cstdio>
#include <future>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "posix.hpp"

extern char** environ;

namespace quobe::platform {

namespace {

using posix::error_text;
using posix::Fd;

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

// The last line of a program's output: only the latest few kilobytes are kept.
class LastLine {
 public:
  void add(std::string_view chunk) {
    text_.append(chunk);
    if (text_.size() > 2 * kept) text_.erase(0, text_.size() - kept);
  }
  std::string get() const {
    const auto end = text_.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) return {};
    const auto newline = text_.rfind('\n', end);
    const auto start = newline == std::string::npos ? 0 : newline + 1;
    return text_.substr(start, end + 1 - start);
  }

 private:
  static constexpr std::size_t kept = 4096;
  std::string text_;
};

// Reads what is there to read: false at the pipe's end (or a failure), true when it would wait.
bool read_available(int fd, LastLine* last) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      if (last != nullptr) last->add(std::string_view(buffer, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

// An argument vector for posix_spawn or exec, which want writable strings: pointers into `copies`,
// which must outlive it, ended by a null pointer.
std::vector<char*> argument_vector(std::vector<std::string>& copies) {
  std::vector<char*> argv;
  argv.reserve(copies.size() + 1);
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) break;
  }
  return status;
}

// Waits for the program's exit, reading its output meanwhile when it has a pipe (`output`), and
// reports. A program may leave others running that hold its output (xdg-open starts the browser
// with it); they must neither hold up the report nor meet a closed pipe, so the pipe is read to
// its end after the report.
void collect(pid_t pid, const Fd& output,
             const std::function<void(int status, std::string last_line)>& then) {
  if (output.get() < 0) {
    const int status = wait_for(pid);
    if (then) then(status, {});
    return;
  }
  LastLine last;
  fcntl(output.get(), F_SETFL, fcntl(output.get(), F_GETFL) | O_NONBLOCK);
  const Fd exit_fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  bool open = true;
  if (exit_fd.get() >= 0) {
    for (;;) {
      pollfd watched[2] = {{exit_fd.get(), POLLIN, 0}, {output.get(), POLLIN, 0}};
      if (poll(watched, open ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (open && watched[1].revents != 0) open = read_available(output.get(), &last);
      if (watched[0].revents != 0) break;
    }
  }
  // Without a handle on its exit (a kernel older than 5.3): its output to the end, then the exit.
  if (open && exit_fd.get() < 0) {
    fcntl(output.get(), F_SETFL, fcntl(output.get(), F_GETFL) & ~O_NONBLOCK);
    read_available(output.get(), &last);
    open = false;
  }
  const int status = wait_for(pid);
  // What it wrote before it ended is in the pipe already.
  if (open) open = read_available(output.get(), &last);
  if (then) then(status, last.get());
  if (open) {
    fcntl(output.get(), F_SETFL, fcntl(output.get(), F_GETFL) & ~O_NONBLOCK);
    read_available(output.get(), nullptr);
  }
}

}  // namespace

tl::expected<Process, std::string> Process::open(long id) {
  if (id <= 0) return tl::unexpected("there is no process " + std::to_string(id));
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(id), 0));
  if (fd < 0) return tl::unexpected("can't reach process " + std::to_string(id) + ": " + error_text(errno));
  return Process(fd, id);
}

Process::Process(Process&& other) noexcept : fd_(std::exchange(other.fd_, -1)), id_(other.id_) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    id_ = other.id_;
  }
  return *this;
}

Process::~Process() {
  if (fd_ >= 0) ::close(fd_);
}

bool Process::running() const {
  if (fd_ < 0) return false;
  // The handle becomes readable when the process ends.
  pollfd watched{fd_, POLLIN, 0};
  int rc = 0;
  do {
    rc = poll(&watched, 1, 0);
  } while (rc < 0 && errno == EINTR);
  return rc == 0;
}

bool Process::signal(int number) const {
  return fd_ >= 0 && syscall(SYS_pidfd_send_signal, fd_, number, nullptr, 0) == 0;
}

bool Process::terminate() const { return signal(SIGTERM); }

bool Process::kill() const { return signal(SIGKILL); }

std::string exit_text(int status) {
  if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
  return "ended with status " + std::to_string(WEXITSTATUS(status));
}

bool exited_with_success(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

tl::expected<Process, std::string> start_program(const std::vector<std::string>& arguments,
                                                 StartOptions options) {
  if (arguments.empty() || arguments.front().empty()) {
    return tl::unexpected(std::string("couldn't start a program: no program was named"));
  }
  const std::string& program = arguments.front();
  CleanSignals attributes;
  if (int rc = attributes.setup(); rc != 0) {
    return tl::unexpected("couldn't prepare to start " + program + ": " + error_text(rc));
  }
  int output[2] = {-1, -1};
  if (options.output == StartOptions::Output::last_line && pipe2(output, O_CLOEXEC) != 0) {
    return tl::unexpected("couldn't prepare to start " + program + ": " + error_text(errno));
  }
  Fd output_read(output[0]);
  Fd output_write(output[1]);

  // The thread that collects the exit comes first: a program nobody could collect would stay
  // behind as a zombie process until the tracker ends.
  std::promise<pid_t> spawned;
  try {
    std::thread([pid = spawned.get_future(), output = output_read.release(),
                 then = std::move(options.on_exit)]() mutable {
      Fd read_end(output);
      const pid_t child = pid.get();
      if (child <= 0) return;
      collect(child, read_end, then);
    }).detach();
  } catch (const std::system_error& error) {
    if (output[0] >= 0) ::close(output[0]);
    return tl::unexpected("couldn't start " + program + ": " + error.what());
  }

  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
    spawned.set_value(-1);
    return tl::unexpected("couldn't prepare to start " + program + ": " + error_text(rc));
  }
  if (options.output == StartOptions::Output::discard) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  } else if (output_write.get() >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output_write.get(), STDERR_FILENO);
  }
  // Nothing of this process but the standard streams: a descriptor that a library opened without
  // close-on-exec (a listening socket, a lock) must not live on in the program, least of all in
  // the tracker's next version.
  if (int rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1); rc != 0) {
    posix_spawn_file_actions_destroy(&actions);
    spawned.set_value(-1);
    return tl::unexpected("couldn't prepare to start " + program + ": " + error_text(rc));
  }
  // The copies live until posix_spawn returns.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv = argument_vector(copies);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, attributes.get(), argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Only the program writes into the pipe from here on: its end comes when the program (and
  // whatever it left running with its output) has closed it.
  (void)output_write.close();
  // The handle is taken before the exit can be collected: until then the id is the program's.
  tl::expected<Process, std::string> started =
      rc == 0 ? Process::open(pid) : tl::unexpected("couldn't start " + program + ": " + error_text(rc));
  spawned.set_value(rc == 0 ? pid : -1);
  if (rc == 0 && !started) {
    // Started, but without a handle (a kernel before 5.3): one that can be neither watched nor
    // signalled.
    return Process(-1, pid);
  }
  return started;
}

std::string run_again(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return "couldn't start this program again: no arguments were given";
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv = argument_vector(copies);
  // What this run wrote goes out before its buffers go.
  std::fflush(nullptr);
  // A descriptor that a library opened without close-on-exec (a lock, a socket) would live on in
  // the new run, which must find everything of this one let go.
  ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
  // The file that runs, also when the path it was started by now leads elsewhere.
  ::execv("/proc/self/exe", argv.data());
  const int first = errno;
  if (auto program = running_program()) ::execv(program->c_str(), argv.data());
  return "couldn't start this program again: " + error_text(first);
}

tl::expected<std::filesystem::path, std::string> running_program() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return tl::unexpected("couldn't find the running program: " + error.message());
  return path;
}

}  // namespace quobe::platform
