// The look for ProMods in a game log, over any bytes, against the plainest reading of the rule: a
// line (split at line feeds) that holds "[mod" and "promods", ASCII letters in any case.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_checks.hpp"
#include "quobe/tracker/promods.hpp"

namespace {

bool plain_reading(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(lower.find('\n', start), lower.size());
    const std::string_view line = std::string_view(lower).substr(start, end - start);
    if (line.find("[mod") != std::string_view::npos && line.find("promods") != std::string_view::npos) {
      return true;
    }
    if (end == lower.size()) return false;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quobe::fuzz::text_of(data, size);
  quobe::fuzz::check(quobe::tracker::game_log_lists_promods(text) == plain_reading(text));
  return 0;
}
