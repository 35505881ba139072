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
// The short escapes of JSON and the named references of HTML that a printable character can take.
constexpr std::array<Named, 3> json_short = {{{U'/', "\\/"}, {U'"', "\\\""}, {U'\\', "\\\\"}}};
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

// Finds the echoes of one token. Every way of reading each character is followed at once, so a
// character that is itself part of an escape ('%', '&', '\\') cannot lead the match astray.
class EchoFinder {
 public:
  explicit EchoFinder(std::string_view token) : units_(units_of(token)) {}

  // The end of the longest echo that begins at text[start], or nothing.
  std::optional<std::size_t> echo_at(std::string_view text, std::size_t start) {
    if (!may_begin(text[start])) return std::nullopt;
    reached_.assign(1, start);
    for (const Unit& unit : units_) {
      next_.clear();
      for (std::size_t at : reached_) forms_at(text, at, unit, next_);
      if (next_.empty()) return std::nullopt;
      std::sort(next_.begin(), next_.end());
      next_.erase(std::unique(next_.begin(), next_.end()), next_.end());
      std::swap(reached_, next_);
    }
    return reached_.back();
  }

 private:
  // Whether any form of the first character can begin with this byte: most of a long body is
  // passed over here.
  bool may_begin(char c) const {
    return c == units_.front().raw.front() || c == '%' || c == '\\' || c == '&' || c == '+';
  }

  std::vector<Unit> units_;
  std::vector<std::size_t> reached_;
  std::vector<std::size_t> next_;
};

}  // namespace

std::string hide_login(std::string text, std::string_view token) {
  if (token.empty()) return text;
  EchoFinder finder(token);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const auto end = finder.echo_at(text, i)) {
      out += hidden_login;
      i = *end;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace quobe::tracker::detail
