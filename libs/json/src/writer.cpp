#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

#include "quobe/json/json.hpp"
#include "quobe/json/utf8.hpp"

namespace quobe::json {

namespace {

// Lays out the shortest round-trip digits of v: plain digits with ".0" up to 16 integer digits,
// "0.000ddd" down to 1e-5, the exponent form ("1e16", "1.5e-7") outside.
std::size_t format_float_into(char* out, double v) {
  if (!std::isfinite(v)) {
    std::memcpy(out, "null", 4);
    return 4;
  }
  char* p = out;
  if (std::signbit(v)) {
    *p++ = '-';
    v = -v;
  }
  if (v == 0) {
    std::memcpy(p, "0.0", 3);
    return static_cast<std::size_t>(p - out) + 3;
  }
  // "d.ddde+XX": the shortest digits that read back as v, and their exponent.
  char sci[40];
  const auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  char digits[24];
  int n = 0;
  const char* q = sci;
  for (; q < res.ptr && *q != 'e'; ++q) {
    if (*q != '.') digits[n++] = *q;
  }
  int exponent = 0;
  std::from_chars(q + 1 + (q[1] == '+' ? 1 : 0), res.ptr, exponent);
  const int kk = exponent + 1;  // 10^(kk-1) <= v < 10^kk

  if (0 <= kk - n && kk <= 16) {
    std::memcpy(p, digits, static_cast<std::size_t>(n));
    p += n;
    for (int i = n; i < kk; ++i) *p++ = '0';
    *p++ = '.';
    *p++ = '0';
  } else if (0 < kk && kk <= 16) {
    std::memcpy(p, digits, static_cast<std::size_t>(kk));
    p += kk;
    *p++ = '.';
    std::memcpy(p, digits + kk, static_cast<std::size_t>(n - kk));
    p += n - kk;
  } else if (-5 < kk && kk <= 0) {
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < -kk; ++i) *p++ = '0';
    std::memcpy(p, digits, static_cast<std::size_t>(n));
    p += n;
  } else {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, static_cast<std::size_t>(n - 1));
      p += n - 1;
    }
    *p++ = 'e';
    p = std::to_chars(p, p + 8, kk - 1).ptr;
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace

std::string format_float(double v) {
  char buf[48];
  return std::string(buf, format_float_into(buf, v));
}

std::string Error::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Writer::Writer(std::string& out, Form form) : out_(out), form_(form) {}

void Writer::null() { out_.append("null"); }

void Writer::write_bool(bool v) { out_.append(v ? "true" : "false"); }

void Writer::write_signed(std::int64_t v) {
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void Writer::write_unsigned(std::uint64_t v) {
  char buf[24];
  out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void Writer::write_float(double v) {
  char buf[48];
  out_.append(buf, format_float_into(buf, v));
}

void Writer::write_string(std::string_view v) {
  static constexpr char hex[] = "0123456789abcdef";
  out_.push_back('"');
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
    out_.append(v.data() + i, run - i);
    i = run;
    if (i == v.size()) break;

    const auto c = static_cast<unsigned char>(v[i]);
    if (c >= 0x80) {
      // Not UTF-8: one replacement character for the broken sequence keeps the text valid JSON.
      out_.append("\xEF\xBF\xBD");
      i += static_cast<std::size_t>(-utf8_sequence(v, i));
      continue;
    }
    out_.push_back('\\');
    switch (c) {
      case '"': out_.push_back('"'); break;
      case '\\': out_.push_back('\\'); break;
      case '\b': out_.push_back('b'); break;
      case '\f': out_.push_back('f'); break;
      case '\n': out_.push_back('n'); break;
      case '\r': out_.push_back('r'); break;
      case '\t': out_.push_back('t'); break;
      default:
        out_.append("u00");
        out_.push_back(hex[c >> 4]);
        out_.push_back(hex[c & 0xF]);
    }
    ++i;
  }
  out_.push_back('"');
}

void Writer::raw(std::string_view json_text) { out_.append(json_text); }

void Writer::newline_and_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

void Writer::begin_container(bool object) {
  out_.push_back(object ? '{' : '[');
  frames_.push_back({object, 0, out_.size(), members_.size(), keys_.size()});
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
  out_.push_back(frame.object ? '}' : ']');
}

void Writer::begin_element() {
  assert(!frames_.empty() && !frames_.back().object);
  Frame& frame = frames_.back();
  if (frame.count++ > 0) out_.push_back(',');
  if (form_ == Form::pretty) newline_and_indent(frames_.size());
}

void Writer::begin_key(std::string_view key) {
  assert(!frames_.empty() && frames_.back().object);
  Frame& frame = frames_.back();
  if (frame.count++ > 0) out_.push_back(',');
  if (form_ == Form::pretty) newline_and_indent(frames_.size());
  if (form_ == Form::sorted) {
    members_.push_back({keys_.size(), key.size(), out_.size()});
    keys_.append(key);
  }
  write_string(key);
  out_.append(form_ == Form::pretty ? ": " : ":");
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

  const std::size_t base = frame.content_start;
  scratch_.assign(out_, base, std::string::npos);
  out_.resize(base);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = order_[k];
    const std::size_t start = members_[first + i].start - base;
    // A member ends at the comma before the next one, or at the end of the object.
    const std::size_t end = i + 1 < n ? members_[first + i + 1].start - base - 1 : scratch_.size();
    if (k > 0) out_.push_back(',');
    out_.append(scratch_, start, end - start);
  }
}

ObjectWriter::ObjectWriter(Writer& w) : w_(w) { w_.begin_container(true); }
ObjectWriter::~ObjectWriter() { w_.end_container(); }
ArrayWriter::ArrayWriter(Writer& w) : w_(w) { w_.begin_container(false); }
ArrayWriter::~ArrayWriter() { w_.end_container(); }

}  // namespace quobe::json
