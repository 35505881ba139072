#pragma once
// What the reader and the writer share to handle decimal digits.

#include <array>
#include <cstdint>

namespace quobe::json::detail {

// 10^0 to 10^17: up to the largest number of significant digits a double needs.
inline constexpr auto powers_of_ten = [] {
  std::array<std::uint64_t, 18> powers{};
  std::uint64_t power = 1;
  for (auto& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

}  // namespace quobe::json::detail
