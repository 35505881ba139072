#pragma once
// Base64 as minisign writes its keys and signatures: the standard alphabet (A-Z a-z 0-9 + /) with
// its "=" padding, and nothing else. Only the one way of writing given bytes is taken: no white
// space, no missing or extra padding, no bits left over that a writer would have left zero.

#include <optional>
#include <string_view>
#include <vector>

namespace quobe::platform {

namespace detail {
constexpr int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace detail

// The bytes `text` stands for; nothing when it is not base64 as above. "" is no bytes.
inline std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  std::vector<unsigned char> bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  unsigned bits = 0;    // the undelivered bits, lowest `pending` of them
  unsigned pending = 0;
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    const int value = detail::base64_value(text[at]);
    if (value < 0) break;
    bits = ((bits << 6) | static_cast<unsigned>(value)) & 0xFFFu;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      bytes.push_back(static_cast<unsigned char>((bits >> pending) & 0xFFu));
    }
  }
  // A last group of two characters leaves 4 bits and needs "==", one of three leaves 2 and needs
  // "="; a single character cannot end a text.
  if (pending > 4 || (bits & ((1u << pending) - 1u)) != 0) return std::nullopt;
  const std::size_t padding = pending / 2;
  if (text.substr(at) != std::string_view("==").substr(0, padding)) return std::nullopt;
  return bytes;
}

}  // namespace quobe::platform
