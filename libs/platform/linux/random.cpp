#include "quobe/platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace quobe::platform {

tl::expected<void, std::error_code> random_bytes(std::span<std::byte> out) {
  // getrandom hands out at most 33554431 bytes per call and may be interrupted by a signal.
  while (!out.empty()) {
    const ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(std::error_code(errno, std::system_category()));
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace quobe::platform
