#pragma once
// ASCII case folding, the one rule by which names are compared without case: the game's process
// and module names, the words looked for in its log, a web address's scheme and host, HTTP header
// names. Only A to Z fold to a to z; every other byte (each byte of a UTF-8 sequence included)
// stays as it is, whatever the locale.

#include <algorithm>
#include <string_view>

namespace quobe::platform {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal in length, and byte for byte once folded.
constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace quobe::platform
