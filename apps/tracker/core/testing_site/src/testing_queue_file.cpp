#include "quobe/tracker/testing_queue_file.hpp"

#include <system_error>
#include <utility>

#include "quobe/platform/files.hpp"
#include "quobe/tracker/store.hpp"

namespace quobe::tracker {

std::filesystem::path testing_queue_path(const std::filesystem::path& folder) {
  return folder / "testing-queue.json";
}

json::Result<std::vector<QueuedCopy>> read_testing_queue(std::string_view text) {
  return json::parse<std::vector<QueuedCopy>>(text);
}

LoadedTestingQueue load_testing_queue(const std::filesystem::path& folder, Log& log,
                                      std::chrono::system_clock::time_point now) {
  constexpr UnreadableFile unreadable{"The copies waiting for the testing site", "they are not sent",
                                      "They are not sent", "when a copy is queued"};
  const std::filesystem::path file = testing_queue_path(folder);
  auto text = platform::read_file(file);
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return {};
    // A folder, FIFO, socket or device in the file's place holds no copy to keep for a later read,
    // and would turn every save away: it goes aside as in the place of any other store file.
    if (text.error() == platform::FileRefusal::not_a_regular_file) {
      set_aside_unreadable(file, unreadable, text.error().message(), log, now);
      return {};
    }
    return {{}, true};
  }
  auto queue = read_testing_queue(*text);
  if (!queue) {
    set_aside_unreadable(file, unreadable, queue.error().text(), log, now);
    return {};
  }
  return {std::move(*queue), false};
}

}  // namespace quobe::tracker
