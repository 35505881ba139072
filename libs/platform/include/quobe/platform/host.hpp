#pragma once
// The machine's own name, as the network knows it.

#include <optional>
#include <string>

namespace quobe::platform {

// The host name (gethostname), or nothing when the system gives none or an empty one.
std::optional<std::string> host_name();

}  // namespace quobe::platform
