#pragma once
// tracker.log: one line per message, "<UTC time>  <message>\n", kept under 1 MiB by moving the
// full file to tracker.old.log. Writing never fails from the caller's point of view.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "quobe/tracker/utc_time.hpp"

namespace quobe::tracker {

// The current UTC time; tests pass a fixed or stepping one.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

class Log {
 public:
  static constexpr std::uint64_t default_max_bytes = 1048576;

  // Opens nothing: the folder (which the caller has created) is only remembered. Without a clock
  // the system's is used.
  explicit Log(std::filesystem::path folder, std::uint64_t max_bytes = default_max_bytes,
               WallClock clock = {});
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Appends one line. CR and LF inside the message become spaces. Any file-system failure loses
  // at most this line; the next write tries again. Callable from any thread.
  void write(std::string_view message);

  const std::filesystem::path& folder() const { return folder_; }
  // tracker.log in the folder (it may not exist yet), and tracker.old.log.
  std::filesystem::path file() const;
  std::filesystem::path old_file() const;

 private:
  const std::filesystem::path folder_;
  const std::uint64_t max_bytes_;
  const WallClock clock_;
  std::mutex lock_;
};

}  // namespace quobe::tracker
