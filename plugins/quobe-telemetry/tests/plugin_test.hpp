// The fixture of the plug-in's tests: one fake game with the real plug-in loaded.
#pragma once

#include <gtest/gtest.h>
#include <quobe/testing/game_host.hpp>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace quobe::plugin::tests {

using namespace quobe::testing;

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.loaded()) << host.load_error(); }

  // Initialises the plug-in as the given game; the test stops when that fails.
  void start(const InitOptions& options = {}) {
    ASSERT_EQ(host.init(options), sdk::result::ok);
    ASSERT_TRUE(host.has_block());
  }

  const tel::TelemetryBlock& block() const { return host.block(); }

  std::vector<unsigned char> image() const {
    const auto bytes = host.mapping_bytes();
    return {bytes.begin(), bytes.end()};
  }

  GameHost host;
};

template <typename T>
T read_at(std::span<const unsigned char> bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

template <typename T>
void write_at(std::vector<unsigned char>& bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// The offsets at which two images differ.
inline std::vector<std::size_t> changed_offsets(const std::vector<unsigned char>& before,
                                                const std::vector<unsigned char>& after) {
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
    if (before[i] != after[i]) {
      changed.push_back(i);
    }
  }
  return changed;
}

// A number attribute and what the plug-in should store for it: the field's bytes at offset,
// widened to Expected (sign-extended when Expected is signed).
template <typename Expected>
struct StoredNumberCase {
  const char* attribute;
  sdk::Value value;
  std::size_t offset;
  Expected expected;
  std::size_t width;

  Expected stored_in(std::span<const unsigned char> bytes) const {
    std::uint64_t raw = 0;
    std::memcpy(&raw, bytes.data() + offset, width);
    if (std::is_signed_v<Expected> && width < 8 && (raw >> (8 * width - 1)) != 0) {
      raw |= ~std::uint64_t{0} << (8 * width);
    }
    return static_cast<Expected>(raw);
  }
};

template <typename Expected>
void PrintTo(const StoredNumberCase<Expected>& c, std::ostream* out) {
  *out << c.attribute << "_type" << c.value.type;
}

inline std::string field_text(const char* field, std::size_t width) { return {field, ::strnlen(field, width)}; }

}  // namespace quobe::plugin::tests
