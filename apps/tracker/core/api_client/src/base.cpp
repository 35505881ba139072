// Where the requests go, and the two clients' settings.

#include <fmt/format.h>

#include "quobe/config/config.hpp"
#include "quobe/json/utf8.hpp"
#include "quobe/tracker/api_client.hpp"

namespace quobe::tracker {

std::string api_base(const platform::EnvLookup& env) {
  std::optional<std::string> value = env ? env("QUOBE_API_URL") : std::nullopt;
  std::string base = value && json::valid_utf8(*value) ? std::move(*value)
                                                       : std::string(config::service_base());
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string testing_base() { return std::string(config::testing_base()); }

namespace {

// Sent with every request as product name and version joined by a slash.
std::string user_agent() {
  const config::Identity& id = config::identity();
  return fmt::format("{}/{}", id.product_name, id.version);
}

}  // namespace

// In perform, a plain request gets 15 s in all, while a download uses this only as its connect
// time-out and stall window.
HttpClientSettings api_client_settings() {
  return {user_agent(), std::chrono::seconds(15)};
}

HttpClientSettings testing_client_settings() {
  return {user_agent(), std::chrono::seconds(10)};
}

}  // namespace quobe::tracker
