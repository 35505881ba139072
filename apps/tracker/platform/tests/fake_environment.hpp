#pragma once
// A made-up environment for the tests that resolve folders from environment variables.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quobe/platform/folders.hpp"

namespace quobe::platform::test {

inline EnvLookup fake_environment(std::map<std::string, std::string, std::less<>> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

}  // namespace quobe::platform::test
