#include "quobe/tracker/log.hpp"

#include <algorithm>

#include "quobe/platform/files.hpp"

namespace quobe::tracker {

namespace {
constexpr const char* log_name = "tracker.log";
constexpr const char* old_log_name = "tracker.old.log";
}  // namespace

Log::Log(std::filesystem::path folder, std::uint64_t max_bytes, WallClock clock)
    : folder_(std::move(folder)),
      max_bytes_(max_bytes),
      clock_(clock ? std::move(clock) : WallClock([] { return std::chrono::system_clock::now(); })) {}

std::filesystem::path Log::file() const { return folder_ / log_name; }

std::filesystem::path Log::old_file() const { return folder_ / old_log_name; }

void Log::write(std::string_view message) {
  // The time is when the caller handed the message over, not when the lock came free.
  std::string line = format_utc_seconds(clock_());
  line.append("  ");
  const std::size_t start = line.size();
  line.append(message);
  std::replace_if(line.begin() + static_cast<std::ptrdiff_t>(start), line.end(),
                  [](char c) { return c == '\r' || c == '\n'; }, ' ');
  line.push_back('\n');

  const std::filesystem::path path = file();
  std::lock_guard guard(lock_);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (!ec && size > 0 && size + line.size() > max_bytes_) {
    std::filesystem::rename(path, old_file(), ec);
    // When tracker.old.log cannot be replaced, start afresh rather than grow without bound.
    if (ec) std::filesystem::remove(path, ec);
  }
  // A failure here loses this line only; there is nowhere to report it.
  (void)platform::append_file(path, line);
}

}  // namespace quobe::tracker
