#include "login_echo.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "quobe/json/json.hpp"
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

bool ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// An ASCII letter in lower case; any other character as it is.
std::uint64_t folded(std::uint64_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Whether a character read from the text is the token's character `cp`: an ASCII letter in either
// case, as a reply may show the login in upper or lower case.
bool same_character(std::uint64_t read, char32_t cp) {
  return read == cp || (ascii_letter(cp) && folded(read) == folded(cp));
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
constexpr std::array<Named, 11> html_named = {{{U'&', "&amp;"},
                                               {U'<', "&lt;"},
                                               {U'>', "&gt;"},
                                               {U'"', "&quot;"},
                                               {U'\'', "&apos;"},
                                               {U'/', "&sol;"},
                                               {U'\u00AD', "&shy;"},
                                               {U'\u200B', "&ZeroWidthSpace;"},
                                               {U'\u200C', "&zwnj;"},
                                               {U'\u200D', "&zwj;"},
                                               {U'\u2060', "&NoBreak;"}}};

// The characters that break a login without showing: white space, and the soft hyphen and the
// zero-width characters with which page templates let long words wrap.
constexpr std::string_view invisible_breaks = " \t\r\n\u00AD\u200B\u200C\u200D\u2060";

// Where each form of `unit` that begins at text[at] ends.
void forms_at(std::string_view text, std::size_t at, const Unit& unit, std::vector<std::size_t>& ends) {
  const std::string_view rest = text.substr(at);
  if (rest.starts_with(unit.raw) ||
      (unit.raw.size() == 1 && !rest.empty() &&
       same_character(static_cast<unsigned char>(rest.front()), static_cast<unsigned char>(unit.raw.front())))) {
    ends.push_back(at + unit.raw.size());
  }

  // Each byte as %XX.
  std::size_t p = at;
  for (char byte : unit.raw) {
    const auto value = p < text.size() && text[p] == '%' ? hex_at(text, p + 1, 2) : std::nullopt;
    if (!value || !same_character(*value, static_cast<unsigned char>(byte))) {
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
      if (first && cp <= 0xFFFF && same_character(*first, cp)) ends.push_back(at + 6);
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
      if (ref && same_character(ref->first, cp)) ends.push_back(ref->second);
    } else if (rest.starts_with("&#")) {
      const auto ref = char_reference(text, at + 2, 10);
      if (ref && same_character(ref->first, cp)) ends.push_back(ref->second);
    }
  }
}

// The starts in the token worth trying a match from: a start from which the rest of the token also
// stands, whole, at an earlier start finds nothing that the earlier one does not find as far or
// further, and is left out. A login of one repeated character is then tried from its first
// character only, rather than from every one of them at every byte.
std::vector<std::size_t> useful_starts(const std::vector<Unit>& units) {
  const std::size_t n = units.size();
  // Each unit by a number, the same for the same character (an ASCII letter in either case).
  std::vector<std::string> keys(n);
  for (std::size_t k = 0; k < n; ++k) {
    for (char c : units[k].raw) keys[k].push_back(static_cast<char>(folded(static_cast<unsigned char>(c))));
  }
  std::unordered_map<std::string_view, std::size_t> numbers;
  std::vector<std::size_t> ids(n);
  for (std::size_t k = 0; k < n; ++k) ids[k] = numbers.emplace(keys[k], k).first->second;
  // common[j]: how many units the token from i and from j have in common at their starts, for
  // the i of the current pass (the passes go from the end of the token to its start).
  std::vector<std::size_t> common(n + 1, 0);
  std::vector<std::size_t> previous(n + 1, 0);
  std::vector<bool> dominated(n, false);
  for (std::size_t i = n; i-- > 0;) {
    std::swap(common, previous);
    for (std::size_t j = i + 1; j < n; ++j) {
      common[j] = ids[i] == ids[j] ? previous[j + 1] + 1 : 0;
      if (common[j] >= n - j) dominated[j] = true;
    }
  }
  std::vector<std::size_t> starts;
  for (std::size_t k = 0; k < n; ++k) {
    if (!dominated[k]) starts.push_back(k);
  }
  return starts;
}

// Finds the echoes of a token and of its pieces. Every way of reading each character is followed
// at once, so a character that is itself part of an escape ('%', '&', '\\') cannot lead the match
// astray. Between two characters of the token the echo may be broken (see `breaks_after`).
class EchoFinder {
 public:
  explicit EchoFinder(std::string_view token)
      : units_(units_of(token)),
        shortest_(std::min(units_.size(), min_piece)),
        separators_(units_of(invisible_breaks)),
        tag_marks_(units_of("<>/")) {
    const std::vector<std::size_t> starts = useful_starts(units_);
    for (std::size_t k : starts) {
      const auto first = static_cast<unsigned char>(units_[k].raw.front());
      starting_with_[first].push_back(k);
      // A letter may stand in the other case.
      const auto other = static_cast<unsigned char>(first ^ 0x20);
      if (ascii_letter(first)) starting_with_[other].push_back(k);
    }
    // Any character may be escaped.
    for (char escape : {'%', '\\', '&', '+'}) {
      starting_with_[static_cast<unsigned char>(escape)] = starts;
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
        if (!step(text, units_[k], k > first)) break;
        if (k + 1 - first >= shortest_ && (!end || reached_.back() > *end)) end = reached_.back();
      }
    }
    return end;
  }

  // Whether only breaks lie between text[from] and text[to].
  bool only_breaks(std::string_view text, std::size_t from, std::size_t to) {
    if (from == to) return true;
    joins_.clear();
    breaks_after(text, from, joins_, to);
    return std::find(joins_.begin(), joins_.end(), to) != joins_.end();
  }

 private:
  // The shortest piece that is hidden when the token is longer: shorter ones say too little of it
  // to be worth hiding, and would hide innocent text.
  static constexpr std::size_t min_piece = 8;
  // The longest tag that counts as a break, brackets included, as the text has it.
  static constexpr std::size_t max_tag = 256;
  // The longest run of breaks, in bytes as the text has them, between two characters of the
  // token (or two pieces of it): a page that wraps a login in tags and indentation needs far less,
  // and without a bound a reply of one letter of the login followed by megabytes of spaces would
  // have every one of them followed as a break.
  static constexpr std::size_t max_breaks = 4096;

  // Moves the reached positions on by one character of the token, read right there or, when
  // `after_break`, also after a break; false when none can be read so.
  bool step(std::string_view text, const Unit& unit, bool after_break) {
    next_.clear();
    for (std::size_t at : reached_) {
      forms_at(text, at, unit, next_);
      if (!after_break) continue;
      broken_.clear();
      breaks_after(text, at, broken_, text.size());
      for (std::size_t resumed : broken_) forms_at(text, resumed, unit, next_);
    }
    if (next_.empty()) return false;
    std::sort(next_.begin(), next_.end());
    next_.erase(std::unique(next_.begin(), next_.end()), next_.end());
    std::swap(reached_, next_);
    return true;
  }

  // Where one break or more that begin at text[at] can end, up to `limit`, appended to `ends`: a
  // reply wraps a login over lines, or breaks it with markup (<wbr>, </b><i>, a <span ...>), at
  // any point. A break is a character of white space or a tag, as it stands or escaped. The run
  // of breaks ends at most max_breaks bytes after `at`.
  void breaks_after(std::string_view text, std::size_t at, std::vector<std::size_t>& ends,
                    std::size_t limit) {
    limit = std::min(limit, at + max_breaks);
    // An end already found has seen_[end - at] == call_; a new call makes every mark stale.
    if (++call_ == 0) {
      std::fill(seen_.begin(), seen_.end(), 0);
      call_ = 1;
    }
    pending_.assign(1, at);
    while (!pending_.empty()) {
      const std::size_t from = pending_.back();
      pending_.pop_back();
      if (from >= text.size() || !may_break(text[from])) continue;
      found_.clear();
      for (const Unit& unit : separators_) forms_at(text, from, unit, found_);
      tag_at(text, from, found_);
      for (std::size_t end : found_) {
        if (end > limit || seen_[end - at] == call_) continue;
        seen_[end - at] = call_;
        ends.push_back(end);
        pending_.push_back(end);
      }
    }
  }

  // Whether a break, in any of its forms, can begin with this byte.
  static bool may_break(char c) {
    // 0xC2 and 0xE2 lead the soft hyphen and the zero-width characters in UTF-8.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '<' || c == '%' || c == '\\' ||
           c == '&' || c == '+' || c == '\xC2' || c == '\xE2';
  }

  // The end of a tag that begins at text[at]: '<', a name or '/' right after it ("a < b" is no
  // tag), and the first '>' within max_tag bytes with no '<' before it; each bracket and the
  // slash as they stand or escaped.
  void tag_at(std::string_view text, std::size_t at, std::vector<std::size_t>& ends) {
    const Unit& open = tag_marks_[0];
    const Unit& close = tag_marks_[1];
    const Unit& slash = tag_marks_[2];
    marks_.clear();
    forms_at(text, at, open, marks_);
    for (const std::size_t inside : marks_) {
      if (inside >= text.size()) continue;
      if (!ascii_letter(text[inside])) {
        closing_.clear();
        forms_at(text, inside, slash, closing_);
        if (closing_.empty()) continue;
      }
      const std::size_t limit = std::min(text.size(), at + max_tag);
      for (std::size_t k = inside; k < limit && text[k] != '<'; ++k) {
        closing_.clear();
        forms_at(text, k, close, closing_);
        if (closing_.empty()) continue;
        ends.push_back(closing_.front());
        break;
      }
    }
  }

  std::vector<Unit> units_;
  std::size_t shortest_;
  std::vector<Unit> separators_;
  std::vector<Unit> tag_marks_;  // '<', '>', '/'
  // The characters of the token that can begin at a byte: those whose first byte it is, and after
  // the start of an escape, all of them, in the token's order (only the useful starts).
  std::array<std::vector<std::size_t>, 256> starting_with_{};
  std::vector<std::size_t> reached_;
  std::vector<std::size_t> next_;
  std::vector<std::size_t> broken_;
  std::vector<std::size_t> joins_;
  std::vector<std::size_t> pending_;
  std::vector<std::size_t> found_;
  std::vector<std::size_t> marks_;
  std::vector<std::size_t> closing_;
  // Which ends breaks_after has found in its current call, by their distance from its start.
  std::vector<std::uint32_t> seen_ = std::vector<std::uint32_t>(max_breaks + 1, 0);
  std::uint32_t call_ = 0;
};

// `text` with the echoes the finder finds hidden (see hide_login).
std::string hide_echoes(EchoFinder& finder, std::string text, std::size_t scan) {
  std::string out;
  out.reserve(text.size());
  // Where the last hidden piece ended, in the text and in `out`: a piece that follows it with
  // nothing but breaks between (a login split over two lines) joins its marker.
  std::optional<std::size_t> piece_end;
  std::size_t marker_end = 0;
  const std::size_t stop = std::min(scan, text.size());
  std::size_t i = 0;
  while (i < stop) {
    if (const auto end = finder.piece_at(text, i)) {
      if (piece_end && finder.only_breaks(text, *piece_end, i)) {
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

}  // namespace

std::string hide_login(std::string text, std::string_view token, std::size_t scan) {
  if (token.empty()) return text;
  EchoFinder finder(token);
  return hide_echoes(finder, std::move(text), scan);
}

std::string hide_login_in_document(std::string document, std::string_view token) {
  if (token.empty()) return document;
  json::Reader check(document);
  if (!check.skip() || !check.finish()) return hide_login(std::move(document), token);
  EchoFinder finder(token);
  std::string out;
  out.reserve(document.size());
  // In a valid document every quote outside a string opens one, and a string ends at the first
  // quote that no backslash escapes.
  for (std::size_t i = 0; i < document.size();) {
    if (document[i] != '"') {
      out += document[i++];
      continue;
    }
    std::size_t end = i + 1;
    while (document[end] != '"') end += document[end] == '\\' ? 2 : 1;
    const std::string_view literal(document.data() + i, end + 1 - i);
    i = end + 1;
    json::Result<std::string> text = json::parse<std::string>(literal);
    if (!text) {
      out += literal;
      continue;
    }
    std::string hidden = hide_echoes(finder, *text, std::string::npos);
    if (hidden == *text) {
      out += literal;
    } else {
      json::append(out, hidden, json::Form::compact);
    }
  }
  return out;
}

}  // namespace quobe::tracker::detail
