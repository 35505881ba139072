#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "quobe/platform/random.hpp"

namespace {

// Two draws that agree, or a draw that leaves the buffer as it was, would make job ids collide.
TEST(Random, FillsTheWholeBufferWithFreshBytesEachTime) {
  std::vector<std::byte> first(4096, std::byte{0});
  std::vector<std::byte> second(4096, std::byte{0});
  ASSERT_TRUE(quobe::platform::random_bytes(first).has_value());
  ASSERT_TRUE(quobe::platform::random_bytes(second).has_value());
  EXPECT_NE(first, second);
  // Every 64-byte stretch was written: all zero by chance has a probability of 2^-512.
  for (std::size_t i = 0; i < first.size(); i += 64) {
    EXPECT_TRUE(std::any_of(first.begin() + static_cast<std::ptrdiff_t>(i),
                            first.begin() + static_cast<std::ptrdiff_t>(i + 64),
                            [](std::byte b) { return b != std::byte{0}; }))
        << "offset " << i;
  }
  std::array<std::byte, 0> none{};
  EXPECT_TRUE(quobe::platform::random_bytes(none).has_value());
}

}  // namespace
