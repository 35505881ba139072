#include "quobe/tracker/testing_queue_file.hpp"

#include <system_error>
#include <utility>

#include "quobe/platform/files.hpp"

namespace quobe::tracker {

std::filesystem::path testing_queue_path(const std::filesystem::path& folder) {
  return folder / "testing-queue.json";
}

json::Result<std::vector<QueuedCopy>> read_testing_queue(std::string_view text) {
  return json::parse<std::vector<QueuedCopy>>(text);
}

LoadedTestingQueue load_testing_queue(const std::filesystem::path& folder) {
  auto text = platform::read_file(testing_queue_path(folder));
  if (!text) return {{}, text.error() != std::errc::no_such_file_or_directory};
  auto queue = read_testing_queue(*text);
  if (!queue) return {};
  return {std::move(*queue), false};
}

}  // namespace quobe::tracker
