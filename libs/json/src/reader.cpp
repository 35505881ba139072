/*
 * Parses JSON text into typed values through a Reader that holds one window of bytes: a whole
 * document, a captured RawValue, or a buffer that refill fills from a ByteSource, dropping
 * consumed bytes and advancing base_ so that offsets stay absolute. Scalars are read by read_
 * calls that skip white space first and name what was found when the type is wrong; ObjectReader
 * and ArrayReader walk containers and, on each next(), skip whatever member or element the caller
 * left unread. The first error sticks, and the read_ calls then return at once. parse_number and
 * capture lower keep_ so that a refill cannot drop the bytes they still have to copy.
 */
#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fast_float/fast_float.h>

#include "decimal.hpp"
#include "quobe/json/json.hpp"
#include "quobe/json/utf8.hpp"

namespace quobe::json {

namespace {

// Takes an int so that the -1 that peek_byte and skip_space return at the end is simply no digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes cp as 1 to 4 bytes; callers pass at most 0x10FFFF, the largest value a surrogate pair
// combines to. Example: U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then 0x80|0x29 = 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Eight bytes of text as one little-endian word: the first byte is the lowest.
std::uint64_t word_at(const char* p) {
  // The digit and space tricks rely on the first text byte being the lowest, so that countr_zero
  // finds the first byte that differs.
  static_assert(std::endian::native == std::endian::little);
  std::uint64_t word = 0;
  std::memcpy(&word, p, 8);
  return word;
}

// The top bit of each byte of word that is no digit, and maybe of bytes after it.
std::uint64_t non_digits(std::uint64_t word) {
  // A byte above '9' overflows into its top bit when 0x46 is added, one below '0' when 0x30 is
  // taken away; what carries over stays in the bytes after it.
  return ((word + 0x4646464646464646) | (word - 0x3030303030303030)) & 0x8080808080808080;
}

// The value of eight digits, the first in the lowest byte.
std::uint32_t eight_digits_value(std::uint64_t word) {
  // Example "12345678": after subtracting '0' each byte holds one digit; the pair step leaves 12,
  // 34, 56 and 78 in the even bytes; the multiplies gather 12·10^6 + 34·10^4 + 56·100 + 78 =
  // 12,345,678 in the top half, with no carries from the low half.
  word -= 0x3030303030303030;
  word = (word * 10) + (word >> 8);  // pairs
  word = (((word & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
          (((word >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >> 32;
  return static_cast<std::uint32_t>(word);
}

// Reads the digits from p on into significand (which wraps past 19 digits); where they end.
[[gnu::always_inline]] inline const char* read_digits(const char* p, const char* end,
                                                     std::uint64_t& significand) {
  // The word path needs eight readable bytes; the last few bytes of the window go one at a time
  // below.
  while (end - p >= 8) {
    std::uint64_t word = word_at(p);
    const std::uint64_t others = non_digits(word);
    // The digits before the first other byte, moved up to the end of the word behind zeros.
    const int count = others == 0 ? 8 : std::countr_zero(others) / 8;
    // The first byte is no digit, so nothing is added.
    if (count == 0) return p;
    if (count < 8) {
      // Example: with count 3 and "123x", shifting by 40 bits puts 1, 2 and 3 in the top three
      // bytes, and the low five bytes are filled with '0', so the eight digits read as 00000123.
      word = (word << (8 * (8 - count))) | (0x3030303030303030 >> (8 * count));
    }
    significand = significand * detail::powers_of_ten[count] + eight_digits_value(word);
    p += count;
    if (count < 8) return p;
  }
  for (; p < end && is_digit(*p); ++p) {
    significand = significand * 10 + static_cast<unsigned>(*p - '0');
  }
  return p;
}

// A text as error messages quote it: in double quotes, with quotes, backslashes and control
// characters escaped.
std::string quoted(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
          out += "}";
        } else {
          out.push_back(ch);
        }
    }
  }
  out += "\"";
  return out;
}

// Whether a decimal literal that does not fit a double is too large (rather than too small).
bool overflows(std::string_view literal) {
  // Only called after from_chars reported the value out of range. Examples: "1e400" gives
  // magnitude 1 plus exponent 400, so it is too large; "0.001e-400" gives magnitude -2 plus -400,
  // so it is too small.
  long long magnitude = 0;  // decimal exponent of the first significant digit, plus one
  bool seen_nonzero = false;
  bool after_point = false;
  std::size_t i = 0;
  if (i < literal.size() && literal[i] == '-') ++i;
  for (; i < literal.size() && literal[i] != 'e' && literal[i] != 'E'; ++i) {
    const char c = literal[i];
    if (c == '.') {
      after_point = true;
    } else if (!after_point) {
      seen_nonzero = seen_nonzero || c != '0';
      if (seen_nonzero) ++magnitude;
    } else if (!seen_nonzero) {
      seen_nonzero = c != '0';
      if (!seen_nonzero) --magnitude;
    }
  }
  long long exponent = 0;
  if (i < literal.size()) {
    ++i;
    bool negative = false;
    if (i < literal.size() && (literal[i] == '+' || literal[i] == '-')) negative = literal[i++] == '-';
    for (; i < literal.size(); ++i) {
      // The clamp keeps a long exponent from overflowing long long; a billion already decides the
      // answer.
      exponent = std::min<long long>(exponent * 10 + (literal[i] - '0'), 1'000'000'000);
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

// Example: two texts give "`a` or `b`", three give "one of `a`, `b`, `c`", one gives "`a`", none
// gives an empty text.
std::string one_of(std::span<const std::string_view> texts) {
  std::string out;
  if (texts.size() > 2) out = "one of ";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += texts.size() == 2 ? " or " : ", ";
    out += "`";
    out += texts[i];
    out += "`";
  }
  return out;
}

}  // namespace

std::string detail::tuple_name(std::size_t size) {
  return "a tuple of size " + std::to_string(size);
}

// The whole document is the window and there is no source, so refill always returns false.
Reader::Reader(std::string_view document) : data_(document.data()), end_(document.size()) {}

// Bytes arrive only through refill, which reads into buffer_ and points data_ at it.
Reader::Reader(ByteSource& source) : source_(&source) { buffer_.resize(buffer_size); }

// Starts from the offset, line and line start recorded by capture, so errors point into the
// document the value came from; lines_ is one less because line numbers are lines_ + 1.
Reader::Reader(const RawValue& raw)
    : data_(raw.text.data()),
      end_(raw.text.size()),
      base_(raw.offset),
      lines_(raw.line - 1),
      line_start_(raw.line_start) {}

bool Reader::refill() {
  if (source_ == nullptr) return false;
  // What is consumed and not kept leaves the window; the rest moves to the front.
  const std::size_t drop = keep_ == SIZE_MAX ? pos_ : std::min(pos_, keep_ - base_);
  if (drop > 0) {
    std::memmove(buffer_.data(), buffer_.data() + drop, end_ - drop);
    pos_ -= drop;
    end_ -= drop;
    // base_ grows by the bytes dropped, so base_ + pos_ still names the same place in the
    // document.
    base_ += drop;
  }
  // If the kept bytes still fill the whole buffer, it doubles so the read below has room.
  if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // a long kept value
  const std::size_t n = source_->read(buffer_.data() + end_, buffer_.size() - end_);
  // A resize may move the buffer, so data_ is set again on every refill.
  data_ = buffer_.data();
  if (n == 0) {
    // A read of zero bytes is taken as the end, and later refills return false without reading.
    source_ = nullptr;  // the end: nothing more will come
    return false;
  }
  end_ += n;
  return true;
}

Error Reader::error_at(std::size_t consumed, std::string message) const {
  // Lines counted in white space, and a line feed among the bytes that ended the value (a control
  // character in a string, a broken number or literal).
  std::size_t line = lines_ + 1;
  std::size_t line_start = line_start_;
  // Newlines that skip_space passed are already counted in lines_; this scans only from
  // line_start_ (or the window's start, if that line began in dropped bytes) up to consumed.
  // Example: line_start_ 10 past base_, a '\n' at 20 and consumed 25 give one more line and column
  // 4.
  for (std::size_t i = line_start_ > base_ ? line_start_ - base_ : 0; i < consumed; ++i) {
    if (data_[i] == '\n') {
      ++line;
      line_start = base_ + i + 1;
    }
  }
  return Error{std::move(message), line, base_ + consumed - line_start};
}

// The first error wins; later failures are ignored, so the message names the real cause.
void Reader::fail_at(std::size_t consumed, std::string message) {
  if (error_) return;
  error_ = error_at(consumed, std::move(message));
}

Error Reader::error_here(std::string message) const { return error_at(pos_, std::move(message)); }

void Reader::fail_with(Error error) {
  if (!error_) error_ = std::move(error);
}

void Reader::fail(std::string message) { fail_at(pos_, std::move(message)); }

void Reader::fail_peek(std::string message) {
  // A refill first makes the peeked byte visible, so the error can stand just after it; at the end
  // it stands at end_.
  if (pos_ == end_) refill();
  fail_at(std::min(pos_ + 1, end_), std::move(message));
}

int Reader::skip_space() {
  while (true) {
    const int c = skip_space_in_window();
    // -1 comes only when the window holds nothing but white space and the source is done.
    if (c >= 0 || !refill()) return c;
  }
}

int Reader::skip_space_in_window() {
  constexpr std::uint64_t spaces = 0x2020202020202020;
  while (pos_ < end_) {
    const char c = data_[pos_];
    if (c == ' ') {
      // Indentation comes in runs of spaces: the rest of the run eight bytes at a time.
      ++pos_;
      while (end_ - pos_ >= 8) {
        const std::uint64_t others = word_at(data_ + pos_) ^ spaces;
        // countr_zero of 0 is 64, so a word of eight spaces advances by eight and the loop goes
        // on; otherwise it advances to the first byte that is no space.
        pos_ += static_cast<std::size_t>(std::countr_zero(others) / 8);
        if (others != 0) break;
      }
    } else if (c == '\n') {
      ++pos_;
      // Only line feeds count as new lines; carriage returns and tabs are just skipped.
      ++lines_;
      line_start_ = base_ + pos_;
    } else if (c == '\t' || c == '\r') {
      ++pos_;
    } else {
      return static_cast<unsigned char>(c);
    }
  }
  return -1;
}

// A fast path for an array of exactly count plain numbers lying whole in the window. On anything
// else it restores the position and line counters and returns false without recording an error, so
// the caller can take the general path.
bool Reader::read_floats_in_window(double* out, std::size_t count) {
  const std::size_t start = pos_;
  const std::size_t lines = lines_;
  const std::size_t line_start = line_start_;
  const auto give_up = [&] {
    pos_ = start;
    lines_ = lines;
    line_start_ = line_start;
    return false;
  };
  // depth_ is never changed here; at the limit the general path is left to report it.
  if (depth_ >= max_depth || skip_space_in_window() != '[') return give_up();
  ++pos_;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      if (skip_space_in_window() != ',') return give_up();
      ++pos_;
    }
    const int c = skip_space_in_window();
    Number n;
    if ((c != '-' && !is_digit(c)) || !parse_plain_number(n)) return give_up();
    switch (n.type) {
      case Number::Type::unsigned_int: out[i] = static_cast<double>(n.u); break;
      case Number::Type::negative_int: out[i] = static_cast<double>(n.i); break;
      case Number::Type::floating: out[i] = n.f; break;
    }
  }
  if (skip_space_in_window() != ']') return give_up();
  ++pos_;
  return true;
}

Kind Reader::peek() {
  // After an error every peek returns end, so loops driven by peek stop.
  if (!ok()) return Kind::end;
  const int c = peek_after_space();
  switch (c) {
    case -1: return Kind::end;
    case 'n': return Kind::null;
    case 't':
    case 'f': return Kind::boolean;
    case '"': return Kind::string;
    case '[': return Kind::array;
    case '{': return Kind::object;
    default: return c == '-' || is_digit(c) ? Kind::number : Kind::other;
  }
}

// Consumes the bracket and counts one more level only when the next value is that container and
// the depth limit allows it; a wrong type is reported through type_error.
bool Reader::open_container(char bracket, std::string_view expected) {
  if (!ok()) return false;
  if (peek_after_space() != bracket) return type_error(expected);
  if (depth_ >= max_depth) {
    fail_peek("recursion limit exceeded");
    return false;
  }
  ++depth_;
  ++pos_;
  return true;
}

// Callers have already seen the closing bracket. Returning false lets them write open_ =
// close_container().
bool Reader::close_container() {
  ++pos_;
  --depth_;
  return false;
}

bool Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (peek_byte() < 0) {
      fail("EOF while parsing a value");
      return false;
    }
    // The byte is consumed before the check, so a wrong letter leaves the error just after it.
    if (data_[pos_++] != expected) {
      fail("expected ident");
      return false;
    }
  }
  return true;
}

bool Reader::Number::set_integer(std::uint64_t magnitude, bool negative) {
  constexpr std::uint64_t i64_magnitude = std::uint64_t{1} << 63;
  if (!negative) {
    type = Type::unsigned_int;
    u = magnitude;
    return true;
  }
  // Negative magnitudes above 2^63 do not fit int64; false makes the caller produce a float. "-0"
  // gives a negative_int of 0.
  if (magnitude > i64_magnitude) return false;
  type = Type::negative_int;
  i = magnitude == i64_magnitude ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(magnitude);
  return true;
}

// A number whose literal lies whole in the window, followed by a byte that is no part of it, with
// at most 19 digits and no exponent: what every number written by this program's writers is, bar
// the very large and the very small. Its digits are read once, straight from the window, and
// converted without going through the text again. False for anything else, with nothing consumed.
bool Reader::parse_plain_number(Number& out) {
  const char* const begin = data_ + pos_;
  const char* const end = data_ + end_;
  const char* p = begin;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  const char* const digits = p;
  std::uint64_t significand = 0;
  // A leading zero takes only itself; a digit after it makes the check below give up, so the full
  // parse reports it.
  if (p < end && *p == '0') {
    ++p;
  } else {
    p = read_digits(p, end, significand);
  }
  const std::size_t whole_digits = static_cast<std::size_t>(p - digits);
  // A literal that reaches the window's end may go on past it.
  if (whole_digits == 0 || p == end) return false;
  std::size_t fraction_digits = 0;
  if (*p == '.') {
    const char* const fraction = ++p;
    p = read_digits(p, end, significand);
    fraction_digits = static_cast<std::size_t>(p - fraction);
    if (fraction_digits == 0) return false;
  }
  // 19 digits always fit in 64 bits; a number that goes on (a digit after a leading zero, an
  // exponent, the end of the window) is left to the full parse.
  if (p == end || whole_digits + fraction_digits > 19 || is_digit(*p) || *p == 'e' || *p == 'E') {
    return false;
  }
  pos_ += static_cast<std::size_t>(p - begin);
  // "12.5" has significand 125 and one fraction digit, so it becomes 125 × 10^-1 below; integers
  // that do not fit int64 or uint64 also end there.
  if (fraction_digits == 0 && out.set_integer(significand, negative)) return true;
  out.type = Number::Type::floating;
  // The nearest double to significand × 10^-fraction_digits, by the Eisel-Lemire method; in the
  // rare case where that cannot decide, from the literal.
  const auto binary = fast_float::compute_float<fast_float::binary_format<double>>(
      -static_cast<std::int64_t>(fraction_digits), significand);
  if (binary.power2 < 0) {
    std::from_chars(begin, p, out.f);
  } else {
    fast_float::to_float(negative, binary, out.f);
  }
  return true;
}

bool Reader::parse_number(Number& out) {
  if (parse_plain_number(out)) return true;
  // The literal stays in the window until it is converted.
  const std::size_t start = offset();
  // keep_ is lowered to the literal's start so refills while scanning keep its bytes; Restore puts
  // back the earlier value on every return.
  const std::size_t kept_before = keep_;
  keep_ = std::min(keep_, start);
  struct Restore {
    std::size_t& keep;
    std::size_t value;
    ~Restore() { keep = value; }
  } restore{keep_, kept_before};

  const bool negative = peek_byte() == '-';
  if (negative) ++pos_;
  if (peek_byte() < 0) {
    fail("EOF while parsing a value");
    return false;
  }
  const char first = data_[pos_++];
  std::uint64_t significand = 0;
  bool is_float = false;
  if (first == '0') {
    if (is_digit(peek_byte())) {
      fail_peek("invalid number");
      return false;
    }
  } else if (is_digit(first)) {
    significand = static_cast<std::uint64_t>(first - '0');
    while (is_digit(peek_byte())) {
      const auto digit = static_cast<std::uint64_t>(data_[pos_++] - '0');
      // Once the next digit would overflow, is_float is set and the rest of the digits are only
      // scanned, since from_chars later converts the whole literal.
      if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        is_float = true;  // too long for 64 bits: the value becomes a float
      } else {
        significand = significand * 10 + digit;
      }
    }
  } else {
    fail("invalid number");
    return false;
  }
  if (peek_byte() == '.') {
    ++pos_;
    const int next = peek_byte();
    if (!is_digit(next)) {
      fail_peek(next < 0 ? "EOF while parsing a value" : "invalid number");
      return false;
    }
    while (is_digit(peek_byte())) ++pos_;
    is_float = true;
  }
  if (peek_byte() == 'e' || peek_byte() == 'E') {
    ++pos_;
    if (peek_byte() == '+' || peek_byte() == '-') ++pos_;
    if (peek_byte() < 0) {
      fail("EOF while parsing a value");
      return false;
    }
    if (!is_digit(data_[pos_++])) {
      fail("invalid number");
      return false;
    }
    while (is_digit(peek_byte())) ++pos_;
    is_float = true;
  }

  // A negative integer below the int64 range falls through here and is converted as a float.
  if (!is_float && out.set_integer(significand, negative)) return true;
  const std::string_view literal(data_ + (start - base_), offset() - start);
  double value = 0;
  const auto res = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    if (overflows(literal)) {
      fail("number out of range");
      return false;
    }
    // A literal too small for a double becomes a zero with the literal's sign, so "-1e-400" gives
    // -0.0, while "1e400" fails above.
    value = negative ? -0.0 : 0.0;
  }
  out.type = Number::Type::floating;
  out.f = value;
  return true;
}

bool Reader::parse_string(std::string& out) {
  out.clear();
  while (true) {
    std::size_t run = pos_;
    while (run < end_) {
      const auto c = static_cast<unsigned char>(data_[run]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++run;
    }
    // The run is copied before peek_byte may refill, because a refill moves or drops the bytes
    // already consumed.
    out.append(data_ + pos_, run - pos_);
    pos_ = run;
    if (peek_byte() < 0) {
      fail("EOF while parsing a string");
      return false;
    }
    const char c = data_[pos_];
    // The refill brought more plain bytes, so the scan starts over.
    if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) continue;  // more came
    ++pos_;
    if (c == '"') break;
    if (c != '\\') {
      fail("control character (\\u0000-\\u001F) found while parsing a string");
      return false;
    }
    if (peek_byte() < 0) {
      fail("EOF while parsing a string");
      return false;
    }
    switch (data_[pos_++]) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        auto hex4 = [&](std::uint32_t& v) {
          v = 0;
          for (int k = 0; k < 4; ++k) {
            if (peek_byte() < 0) {
              fail("EOF while parsing a string");
              return false;
            }
            // The error stands at the digit that is wrong, as every other error stands where the
            // reading stopped.
            const int h = hex_value(data_[pos_++]);
            if (h < 0) {
              fail("invalid escape");
              return false;
            }
            v = (v << 4) | static_cast<std::uint32_t>(h);
          }
          return true;
        };
        // The second half of a surrogate pair must follow as "\u" at once.
        auto expect = [&](char ch) {
          if (peek_byte() < 0) {
            fail("EOF while parsing a string");
            return false;
          }
          if (data_[pos_++] != ch) {
            fail("unexpected end of hex escape");
            return false;
          }
          return true;
        };
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        // A second half with no first half before it is rejected.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          fail("lone leading surrogate in hex escape");
          return false;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          std::uint32_t low = 0;
          if (!expect('\\') || !expect('u') || !hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) {
            fail("lone leading surrogate in hex escape");
            return false;
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default: fail("invalid escape"); return false;
    }
  }
  // Escapes only give whole sequences, so the text is valid exactly when every run of raw bytes
  // between them is.
  if (!valid_utf8(out)) {
    fail("invalid unicode code point");
    return false;
  }
  return true;
}

std::string Reader::unexpected_text(const Number& n) const {
  switch (n.type) {
    case Number::Type::unsigned_int: return "integer `" + std::to_string(n.u) + "`";
    case Number::Type::negative_int: return "integer `" + std::to_string(n.i) + "`";
    case Number::Type::floating: break;
  }
  return "floating point `" + format_float(n.f) + "`";
}

// The next value is not of the expected type: say what it is. A scalar is read first (so the
// position is after it, and a broken scalar reports its own syntax error); a container is not.
bool Reader::type_error(std::string_view expected) {
  std::string found;
  switch (peek_byte()) {
    case 'n':
      ++pos_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++pos_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      ++pos_;
      std::string s;
      if (!parse_string(s)) return false;
      found = "string " + quoted(s);
      break;
    }
    // Containers are not consumed, so the error stands at their opening bracket.
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    case -1: fail_peek("EOF while parsing a value"); return false;
    default: {
      if (peek_byte() != '-' && !is_digit(peek_byte())) {
        fail_peek("expected value");
        return false;
      }
      Number n;
      if (!parse_number(n)) return false;
      found = unexpected_text(n);
    }
  }
  // Example: a string where a boolean was wanted gives: invalid type: string "x", expected a
  // boolean.
  fail("invalid type: " + found + ", expected " + std::string(expected));
  return false;
}

bool Reader::read_string(std::string& out, std::string_view expected) {
  if (!ok()) return false;
  if (peek_after_space() != '"') return type_error(expected);
  ++pos_;
  return parse_string(out);
}

bool Reader::read_bool(bool& out) {
  if (!ok()) return false;
  const int c = peek_after_space();
  if (c == 't' || c == 'f') {
    ++pos_;
    out = c == 't';
    return parse_ident(out ? "rue" : "alse");
  }
  return type_error("a boolean");
}

bool Reader::read_null_if_present() {
  // No error when the next value is something else, so callers can go on to read it; a broken
  // "null" still fails in parse_ident.
  if (!ok() || peek_after_space() != 'n') return false;
  ++pos_;
  return parse_ident("ull");
}

bool Reader::read_number(Number& out, std::string_view expected) {
  if (!ok()) return false;
  const int c = peek_after_space();
  if (c != '-' && !is_digit(c)) return type_error(expected);
  return parse_number(out);
}

bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  Number n;
  if (!read_number(n, expected)) return false;
  if (n.type == Number::Type::floating) {
    fail("invalid type: " + unexpected_text(n) + ", expected " + std::string(expected));
    return false;
  }
  // Example: 300 with max 255 is an invalid value, as is any negative integer; 1.5 was an invalid
  // type above.
  if (n.type == Number::Type::negative_int || n.u > max) {
    fail("invalid value: " + unexpected_text(n) + ", expected " + std::string(expected));
    return false;
  }
  out = n.u;
  return true;
}

bool Reader::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max,
                         std::string_view expected) {
  Number n;
  if (!read_number(n, expected)) return false;
  if (n.type == Number::Type::floating) {
    fail("invalid type: " + unexpected_text(n) + ", expected " + std::string(expected));
    return false;
  }
  // Negative values are checked against min and the rest against max, each in the type it was
  // parsed in.
  const bool in_range = n.type == Number::Type::negative_int
                            ? n.i >= min
                            : n.u <= static_cast<std::uint64_t>(max);
  if (!in_range) {
    fail("invalid value: " + unexpected_text(n) + ", expected " + std::string(expected));
    return false;
  }
  out = n.type == Number::Type::negative_int ? n.i : static_cast<std::int64_t>(n.u);
  return true;
}

bool Reader::read_float(double& out, std::string_view expected) {
  Number n;
  if (!read_number(n, expected)) return false;
  switch (n.type) {
    // Integers above 2^53 are rounded to the nearest double.
    case Number::Type::unsigned_int: out = static_cast<double>(n.u); break;
    case Number::Type::negative_int: out = static_cast<double>(n.i); break;
    case Number::Type::floating: out = n.f; break;
  }
  return true;
}

// Reads a string into scratch_ and returns the index of the first text equal to it; any other
// string fails with the list of choices, and a non-string fails as a type error.
std::optional<std::size_t> Reader::read_variant(std::span<const std::string_view> texts) {
  if (!ok()) return std::nullopt;
  if (peek_after_space() != '"') {
    type_error(one_of(texts));
    return std::nullopt;
  }
  ++pos_;
  if (!parse_string(scratch_)) return std::nullopt;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == scratch_) return i;
  }
  fail("unknown variant `" + scratch_ + "`, expected " + one_of(texts));
  return std::nullopt;
}

bool Reader::skip_value() {
  switch (peek_after_space()) {
    case '[': {
      ArrayReader a(*this, "");
      while (a.next()) skip_value();
      return ok();
    }
    case '{': {
      // ObjectReader::next skips each value left unread, so the loop needs no body.
      ObjectReader o(*this, "");
      while (o.next()) {
      }
      return ok();
    }
    case '"':
      ++pos_;
      return parse_string(scratch_);
    case 'n':
    case 't':
    case 'f': {
      bool ignored = false;
      // peek_after_space has already placed pos_ on this byte, so peek_byte sees the same letter.
      return peek_byte() == 'n' ? read_null_if_present() : read_bool(ignored);
    }
    case -1: fail_peek("EOF while parsing a value"); return false;
    default: {
      if (peek_byte() != '-' && !is_digit(peek_byte())) {
        fail_peek("expected value");
        return false;
      }
      Number n;
      return parse_number(n);
    }
  }
}

bool Reader::skip() { return ok() && skip_value() && ok(); }

RawValue Reader::capture() {
  RawValue raw;
  if (!ok()) return raw;
  // White space is skipped first, so the captured text and its offset begin at the value's first
  // byte.
  peek_after_space();
  raw.offset = offset();
  raw.line = lines_ + 1;
  raw.line_start = line_start_;
  const std::size_t kept_before = keep_;
  // Pinning the start keeps the whole value in the window while skip reads it, so it can be copied
  // out afterwards.
  keep_ = std::min(keep_, raw.offset);
  skip();
  raw.text.assign(data_ + (raw.offset - base_), offset() - raw.offset);
  keep_ = kept_before;
  return raw;
}

bool Reader::finish() {
  if (!ok()) return false;
  // Only white space may follow the value.
  if (peek_after_space() != -1) fail_peek("trailing characters");
  return ok();
}

// True only when every byte of the window is consumed and the source gives no more.
bool Reader::exhausted() { return pos_ >= end_ && !refill(); }

// ---------------------------------------------------------------------------------------------

ObjectReader::ObjectReader(Reader& r, std::string_view expected)
    : r_(r), open_(r.open_container('{', expected)) {}

// Skips what the caller left unread: a key whose value was never asked for (after its colon), or a
// value that was asked for but not read, seen by the offset not having moved since any_value.
void ObjectReader::settle() {
  if (key_pending_) {
    key_pending_ = false;
    if (colon()) r_.skip_value();
  } else if (value_start_ != SIZE_MAX && r_.offset() == value_start_) {
    r_.skip_value();
  }
  value_start_ = SIZE_MAX;
}

bool ObjectReader::colon() {
  const int c = r_.peek_after_space();
  if (c == ':') {
    ++r_.pos_;
    return true;
  }
  r_.fail_peek(c == -1 ? "EOF while parsing an object" : "expected `:`");
  return false;
}

std::optional<std::string_view> ObjectReader::next() {
  if (!open_ || !r_.ok()) return std::nullopt;
  settle();
  if (!r_.ok()) return std::nullopt;
  int c = r_.peek_after_space();
  if (c == '}') {
    open_ = r_.close_container();
    return std::nullopt;
  }
  // A comma is only allowed before a member after the first; in front of the first member it falls
  // to the errors below.
  if (c == ',' && !first_) {
    ++r_.pos_;
    c = r_.peek_after_space();
  } else if (c == -1) {
    r_.fail_peek("EOF while parsing an object");
    return std::nullopt;
  } else if (!first_) {
    r_.fail_peek("expected `,` or `}`");
    return std::nullopt;
  }
  first_ = false;
  if (c == '"') {
    ++r_.pos_;
    if (!r_.parse_string(key_)) return std::nullopt;
    key_pending_ = true;
    // The view points into key_, which the following next() overwrites.
    return std::string_view(key_);
  }
  r_.fail_peek(c == '}' ? "trailing comma" : c == -1 ? "EOF while parsing a value" : "key must be a string");
  return std::nullopt;
}

Reader& ObjectReader::value() {
  if (r_.ok() && key_pending_) {
    // Only keys read through value() are recorded, so duplicates are found only among them, by a
    // linear scan of seen_.
    if (seen(key_)) {
      r_.fail("duplicate field `" + key_ + "`");
      return r_;
    }
    seen_.push_back(key_);
  }
  return any_value();
}

Reader& ObjectReader::any_value() {
  if (!r_.ok()) return r_;
  if (!key_pending_) {
    // A call out of order stops debug builds and, where asserts are off, becomes a read error.
    assert(!"value() called without a key");
    r_.fail("a value was asked for without a key");
    return r_;
  }
  key_pending_ = false;
  if (colon()) {
    // value_start_ is the value's first byte, so settle can tell whether the caller read it.
    r_.peek_after_space();
    value_start_ = r_.offset();
  }
  return r_;
}

bool ObjectReader::seen(std::string_view key) const {
  return std::find(seen_.begin(), seen_.end(), key) != seen_.end();
}

bool ObjectReader::missing(std::string_view key) {
  r_.fail("missing field `" + std::string(key) + "`");
  return false;
}

// Reports the first missing key in the order given; only keys read through value() count as
// present.
bool ObjectReader::require(std::initializer_list<std::string_view> keys) {
  if (!r_.ok()) return false;
  for (std::string_view key : keys) {
    if (!seen(key)) return missing(key);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

ArrayReader::ArrayReader(Reader& r, std::string_view expected)
    : r_(r), open_(r.open_container('[', expected)) {}

bool ArrayReader::next() {
  if (!open_ || !r_.ok()) return false;
  // An element the caller did not read, its start unchanged, is skipped so the next comma lines
  // up.
  if (element_start_ != SIZE_MAX && r_.offset() == element_start_) r_.skip_value();
  element_start_ = SIZE_MAX;
  if (!r_.ok()) return false;
  int c = r_.peek_after_space();
  if (c == ']') return open_ = r_.close_container();
  if (c == ',' && count_ > 0) {
    ++r_.pos_;
    c = r_.peek_after_space();
  } else if (c == -1) {
    r_.fail_peek("EOF while parsing a list");
    return false;
  } else if (count_ > 0) {
    r_.fail_peek("expected `,` or `]`");
    return false;
  }
  // After a comma, a closing bracket is a trailing comma and the end of input an unfinished value.
  if (c == ']' || c == -1) {
    r_.fail_peek(c == ']' ? "trailing comma" : "EOF while parsing a value");
    return false;
  }
  ++count_;
  element_start_ = r_.offset();
  return true;
}

// For callers that read a fixed number of elements and expect the end. True if the array is
// already closed; an extra element is "trailing characters", and "[1,2,]" a trailing comma.
bool ArrayReader::close() {
  if (!r_.ok()) return false;
  if (!open_) return true;
  const int c = r_.peek_after_space();
  if (c == ']') {
    open_ = r_.close_container();
    return true;
  }
  if (c == ',') {
    ++r_.pos_;
    r_.fail_peek(r_.peek_after_space() == ']' ? "trailing comma" : "trailing characters");
  } else {
    r_.fail_peek(c == -1 ? "EOF while parsing a list" : "trailing characters");
  }
  return false;
}

}  // namespace quobe::json
