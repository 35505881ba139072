#pragma once
// UTF-8 as the tracker meets it: texts from the game, from files, the environment and server
// replies may hold broken sequences, which become one U+FFFD each wherever they are written or
// shown.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quobe::json {

// The length of the well-formed UTF-8 sequence that starts at s[i] (1 to 4), or the negated
// length of its maximal ill-formed start (at least 1): the lead byte and the continuation bytes
// that still fitted, which together become one replacement character.
inline int utf8_sequence(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + static_cast<std::size_t>(k) >= s.size()) return -k;
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return -k;
  }
  return need + 1;
}

inline bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const int len = utf8_sequence(s, i);
    if (len < 0) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

// The first code point of a non-empty, valid UTF-8 text and its length in bytes.
inline std::pair<char32_t, std::size_t> first_code_point(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  const std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  char32_t cp = b0 & (0x7FU >> length);
  for (std::size_t k = 1; k < length; ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3FU);
  }
  return {cp, length};
}

// Unicode's White_Space property.
inline bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Whether a valid UTF-8 text is empty or holds nothing but white space (is_white_space).
inline bool only_unicode_white_space(std::string_view s) {
  while (!s.empty()) {
    const auto [cp, length] = first_code_point(s);
    if (!is_white_space(cp)) return false;
    s.remove_prefix(length);
  }
  return true;
}

// `s` with each maximal ill-formed start (see utf8_sequence) replaced by one U+FFFD, cut after
// its first max_chars characters (code points: a replacement character counts once).
inline std::string to_valid_utf8(std::string_view s, std::size_t max_chars = SIZE_MAX) {
  std::string out;
  out.reserve(s.size() < max_chars ? s.size() : max_chars);
  std::size_t i = 0;
  for (std::size_t chars = 0; i < s.size() && chars < max_chars; ++chars) {
    const int len = utf8_sequence(s, i);
    if (len > 0) {
      out.append(s.substr(i, static_cast<std::size_t>(len)));
      i += static_cast<std::size_t>(len);
    } else {
      out.append("\xEF\xBF\xBD");
      i += static_cast<std::size_t>(-len);
    }
  }
  return out;
}

}  // namespace quobe::json
