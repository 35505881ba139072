#pragma once
// Steam's text files (libraryfolders.vdf, appmanifest_*.acf): nested lists of key and value pairs
// in quoted or bare tokens, read into a tree that keeps every entry in its order.
//
//   "libraryfolders"
//   {
//     "0" { "path" "/home/p/.local/share/Steam" }   // comments run to the end of the line
//   }

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace quobe::tracker {

// One entry: a key and either a text or a nested list. Duplicate keys are kept in their order;
// every lookup takes the first match.
struct VdfEntry {
  std::string key;
  std::variant<std::string, std::vector<VdfEntry>> value;

  friend bool operator==(const VdfEntry&, const VdfEntry&) = default;
};
using VdfList = std::vector<VdfEntry>;

// Lists may nest this deep, counting the top as 0; a deeper list rejects the whole file.
inline constexpr std::size_t vdf_max_depth = 32;

// Why a file was rejected as a whole.
enum class VdfError {
  brace_as_key,        // "{" where a key is expected
  close_at_top,        // "}" at the top where a key is expected
  key_without_value,   // the text ends right after a key
  close_as_value,      // "}" where a value is expected
  unclosed_list,       // the text ends inside a list
  too_deep,            // a list below vdf_max_depth
};

// Reads a whole file. White space is every Unicode White_Space character; a double quote starts a
// quoted token (to the next unescaped quote or the end of the text) in which a backslash escapes
// the next character ("\n" a line feed, "\t" a tab, anything else itself; a final backslash is
// dropped); "{" and "}" stand alone; "//" at the start of a token comments out the rest of the
// line; anything else is a bare token up to white space, a quote or a brace. Any bytes are taken:
// those that are not UTF-8 are plain characters of a token.
tl::expected<VdfList, VdfError> parse_vdf(std::string_view text);

// `text` without the white space at either end.
std::string_view trim_vdf_white_space(std::string_view text);

// The first entry of `list` whose key equals `key` without regard to ASCII case, or null.
const VdfEntry* find_vdf_entry(const VdfList& list, std::string_view key);

}  // namespace quobe::tracker
