/*
 * Finds processes by name through a proc-style tree under `proc_root`, where each entry named by a
 * positive number is one process. A process counts when its comm text or the file name of its exe
 * link passes `name_matches` against any of the given names. `find_game_processes` walks the whole
 * tree, `process_runs` checks one id, and `process_has_module` checks the file names of the files
 * mapped into a process. Only a failure to list the tree comes back as text; a process whose files
 * can't be read simply doesn't match.
 */
#include "quobe/platform/processes.hpp"

#include "quobe/platform/ascii.hpp"
#include "quobe/platform/files.hpp"
#include "quobe/platform/mapped_files.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace quobe::platform {
namespace {

// An empty `names` matches nothing.
bool matches_any(std::string_view system_name, std::span<const std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view expected) {
    return name_matches(system_name, expected);
  });
}

// The text after the last slash, or the whole path when there is none: "/usr/bin/game" gives
// "game".
std::string_view last_part(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool process_runs_one_of(const std::filesystem::path& dir,
                         std::span<const std::string_view> names) {
  if (auto comm = read_file(dir / "comm")) {
    std::string_view name = *comm;
    // comm ends in a newline, so "game\n" would never match "game" if it were left on.
    if (name.ends_with('\n')) {
      name.remove_suffix(1);
    }
    if (matches_any(name, names)) {
      return true;
    }
  }
  // comm holds at most 15 bytes and a program may rename itself; the executable's file name is
  // the other witness. Reading exe needs the right to look into the process, so it may fail.
  std::error_code error;
  const auto exe = std::filesystem::read_symlink(dir / "exe", error);
  // A link that can't be read leaves `error` set, and the process doesn't match.
  return !error && matches_any(last_part(without_deleted_mark(exe.native())), names);
}

}  // namespace

bool name_matches(std::string_view system_name, std::string_view expected) {
  return ascii_iequal(system_name, expected);
}

tl::expected<std::vector<int>, std::string> find_game_processes(
    std::span<const std::string_view> names, const std::filesystem::path& proc_root) {
  std::error_code error;
  std::filesystem::directory_iterator it(proc_root, error);
  if (error) {
    return tl::unexpected("The process list could not be read: " + error.message());
  }
  std::vector<int> pids;
  // A failed step is reported through `error` and may end the loop at once, so `error` is checked
  // both here and after the loop.
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) {
      return tl::unexpected("The process list could not be read: " + error.message());
    }
    const std::string entry = it->path().filename().native();
    int pid = 0;
    // Only a whole positive decimal name counts: "1234" gives 1234, while "12a" stops before 'a'
    // and "self" parses nothing.
    const auto [end, parsed] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
    if (parsed != std::errc() || end != entry.data() + entry.size() || pid <= 0) {
      continue;  // not a process: self, sys, a number too large...
    }
    if (process_runs_one_of(it->path(), names)) {
      pids.push_back(pid);
    }
  }
  if (error) {
    return tl::unexpected("The process list could not be read: " + error.message());
  }
  // Ids come back ascending, whatever order the directory listed them in.
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool process_runs(int pid, std::span<const std::string_view> names,
                  const std::filesystem::path& proc_root) {
  // An id of zero or below names no process directory, so the answer is false without a read.
  return pid > 0 && process_runs_one_of(proc_root / std::to_string(pid), names);
}

tl::expected<bool, std::string> process_has_module(int pid, std::span<const std::string_view> names,
                                                   const std::filesystem::path& proc_root) {
  // A failure to list the mapped files is passed on with its message.
  const auto files = mapped_files(pid, proc_root);
  if (!files) return tl::unexpected(files.error());
  return std::any_of(files->begin(), files->end(),
                     [&](const std::string& path) { return matches_any(last_part(path), names); });
}

}  // namespace quobe::platform
