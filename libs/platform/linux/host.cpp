#include "quobe/platform/host.hpp"

#include <climits>
#include <cstring>

#include <unistd.h>

namespace quobe::platform {

std::optional<std::string> host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name) != 0) return std::nullopt;
  // A name cut to fit the buffer need not end in a zero byte.
  std::string text(name, strnlen(name, sizeof name));
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace quobe::platform
