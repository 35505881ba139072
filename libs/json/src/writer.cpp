#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include <dragonbox/dragonbox.h>

#include "decimal.hpp"
#include "quobe/json/json.hpp"
#include "quobe/json/utf8.hpp"

namespace quobe::json {

namespace {

// Room for any float: a sign, 17 digits, "0.0000" before them or an exponent after them; the
// layout below also copies whole 16-byte pieces past the end of the shorter ones.
constexpr std::size_t max_float_length = 48;

// The eight decimal digits of v < 10^8 as eight characters in one word, the first in its lowest
// byte: four digits in each half, then two in each quarter, then one in each byte, with
// multiplications in place of divisions.
std::uint64_t eight_digits(std::uint32_t v) {
  std::uint64_t merged = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
  const std::uint64_t hundreds = ((merged * 10486) >> 20) & ((0x7FULL << 32) | 0x7FULL);
  merged = ((merged - hundreds * 100) << 16) | hundreds;
  const std::uint64_t tens = ((merged * 103) >> 10) & 0x000F000F000F000FULL;
  merged = ((merged - tens * 10) << 8) | tens;
  return merged | 0x3030303030303030ULL;
}

// How many decimal digits v has, for 0 < v < 10^17.
int digit_count(std::uint64_t v) {
  // 1233 / 4096 is just above log10(2): the guess is the count or one less.
  const int guess = ((64 - std::countl_zero(v)) * 1233) >> 12;
  return guess + (v >= detail::powers_of_ten[guess] ? 1 : 0);
}

// The shortest digits that read back as v, laid out at once: fixed notation ("12.0", "0.25",
// "0.00001") from 1e-5 up to 1e16, the exponent form ("1e16", "1.5e-7") outside. The digits are
// Dragonbox's search for the shortest decimal, the layout is ours. A route is mostly coordinates
// of 16 or 17 digits whose signs come and go: the common paths take no branch on the sign or the
// number of digits, and copy pieces of a fixed size.
char* format_float_into(char* out, double v) {
  if (!std::isfinite(v)) {
    std::memcpy(out, "null", 4);
    return out + 4;
  }
  char* p = out;
  *p = '-';
  p += std::signbit(v) ? 1 : 0;
  if (v == 0) {
    std::memcpy(p, "0.0", 3);
    return p + 3;
  }
  // v is significand × 10^exponent. Full-precision coordinates seldom end in zeros: Dragonbox only
  // says when the digits may, and they are dropped here in the rare case that they do.
  auto decimal = jkj::dragonbox::to_decimal(v, jkj::dragonbox::policy::sign::ignore,
                                            jkj::dragonbox::policy::trailing_zero::report);
  if (decimal.may_have_trailing_zeros) {
    while (decimal.significand % 10 == 0) {
      decimal.significand /= 10;
      ++decimal.exponent;
    }
  }
  std::uint64_t significand = decimal.significand;
  const int n = digit_count(significand);
  // Where the decimal point goes, counted from the first digit.
  const int point = n + decimal.exponent;

  // All 17 places of the significand, leading zeros included, and 16 spare bytes so that every
  // copy below can take 16 at once.
  char places[17 + 16] = {};
  const std::uint64_t last = eight_digits(static_cast<std::uint32_t>(significand % 100'000'000));
  significand /= 100'000'000;
  const std::uint64_t middle = eight_digits(static_cast<std::uint32_t>(significand % 100'000'000));
  places[0] = static_cast<char>('0' + significand / 100'000'000);
  std::memcpy(places + 1, &middle, 8);
  std::memcpy(places + 9, &last, 8);
  const char* const digits = places + 17 - n;

  if (decimal.exponent >= 0 && point <= 16) {  // a whole number
    std::memcpy(p, digits, 16);
    std::memcpy(p + n, "0000000000000000", 16);
    std::memcpy(p + point, ".0", 2);
    return p + point + 2;
  }
  if (point > 0 && point <= 16) {
    std::memcpy(p, digits, 16);
    p[point] = '.';
    std::memcpy(p + point + 1, digits + point, 16);
    return p + n + 1;
  }
  if (point > -5 && point <= 0) {
    std::memcpy(p, "0.0000", 6);
    p += 2 - point;
    std::memcpy(p, digits, 16);
    p[16] = digits[16];
    return p + n;
  }
  *p++ = digits[0];
  if (n > 1) {
    *p++ = '.';
    std::memcpy(p, digits + 1, 16);
    p += n - 1;
  }
  *p++ = 'e';
  return std::to_chars(p, p + 8, point - 1).ptr;
}

// A line feed and the indentation of up to 127 levels, copied as one piece.
constexpr std::size_t max_indent_depth = 127;
constexpr auto newline_and_spaces = [] {
  std::array<char, 1 + 2 * max_indent_depth> text{};
  text.fill(' ');
  text[0] = '\n';
  return text;
}();

}  // namespace

std::string format_float(double v) {
  char buf[max_float_length];
  return std::string(buf, format_float_into(buf, v));
}

std::string Error::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Writer::Writer(std::string& out, Form form)
    : out_(&out),
      buffer_(std::make_unique_for_overwrite<char[]>(buffer_size)),
      pos_(buffer_.get()),
      end_(pos_ + buffer_size),
      form_(form) {}

Writer::Writer(ByteSink& sink, Form form)
    : sink_(&sink),
      buffer_(std::make_unique_for_overwrite<char[]>(first_sink_buffer_size)),
      pos_(buffer_.get()),
      end_(pos_ + first_sink_buffer_size),
      form_(form) {}

Writer::~Writer() { hand_over(offset()); }

void Writer::hand_over(std::size_t size) {
  if (size == 0) return;
  if (out_ != nullptr) {
    out_->append(buffer_.get(), size);
  } else {
    sink_->write({buffer_.get(), size});
  }
  handed_over_ += size;
}

void Writer::make_room(std::size_t n) {
  std::size_t used = offset();
  // A sorted object moves its members when it closes, so it stays in the buffer until then.
  if (form_ != Form::sorted || frames_.empty()) {
    hand_over(used);
    used = 0;
  }
  auto capacity = static_cast<std::size_t>(end_ - buffer_.get());
  if (sink_ != nullptr && used == 0 && capacity < sink_buffer_size &&
      handed_over_ / 8 >= 2 * capacity) {
    capacity = std::min(std::bit_floor(handed_over_ / 8), sink_buffer_size);
    // The old one goes first, so the two are never held at once; should the new one fail, the
    // Writer is left holding nothing to hand over.
    buffer_.reset();
    pos_ = end_ = nullptr;
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
    end_ = buffer_.get() + capacity;
  }
  if (used + n > capacity) {
    const std::size_t grown = std::max(used + n, 2 * capacity);
    auto bigger = std::make_unique_for_overwrite<char[]>(grown);
    std::memcpy(bigger.get(), buffer_.get(), used);
    buffer_ = std::move(bigger);
    end_ = buffer_.get() + grown;
  }
  pos_ = buffer_.get() + used;
}

void Writer::put_in_pieces(std::string_view bytes) {
  while (bytes.size() > static_cast<std::size_t>(end_ - pos_)) {
    // Fill the room left and go on in a fresh buffer.
    const auto free = static_cast<std::size_t>(end_ - pos_);
    std::memcpy(pos_, bytes.data(), free);
    pos_ += free;
    bytes.remove_prefix(free);
    make_room(std::min(bytes.size(), static_cast<std::size_t>(end_ - buffer_.get())));
  }
  std::memcpy(pos_, bytes.data(), bytes.size());
  pos_ += bytes.size();
}

void Writer::null() { put("null"); }

void Writer::write_bool(bool v) { put(v ? std::string_view("true") : std::string_view("false")); }

void Writer::write_signed(std::int64_t v) {
  char* p = room(24);
  pos_ = std::to_chars(p, p + 24, v).ptr;
}

void Writer::write_unsigned(std::uint64_t v) {
  char* p = room(24);
  pos_ = std::to_chars(p, p + 24, v).ptr;
}

void Writer::write_float(double v) { pos_ = format_float_into(room(max_float_length), v); }

void Writer::write_doubles(std::span<const double> values) {
  // As an array writer would lay them out, one level below the current one.
  const std::size_t depth = frames_.size() + 1;
  put('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) put(',');
    if (form_ == Form::pretty) newline_and_indent(depth);
    write_float(values[i]);
  }
  if (form_ == Form::pretty && !values.empty()) newline_and_indent(depth - 1);
  put(']');
}

void Writer::write_string(std::string_view v) {
  static constexpr char hex[] = "0123456789abcdef";
  put('"');
  std::size_t i = 0;
  while (i < v.size()) {
    // Copy the longest run that needs no escape in one go.
    std::size_t run = i;
    while (run < v.size()) {
      const auto c = static_cast<unsigned char>(v[run]);
      if (c < 0x20 || c == '"' || c == '\\') break;
      if (c < 0x80) {
        ++run;
        continue;
      }
      const int len = utf8_sequence(v, run);
      if (len < 0) break;
      run += static_cast<std::size_t>(len);
    }
    put(v.substr(i, run - i));
    i = run;
    if (i == v.size()) break;

    const auto c = static_cast<unsigned char>(v[i]);
    if (c >= 0x80) {
      // Not UTF-8: one replacement character for the broken sequence keeps the text valid JSON.
      put("\xEF\xBF\xBD");
      i += static_cast<std::size_t>(-utf8_sequence(v, i));
      continue;
    }
    put('\\');
    switch (c) {
      case '"': put('"'); break;
      case '\\': put('\\'); break;
      case '\b': put('b'); break;
      case '\f': put('f'); break;
      case '\n': put('n'); break;
      case '\r': put('r'); break;
      case '\t': put('t'); break;
      default: {
        const char escape[] = {'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        put(std::string_view(escape, sizeof escape));
      }
    }
    ++i;
  }
  put('"');
}

void Writer::raw(std::string_view json_text) { put(json_text); }

void Writer::newline_and_indent(std::size_t depth) {
  // The usual depths as one copy of a fixed size, which the compiler lays out as a few moves:
  // whatever it puts past the indentation is overwritten by what comes next.
  constexpr std::size_t piece = 64;
  if (1 + 2 * depth <= piece) {
    char* p = room(piece);
    std::memcpy(p, newline_and_spaces.data(), piece);
    pos_ = p + 1 + 2 * depth;
    return;
  }
  const std::string_view text(newline_and_spaces.data(), newline_and_spaces.size());
  if (depth <= max_indent_depth) return put(text.substr(0, 1 + 2 * depth));
  put(text);
  for (depth -= max_indent_depth; depth > 0; depth -= std::min(depth, max_indent_depth)) {
    put(text.substr(1, 2 * std::min(depth, max_indent_depth)));
  }
}

void Writer::begin_container(bool object) {
  put(object ? '{' : '[');
  frames_.push_back({object, 0, offset(), members_.size(), keys_.size()});
}

void Writer::end_container() {
  assert(!frames_.empty());
  const Frame frame = frames_.back();
  frames_.pop_back();
  if (form_ == Form::pretty && frame.count > 0) newline_and_indent(frames_.size());
  if (frame.object && form_ == Form::sorted) {
    sort_members(frame);
    members_.resize(frame.members_mark);
    keys_.resize(frame.keys_mark);
  }
  put(frame.object ? '}' : ']');
}

void Writer::begin_element() {
  assert(!frames_.empty() && !frames_.back().object);
  Frame& frame = frames_.back();
  if (frame.count++ > 0) put(',');
  if (form_ == Form::pretty) newline_and_indent(frames_.size());
}

void Writer::begin_key(std::string_view key) {
  assert(!frames_.empty() && frames_.back().object);
  Frame& frame = frames_.back();
  if (frame.count++ > 0) put(',');
  if (form_ == Form::pretty) newline_and_indent(frames_.size());
  if (form_ == Form::sorted) {
    members_.push_back({keys_.size(), key.size(), offset()});
    keys_.append(key);
  }
  write_string(key);
  put(form_ == Form::pretty ? std::string_view(": ") : std::string_view(":"));
}

// Members were written in the caller's order; put them in byte-wise key order. Each object moves
// only its own bytes once, and nested objects were already sorted when they closed.
void Writer::sort_members(const Frame& frame) {
  const std::size_t first = frame.members_mark;
  const std::size_t n = members_.size() - first;
  auto key_of = [&](std::size_t index) {
    const Member& m = members_[first + index];
    return std::string_view(keys_).substr(m.key_offset, m.key_length);
  };
  bool in_order = true;
  for (std::size_t i = 1; i < n && in_order; ++i) in_order = key_of(i - 1) <= key_of(i);
  if (in_order) return;

  order_.resize(n);
  for (std::size_t i = 0; i < n; ++i) order_[i] = i;
  std::stable_sort(order_.begin(), order_.end(),
                   [&](std::size_t a, std::size_t b) { return key_of(a) < key_of(b); });

  // The object's bytes are all in the buffer (nothing leaves it while an object is open), and
  // they keep their length: rewrite them in place from a copy.
  const std::size_t base = frame.content_start;
  scratch_.assign(buffer_.get() + base, offset() - base);
  pos_ = buffer_.get() + base;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = order_[k];
    const std::size_t start = members_[first + i].start - base;
    // A member ends at the comma before the next one, or at the end of the object.
    const std::size_t end = i + 1 < n ? members_[first + i + 1].start - base - 1 : scratch_.size();
    if (k > 0) put(',');
    put(std::string_view(scratch_).substr(start, end - start));
  }
}

ObjectWriter::ObjectWriter(Writer& w) : w_(w) { w_.begin_container(true); }
ObjectWriter::~ObjectWriter() { w_.end_container(); }
ArrayWriter::ArrayWriter(Writer& w) : w_(w) { w_.begin_container(false); }
ArrayWriter::~ArrayWriter() { w_.end_container(); }

}  // namespace quobe::json
