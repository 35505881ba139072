/*
 * Copies at most max_chars characters of s: each valid UTF-8 sequence as it stands, and each
 * broken one, whose negative length utf8_sequence gives as the bytes to skip, as one replacement
 * character.
 */
#include "quobe/json/utf8.hpp"

namespace quobe::json {

std::string lossy_utf8(std::string_view s, std::size_t max_chars) {
  std::string out;
  out.reserve(s.size() < max_chars ? s.size() : max_chars);
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size() && chars < max_chars; ++chars) {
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
