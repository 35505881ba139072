/*
 * Supports the end-to-end tests: polling a condition on the steady clock, reading the tracker's
 * log, queue and saved job back from its data folder, sampling a process's memory and threads from
 * /proc, and running the headless runner as a child. HeadlessTracker spawns the child in its
 * constructor; signal and wait act on it only while it has a pid and has not been reaped, and the
 * destructor kills and reaps whatever wait did not.
 */
#include "e2e_support.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "quobe/test/temp_folder.hpp"
#include "quobe/tracker/job_files.hpp"

extern char** environ;

namespace quobe::e2e {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    // The deadline is checked only after done(), so done runs at least once even with a zero
    // limit, and the last poll may fall past the deadline.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

std::vector<std::string> log_messages(const std::filesystem::path& data_folder) {
  std::vector<std::string> lines;
  std::istringstream in(quobe::test::read_file(data_folder / "tracker.log"));
  for (std::string line; std::getline(in, line);) {
    // Only the first double space splits the time from the message: "<time>  Game found: eut2"
    // gives "Game found: eut2", and a line without one is kept whole.
    const auto gap = line.find("  ");
    lines.push_back(gap == std::string::npos ? line : line.substr(gap + 2));
  }
  return lines;
}

std::size_t count_messages(const std::vector<std::string>& messages, std::string_view text,
                           bool prefix) {
  std::size_t count = 0;
  for (const auto& m : messages) {
    // rfind with position 0 only tries a match at the start, so it is a starts-with test.
    if (prefix ? m.rfind(text, 0) == 0 : m == text) ++count;
  }
  return count;
}

std::optional<std::vector<telemetry::JobUpload>> saved_queue(const std::filesystem::path& data_folder) {
  const auto file = data_folder / "queue.json";
  if (!std::filesystem::exists(file)) return std::nullopt;
  auto queue = tracker::read_queue(quobe::test::read_file(file));
  // A missing file and unreadable content both give none, so a poller just tries again.
  if (!queue) return std::nullopt;
  return *std::move(queue);
}

std::optional<telemetry::SavedJob> saved_job(const std::filesystem::path& data_folder) {
  const auto file = data_folder / "current-job.json";
  if (!std::filesystem::exists(file)) return std::nullopt;
  auto job = tracker::read_saved_job(quobe::test::read_file(file));
  if (!job) return std::nullopt;
  return *std::move(job);
}

std::optional<ProcessUsage> process_usage(int pid) {
  // Once the process is gone the stream does not open, no line is read, found stays false and the
  // result is none; VmHWM alone decides that.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  ProcessUsage usage;
  bool found = false;
  for (std::string line; std::getline(status, line);) {
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    if (name == "VmHWM:") {
      fields >> usage.peak_rss_kib;
      found = true;
    } else if (name == "Threads:") {
      fields >> usage.threads;
    }
  }
  if (!found) return std::nullopt;
  return usage;
}

HeadlessTracker::HeadlessTracker(const std::vector<std::pair<std::string, std::string>>& env,
                                 const std::filesystem::path& output,
                                 const std::vector<std::string>& args,
                                 const std::optional<std::filesystem::path>& errors,
                                 bool statuses) {
  std::map<std::string, std::string> values;
  // Copying into a map lets the entries of `env` replace the inherited variables of the same name
  // instead of adding duplicates.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) values[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) values[name] = value;
  // envp and argv point into these strings, which must stay alive until posix_spawn has run.
  std::vector<std::string> entries;
  for (const auto& [name, value] : values) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> words = {QUOBE_HEADLESS_PATH};
  if (!statuses) words.emplace_back("--quiet");
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // O_APPEND lets successive runners that write to the same output file add to it rather than
  // overwrite it.
  const int flags = O_WRONLY | O_CREAT | O_APPEND;
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), flags, 0600);
  if (errors) {
    posix_spawn_file_actions_addopen(&actions, 2, errors->c_str(), flags, 0600);
  } else {
    // Standard error then shares the open file that was just set up as standard output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  // On failure pid_ stays -1, so started() is false and signal, wait and the destructor do
  // nothing.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

HeadlessTracker::~HeadlessTracker() {
  // reaped_ keeps a pid that wait already collected, and that may since have been reused, from
  // being killed.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

void HeadlessTracker::signal(int number) const {
  if (pid_ > 0 && !reaped_) ::kill(pid_, number);
}

std::optional<int> HeadlessTracker::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  const bool ended = eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
  if (!ended) return std::nullopt;
  reaped_ = true;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A death by signal is negated, as in SIGKILL giving -SIGKILL, so it never matches an exit code
  // of 0 to 255.
  return -WTERMSIG(status);
}

}  // namespace quobe::e2e
