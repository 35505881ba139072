/*
 * Turns the game's values into what the block holds, and formats log lines. value_as_number widens
 * any numeric value to a double; whole_s64, whole_s32, clamped_u32, clamped_u64 and to_f32 then
 * narrow that double into the field's type with no undefined conversion, clamping to the type's
 * range. plain_copy and copy_text bound every text copy by the field's width, and sdk_log writes
 * nothing until a log callback is stored in the plug-in state.
 */
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "plugin.hpp"

namespace quobe::plugin {

std::optional<double> value_as_number(const sdk::Value& value) {
  switch (value.type) {
    case sdk::value_type::boolean:
      return value.boolean != 0 ? 1.0 : 0.0;
    case sdk::value_type::s32:
      return static_cast<double>(value.s32);
    case sdk::value_type::u32:
      return static_cast<double>(value.u32);
    case sdk::value_type::u64:
      // A u64 above 2^53 rounds to the nearest double, so very large values lose their low digits.
      return static_cast<double>(value.u64);
    case sdk::value_type::s64:
      return static_cast<double>(value.s64);
    case sdk::value_type::f32:
      return static_cast<double>(value.f32);
    case sdk::value_type::f64:
      return value.f64;
    default:
      return std::nullopt;
  }
}

namespace {

// The whole part toward zero, clamped to a signed type's range. The limits of a signed type are
// powers of two, so the comparisons below are exact.
template <typename Int>
Int whole_signed(double number) {
  using limits = std::numeric_limits<Int>;
  // -lowest is 2^(n-1), one above the type's maximum, so the test below catches every value whose
  // cast would overflow; for s32, 2147483648.0 gives 2147483647.
  constexpr double lowest = static_cast<double>(limits::min());  // -2^(n-1)
  if (std::isnan(number)) {
    return 0;
  }
  if (number <= lowest) {
    return limits::min();
  }
  if (number >= -lowest) {
    return limits::max();
  }
  // The cast truncates toward zero: -3.7 gives -3.
  return static_cast<Int>(number);
}

template <typename UInt>
UInt whole_unsigned(double number) {
  using limits = std::numeric_limits<UInt>;
  // max / 2 + 1 is 2^(n-1), which a double holds exactly, whereas the u64 maximum itself would
  // round; for u32 this gives 4294967296.
  constexpr double above = static_cast<double>(limits::max() / 2 + 1) * 2.0;  // 2^n
  // Every comparison with NaN is false, so NaN takes this branch too.
  if (!(number > 0.0)) {  // also NaN
    return 0;
  }
  if (number >= above) {
    return limits::max();
  }
  return static_cast<UInt>(number);
}

}  // namespace

std::int64_t whole_s64(double number) { return whole_signed<std::int64_t>(number); }
std::int32_t whole_s32(double number) { return whole_signed<std::int32_t>(number); }
std::uint32_t clamped_u32(double number) { return whole_unsigned<std::uint32_t>(number); }
std::uint64_t clamped_u64(double number) { return whole_unsigned<std::uint64_t>(number); }

float to_f32(double number) {
  constexpr double largest = std::numeric_limits<float>::max();
  if (number > largest) {
    return std::numeric_limits<float>::infinity();
  }
  if (number < -largest) {
    return -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(number);  // NaN stays NaN
}

void plain_copy(char* field, std::size_t width, const char* text) {
  // strnlen reads at most width bytes, so a source without a terminator is still bounded; text
  // must not be null.
  std::size_t length = ::strnlen(text, width);
  std::memcpy(field, text, length);
  std::memset(field + length, 0, width - length);
}

void copy_text(char* field, std::size_t width, const sdk::Value& value) {
  if (!is_text(value)) {
    return;
  }
  std::memset(field, 0, width);
  // width must be at least 1: copying at most width - 1 bytes leaves the last byte as the zero
  // written by memset.
  std::memcpy(field, value.string, ::strnlen(value.string, width - 1));
}

void sdk_log(sdk::LogType type, const char* format, ...) {
  sdk::LogFn log = state().log;
  if (log == nullptr) {
    return;
  }
  // vsnprintf cuts a longer line to 999 characters plus the terminator.
  char line[1000];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  line[sizeof(line) - 1] = '\0';
  log(type, line);
}

}  // namespace quobe::plugin
