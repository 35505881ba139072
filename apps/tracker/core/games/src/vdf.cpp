/*
 * Parses the nested key-value text of Steam files into a VdfList tree. Tokens cuts the text into
 * quoted or bare strings, braces and an end token, skipping Unicode white space and // comments.
 * read_list reads key and value tokens in pairs and calls itself once for each open brace, with
 * depth capped at vdf_max_depth. Lookups compare keys ignoring ASCII case and return the first
 * match, and trim_vdf_white_space strips Unicode white space from both ends.
 */
#include "quobe/tracker/vdf.hpp"

#include <algorithm>
#include <utility>

#include "quobe/json/utf8.hpp"

namespace quobe::tracker {
namespace {

// The length of the Unicode White_Space character that starts at `at`, 0 for anything else
// (broken UTF-8 included).
std::size_t white_space_at(std::string_view s, std::size_t at) {
  // A negative sequence length marks broken UTF-8; such a byte counts as no space, so bare text
  // keeps it.
  if (json::utf8_sequence(s, at) < 0) return 0;
  const auto [code_point, length] = json::first_code_point(s.substr(at));
  return json::is_white_space(code_point) ? length : 0;
}

enum class TokenKind { text, open, close, end };

struct Token {
  TokenKind kind = TokenKind::end;
  std::string text;
};

class Tokens {
 public:
  explicit Tokens(std::string_view text) : s_(text) {}

  Token next() {
    for (;;) {
      while (i_ < s_.size()) {
        const std::size_t space = white_space_at(s_, i_);
        if (space == 0) break;
        i_ += space;
      }
      // A default Token has kind end.
      if (i_ == s_.size()) return {};
      const char c = s_[i_];
      // A comment runs to the newline but leaves it in place, so the white-space loop skips it on
      // the next turn.
      if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        const std::size_t line_end = s_.find('\n', i_);
        i_ = line_end == std::string_view::npos ? s_.size() : line_end;
        continue;
      }
      if (c == '{' || c == '}') {
        ++i_;
        return {c == '{' ? TokenKind::open : TokenKind::close, {}};
      }
      // A token starting with '"' is quoted; anything else is bare text.
      return {TokenKind::text, c == '"' ? quoted() : bare()};
    }
  }

 private:
  // Starts past the opening quote. A text with no closing quote ends at the end of the input
  // without an error. \n and \t become control characters, and any other escaped character is kept
  // as it is, so \" gives ".
  std::string quoted() {
    std::string text;
    ++i_;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') break;
      if (c != '\\') {
        text += c;
      } else if (i_ < s_.size()) {
        const char escaped = s_[i_++];
        text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
      }
    }
    return text;
  }

  std::string bare() {
    const std::size_t start = i_;
    // Bare text stops at a quote, a brace or white space, so a"b" reads as the bare a and then the
    // quoted b.
    while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '{' && s_[i_] != '}' &&
           white_space_at(s_, i_) == 0) {
      ++i_;
    }
    return std::string(s_.substr(start, i_ - start));
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// The entries of one list, up to its "}" (depth > 0) or the end of the text (the top).
tl::expected<VdfList, VdfError> read_list(Tokens& tokens, std::size_t depth) {
  VdfList list;
  for (;;) {
    Token key = tokens.next();
    switch (key.kind) {
      // At the top, the end of the text is the normal finish; inside a list it means a missing
      // "}".
      case TokenKind::end:
        if (depth > 0) return tl::unexpected(VdfError::unclosed_list);
        return list;
      case TokenKind::open:
        return tl::unexpected(VdfError::brace_as_key);
      // A "}" closes only a nested list; at depth 0 it has nothing to close.
      case TokenKind::close:
        if (depth == 0) return tl::unexpected(VdfError::close_at_top);
        return list;
      case TokenKind::text:
        break;
    }
    // A key must be followed by text or "{"; a "}" or the end of the text here is an error.
    Token value = tokens.next();
    switch (value.kind) {
      case TokenKind::end:
        return tl::unexpected(VdfError::key_without_value);
      case TokenKind::close:
        return tl::unexpected(VdfError::close_as_value);
      case TokenKind::text:
        list.push_back({std::move(key.text), std::move(value.text)});
        break;
      case TokenKind::open: {
        // Checked before going down, so no text can take the reader deeper than the limit.
        if (depth + 1 > vdf_max_depth) return tl::unexpected(VdfError::too_deep);
        auto nested = read_list(tokens, depth + 1);
        if (!nested) return nested;
        list.push_back({std::move(key.text), std::move(*nested)});
        break;
      }
    }
  }
}

bool equal_ascii_case(std::string_view a, std::string_view b) {
  // Only A to Z are lowered, so other bytes, UTF-8 ones included, must match exactly.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

tl::expected<VdfList, VdfError> parse_vdf(std::string_view text) {
  Tokens tokens(text);
  return read_list(tokens, 0);
}

std::string_view trim_vdf_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t space = white_space_at(text, begin);
    if (space == 0) break;
    begin += space;
  }
  // The end of the last character that is no white space.
  std::size_t end = begin;
  // Moves end past each character that is no space, so trailing space stops counting. E.g. for
  // "ab␠␠", begin is 0 and end stops at 2, giving "ab".
  for (std::size_t i = begin; i < text.size();) {
    const std::size_t space = white_space_at(text, i);
    if (space > 0) {
      i += space;
    } else {
      end = ++i;
    }
  }
  return text.substr(begin, end - begin);
}

const VdfEntry* find_vdf_entry(const VdfList& list, std::string_view key) {
  const auto found = std::find_if(list.begin(), list.end(),
                                  [&](const VdfEntry& entry) { return equal_ascii_case(entry.key, key); });
  // With duplicate keys, the earliest entry is returned.
  return found == list.end() ? nullptr : &*found;
}

}  // namespace quobe::tracker
