/*
 * Converts a testing-queue entry to and from JSON, and locates, parses and loads the queue file.
 * Each QueuedCopy is written as an object with queued_at and upload. It is read back from that
 * object or from a two-element array. Loading gives an empty queue when the file is missing or its
 * text does not parse, and marks any other read failure as unread.
 */
#include "quobe/tracker/testing_queue_file.hpp"

#include <system_error>
#include <utility>

#include "quobe/platform/files.hpp"
#include "quobe/telemetry/records_json.hpp"

namespace quobe::tracker {

namespace {

constexpr std::string_view record_name = "struct QueuedCopy";

// [queued_at, upload]: exactly these two elements.
bool read_copy_array(json::Reader& r, QueuedCopy& copy) {
  json::ArrayReader a(r, record_name);
  if (a.next()) {
    r.read(copy.queued_at);
    if (a.next()) {
      r.read(copy.upload);
      return a.close();
    }
  }
  // A short array falls through to here. The r.ok() check keeps an error already raised while
  // reading queued_at or upload instead of replacing it with the length message.
  if (r.ok()) {
    r.fail("invalid length " + std::to_string(a.count()) +
           ", expected struct QueuedCopy with 2 elements");
  }
  return false;
}

}  // namespace

void write_json(json::Writer& w, const QueuedCopy& copy) {
  auto o = w.object();
  o.field("queued_at", copy.queued_at);
  o.field("upload", copy.upload);
}

bool read_json(json::Reader& r, QueuedCopy& copy) {
  if (r.peek() == json::Kind::array) return read_copy_array(r, copy);
  return json::read_object(r, record_name, json::required("queued_at", copy.queued_at),
                           json::required("upload", copy.upload));
}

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
