#include "login_echo.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "quobe/json/utf8.hpp"

namespace quobe::tracker::detail {

namespace {

// One character of the token: its bytes, and its code point when the bytes are valid UTF-8 (a
// byte that is not can only be echoed as it stands or percent-encoded).
struct Unit {
  std::string_view raw;
  std::optional<char32_t> code_point;
};

std::vector<Unit> units_of(std::string_view token) {
  std::vector<Unit> units;
  for (std::size_t i = 0; i < token.size();) {
    const int len = json::utf8_sequence(token, i);
    const auto n = static_cast<std::size_t>(len > 0 ? len : -len);
    const std::string_view raw = token.substr(i, n);
    units.push_back({raw, len > 0 ? std::optional<char32_t>(json::first_code_point(raw).first)
                                  : std::nullopt});
    i += n;
  }
  return units;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of exactly `count` hexadecimal digits at text[at], or nothing.
std::optional<std::uint32_t> hex_at(std::string_view text, std::size_t at, std::size_t count) {
  if (text.size() - std::min(at, text.size()) < count) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const int digit = hex_digit(text[at + k]);
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// A run of digits in base 10 or 16 ended by ';' at text[at]: its value and the end after the ';'.
std::optional<std::pair<std::uint64_t, std::size_t>> char_reference(std::string_view text,
                                                                    std::size_t at, int base) {
  constexpr std::size_t max_digits = 10;  // enough for any code point with leading zeros
  std::uint64_t value = 0;
  std::size_t i = at;
  for (; i < text.size() && i - at < max_digits; ++i) {
    const int digit = base == 16 ? hex_digit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) break;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  if (i == at || i >= text.size() || text[i] != ';') return std::nullopt;
  return std::pair{value, i + 1};
}

struct Named {
  char32_t code_point;
  std::string_view form;
};
// The short escapes of JSON and the named references of HTML that a character can take (the
// white space ones only ever between two pieces of a login).
constexpr std::array<Named, 6> json_short = {{{U'/', "\\/"},
                                              {U'"', "\\\""},
                                              {U'\\', "\\\\"},
                                              {U'\n', "\\n"},
                                              {U'\r', "\\r"},
                                              {U'\t', "\\t"}}};
constexpr std::array<Named, 6> html_named = {{{U'&', "&amp;"},
                                              {U'<', "&lt;"},
                                              {U'>', "&gt;"},
                                              {U'"', "&quot;"},
                                              {U'\'', "&apos;"},
                                              {U'/', "&sol;"}}};

// Where each form of `unit` that begins at text[at] ends.
void forms_at(std::string_view text, std::size_t at, const Unit& unit, std::vector<std::size_t>& ends) {
  const std::string_view rest = text.substr(at);
  if (rest.starts_with(unit.raw)) ends.push_back(at + unit.raw.size());

  // Each byte as %XX.
  std::size_t p = at;
  for (char byte : unit.raw) {
    const auto value = p < text.size() && text[p] == '%' ? hex_at(text, p + 1, 2) : std::nullopt;
    if (!value || *value != static_cast<unsigned char>(byte)) {
      p = std::string_view::npos;
      break;
    }
    p += 3;
  }
  if (p != std::string_view::npos) ends.push_back(p);

  if (!unit.code_point || rest.empty()) return;
  const char32_t cp = *unit.code_point;
  if (cp == U' ' && rest.front() == '+') ends.push_back(at + 1);

  if (rest.front() == '\\') {
    for (const Named& n : json_short) {
      if (n.code_point == cp && rest.starts_with(n.form)) ends.push_back(at + n.form.size());
    }
    if (rest.starts_with("\\u")) {
      const auto first = hex_at(text, at + 2, 4);
      if (first && cp <= 0xFFFF && *first == cp) ends.push_back(at + 6);
      if (first && cp > 0xFFFF) {
        const std::uint32_t high = 0xD800 + ((cp - 0x10000) >> 10);
        const std::uint32_t low = 0xDC00 + ((cp - 0x10000) & 0x3FF);
        const auto second = rest.substr(6).starts_with("\\u") ? hex_at(text, at + 8, 4) : std::nullopt;
        if (*first == high && second == low) ends.push_back(at + 12);
      }
    }
  }

  if (rest.front() == '&') {
    for (const Named& n : html_named) {
      if (n.code_point == cp && rest.starts_with(n.form)) ends.push_back(at + n.form.size());
    }
    if (rest.starts_with("&#x") || rest.starts_with("&#X")) {
      const auto ref = char_reference(text, at + 3, 16);
      if (ref && ref->first == cp) ends.push_back(ref->second);
    } else if (rest.starts_with("&#")) {
      const auto ref = char_reference(text, at + 2, 10);
      if (ref && ref->first == cp) ends.push_back(ref->second);
    }
  }
}

// Finds the echoes of a token and of its pieces. Every way of reading each character is followed
// at once, so a character that is itself part of an escape ('%', '&', '\\') cannot lead the match
// astray.
class EchoFinder {
 public:
  explicit EchoFinder(std::string_view token)
      : units_(units_of(token)),
        shortest_(std::min(units_.size(), min_piece)),
        separators_(units_of(" \t\r\n")) {
    for (std::size_t k = 0; k < units_.size(); ++k) {
      const auto first = static_cast<unsigned char>(units_[k].raw.front());
      starting_with_[first].push_back(k);
    }
    // Any character may be escaped.
    for (char escape : {'%', '\\', '&', '+'}) {
      auto& starts = starting_with_[static_cast<unsigned char>(escape)];
      starts.clear();
      for (std::size_t k = 0; k < units_.size(); ++k) starts.push_back(k);
    }
  }

  // The end of the longest piece of the token (the whole token when it is shorter than
  // min_piece characters) that begins at text[start], or nothing.
  std::optional<std::size_t> piece_at(std::string_view text, std::size_t start) {
    std::optional<std::size_t> end;
    for (std::size_t first : starting_with_[static_cast<unsigned char>(text[start])]) {
      // Only a piece as long as the shortest one that counts can begin here.
      if (units_.size() - first < shortest_) break;
      reached_.assign(1, start);
      for (std::size_t k = first; k < units_.size(); ++k) {
        if (!step(text, units_[k])) break;
        if (k + 1 - first >= shortest_ && (!end || reached_.back() > *end)) end = reached_.back();
      }
    }
    return end;
  }

  // Whether only white space (in any form) lies between text[from] and text[to].
  bool only_separators(std::string_view text, std::size_t from, std::size_t to) {
    while (from < to) {
      next_.clear();
      for (const Unit& unit : separators_) forms_at(text, from, unit, next_);
      std::size_t furthest = from;
      for (std::size_t end : next_) {
        if (end <= to) furthest = std::max(furthest, end);
      }
      if (furthest == from) return false;
      from = furthest;
    }
    return true;
  }

 private:
  // The shortest piece that is hidden when the token is longer: shorter ones say too little of it
  // to be worth hiding, and would hide innocent text.
  static constexpr std::size_t min_piece = 8;

  // Moves the reached positions on by one character of the token; false when none can be read so.
  bool step(std::string_view text, const Unit& unit) {
    next_.clear();
    for (std::size_t at : reached_) forms_at(text, at, unit, next_);
    if (next_.empty()) return false;
    std::sort(next_.begin(), next_.end());
    next_.erase(std::unique(next_.begin(), next_.end()), next_.end());
    std::swap(reached_, next_);
    return true;
  }

  std::vector<Unit> units_;
  std::size_t shortest_;
  std::vector<Unit> separators_;
  // The characters of the token that can begin at a byte: those whose first byte it is, and after
  // the start of an escape, all of them, in the token's order.
  std::array<std::vector<std::size_t>, 256> starting_with_{};
  std::vector<std::size_t> reached_;
  std::vector<std::size_t> next_;
};

}  // namespace

std::string hide_login(std::string text, std::string_view token, std::size_t scan) {
  if (token.empty()) return text;
  EchoFinder finder(token);
  std::string out;
  out.reserve(text.size());
  // Where the last hidden piece ended, in the text and in `out`: a piece that follows it with
  // nothing but white space between (a login split over two lines) joins its marker.
  std::optional<std::size_t> piece_end;
  std::size_t marker_end = 0;
  const std::size_t stop = std::min(scan, text.size());
  std::size_t i = 0;
  while (i < stop) {
    if (const auto end = finder.piece_at(text, i)) {
      if (piece_end && finder.only_separators(text, *piece_end, i)) {
        out.resize(marker_end);
      } else {
        out += hidden_login;
      }
      marker_end = out.size();
      piece_end = end;
      i = *end;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace quobe::tracker::detail
