#pragma once
// testing-queue.json: the job copies waiting for the testing site, oldest first, one compact JSON
// array of {"queued_at": <seconds since 1970>, "upload": <the JobUpload>} ([] when empty).
//
//   LoadedTestingQueue loaded = load_testing_queue(folder, log, now);  // once, at start
//   std::string bytes = json::serialize(queue, json::Form::compact);  // what a save writes
//
// The reader takes each copy as an object with its keys in any order (other keys skipped) or as an
// array [queued_at, upload]; one copy it cannot take makes the whole file unreadable.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "quobe/json/json.hpp"
#include "quobe/tracker/log.hpp"
#include "quobe/tracker/server_records_json.hpp"

namespace quobe::tracker {

// The most copies that wait at once; an append beyond it drops the oldest.
inline constexpr std::size_t testing_queue_limit = 20;

// testing-queue.json in the data folder.
std::filesystem::path testing_queue_path(const std::filesystem::path& folder);

// The text of testing-queue.json as a queue: one array and nothing after it.
json::Result<std::vector<QueuedCopy>> read_testing_queue(std::string_view text);

struct LoadedTestingQueue {
  std::vector<QueuedCopy> copies;
  // The file is there but could not be read at all (permissions, a disk error): unlike a damaged
  // file, it may still hold good copies, so the first save must not write over it unread.
  bool unread = false;
};

// The testing queue kept from the previous run. No file: an empty queue, silently. One whose content
// is not such a queue: an empty queue, and the file is set aside (set_aside_unreadable) with a line
// in the log rather than replaced by the next save.
LoadedTestingQueue load_testing_queue(const std::filesystem::path& folder, Log& log,
                                      std::chrono::system_clock::time_point now);

}  // namespace quobe::tracker
