#include "quobe/tracker/log.hpp"

#include <algorithm>
#include <cstdio>

#include "quobe/platform/files.hpp"

namespace quobe::tracker {

namespace {
constexpr const char* log_name = "tracker.log";
constexpr const char* old_log_name = "tracker.old.log";
}  // namespace

std::string format_utc_seconds(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss clock{seconds - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return buf;
}

Log::Log(std::filesystem::path folder, std::uint64_t max_bytes, WallClock clock)
    : folder_(std::move(folder)),
      max_bytes_(max_bytes),
      clock_(clock ? std::move(clock) : WallClock([] { return std::chrono::system_clock::now(); })) {}

std::filesystem::path Log::file() const { return folder_ / log_name; }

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
    std::filesystem::rename(path, folder_ / old_log_name, ec);
    // When tracker.old.log cannot be replaced, start afresh rather than grow without bound.
    if (ec) std::filesystem::remove(path, ec);
  }
  // A failure here loses this line only; there is nowhere to report it.
  (void)platform::append_file(path, line);
}

}  // namespace quobe::tracker
