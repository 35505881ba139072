/*
 * Lists the absolute paths of the files mapped into a process. It reads the maps file under
 * proc_root and the process id, and keeps the path field of each line. Anonymous and bracketed
 * mappings are skipped, and a trailing deleted mark is stripped. A path that is mapped more than
 * once appears once per line.
 */
#include "quobe/platform/mapped_files.hpp"

#include <algorithm>

#include "quobe/platform/files.hpp"

namespace quobe::platform {

std::string_view without_deleted_mark(std::string_view path) {
  constexpr std::string_view mark = " (deleted)";
  // The mark is stripped only when something comes before it, so a path that is exactly "
  // (deleted)" is kept as it is.
  if (path.size() > mark.size() && path.ends_with(mark)) {
    path.remove_suffix(mark.size());
  }
  return path;
}

tl::expected<std::vector<std::string>, std::string> mapped_files(
    int pid, const std::filesystem::path& proc_root) {
  const auto maps = read_file(proc_root / std::to_string(pid) / "maps");
  if (!maps) {
    return tl::unexpected("Process " + std::to_string(pid) +
                          " cannot be checked: " + maps.error().message());
  }
  std::vector<std::string> paths;
  // Each line: address perms offset device inode [path]; the path may hold spaces.
  std::string_view rest = *maps;
  while (!rest.empty()) {
    const auto line_end = rest.find('\n');
    std::string_view line = rest.substr(0, line_end);
    rest = line_end == std::string_view::npos ? std::string_view{} : rest.substr(line_end + 1);

    // Each pass drops the leading spaces and then one field. "7f00-7f10 r-xp 00000000 08:01 1234
    // /usr/lib/x (deleted)" leaves "/usr/lib/x (deleted)", which becomes "/usr/lib/x". A line such
    // as one ending in "[heap]" fails the '/' test.
    for (int field = 0; field < 5 && !line.empty(); ++field) {
      line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
      line.remove_prefix(std::min(line.find(' '), line.size()));
    }
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    if (line.starts_with('/')) {
      paths.emplace_back(without_deleted_mark(line));
    }
  }
  return paths;
}

}  // namespace quobe::platform
