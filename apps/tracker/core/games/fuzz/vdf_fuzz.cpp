// The reader of Steam's text files over any bytes: it must never crash, never nest deeper than its
// limit, trim to a part of its input, and read back its own output unchanged: every tree it gives,
// written again with quoted tokens, reads as the same tree.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "quobe/tracker/vdf.hpp"

namespace {

using quobe::tracker::VdfList;

void check(bool holds) {
  if (!holds) std::abort();
}

std::size_t depth_of(const VdfList& list) {
  std::size_t deepest = 0;
  for (const auto& entry : list) {
    if (const auto* nested = std::get_if<VdfList>(&entry.value)) {
      deepest = std::max(deepest, 1 + depth_of(*nested));
    }
  }
  return deepest;
}

void quote(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += "\" ";
}

void write(std::string& out, const VdfList& list) {
  for (const auto& entry : list) {
    quote(out, entry.key);
    if (const auto* text = std::get_if<std::string>(&entry.value)) {
      quote(out, *text);
    } else {
      out += "{\n";
      write(out, std::get<VdfList>(entry.value));
      out += "}\n";
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string_view trimmed = quobe::tracker::trim_vdf_white_space(text);
  check(trimmed.data() >= text.data() && trimmed.data() + trimmed.size() <= text.data() + text.size());
  check(quobe::tracker::trim_vdf_white_space(trimmed) == trimmed);

  const auto entries = quobe::tracker::parse_vdf(text);
  if (!entries) return 0;
  check(depth_of(*entries) <= quobe::tracker::vdf_max_depth);
  std::string written;
  write(written, *entries);
  const auto again = quobe::tracker::parse_vdf(written);
  check(again.has_value() && *again == *entries);
  return 0;
}
