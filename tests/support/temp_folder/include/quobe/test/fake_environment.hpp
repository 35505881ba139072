#pragma once
// A made-up environment for the code that reads environment variables through a lookup, so tests
// never depend on the real one.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quobe::test {

// A lookup that answers from `values` (any map from names to values) and nothing else.
template <class Map>
auto fake_environment(Map values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

}  // namespace quobe::test
