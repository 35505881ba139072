#pragma once
// What every fuzz target checks: a broken promise aborts, which the fuzzer keeps as a crash; and a
// record that a reader accepts must come back unchanged through each of the writer's forms.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quobe/json/json.hpp"

namespace quobe::fuzz {

inline void check(bool holds) {
  if (!holds) std::abort();
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline constexpr json::Form all_forms[] = {json::Form::pretty, json::Form::compact, json::Form::sorted};

// Written in each form, the value reads back as itself, and writing that again gives the same
// bytes.
template <class T>
void check_round_trip(const T& value) {
  for (const json::Form form : all_forms) {
    const std::string written = json::serialize(value, form);
    const json::Result<T> again = json::parse<T>(written);
    check(again.has_value());
    check(*again == value);
    check(json::serialize(*again, form) == written);
  }
}

// Reads the text as a T and, when it is one, checks its round trip.
template <class T>
void read_record(std::string_view text) {
  const json::Result<T> value = json::parse<T>(text);
  if (value) check_round_trip(*value);
}

}  // namespace quobe::fuzz
