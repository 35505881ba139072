/*
 * Tests the VDF reader. parse_vdf turns text into a VdfList of entries, each holding either a
 * string or a nested VdfList, or it returns a VdfError for the whole file. Parameterized cases
 * cover quoting, escapes, comments, bare tokens, Unicode white space, broken UTF-8 and nesting up
 * to the depth limit, followed by the rejected shapes. find_vdf_entry and trim_vdf_white_space are
 * checked on their own.
 */
#include "quobe/tracker/vdf.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace quobe::tracker {
namespace {

VdfEntry text(std::string key, std::string value) { return {std::move(key), std::move(value)}; }
VdfEntry list(std::string key, VdfList entries) { return {std::move(key), std::move(entries)}; }

// Declared first because the list printer and the entry printer call each other.
void PrintTo(const VdfEntry& entry, std::ostream* os);
void PrintTo(const VdfList& entries, std::ostream* os) {
  *os << "[";
  // The comma operator prints a space after each entry, for example ["a": "1" "b": "2" ].
  for (const auto& entry : entries) PrintTo(entry, os), *os << " ";
  *os << "]";
}
void PrintTo(const VdfEntry& entry, std::ostream* os) {
  *os << '"' << entry.key << "\": ";
  if (const auto* value = std::get_if<std::string>(&entry.value)) {
    *os << '"' << *value << '"';
  } else {
    PrintTo(std::get<VdfList>(entry.value), os);
  }
}

// Wraps one leaf pair in depth levels of lists, closed at the end. For example, nested(2) is "k"
// {"k" {"leaf" "v"}}.
std::string nested(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "\"k\" {";
  text += "\"leaf\" \"v\"";
  return text + std::string(depth, '}');
}

// Builds the tree expected from nested(depth), inside out, moving each level into the next one.
VdfList nested_tree(std::size_t depth) {
  VdfList tree{text("leaf", "v")};
  for (std::size_t i = 0; i < depth; ++i) tree = VdfList{list("k", std::move(tree))};
  return tree;
}

struct ReadCase {
  std::string name;
  std::string text;
  VdfList entries;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class VdfReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(VdfReads, TheTreeAsWritten) {
  const auto read = parse_vdf(GetParam().text);
  // The error is an enum, printed as its number.
  ASSERT_TRUE(read.has_value()) << static_cast<int>(read.error());
  EXPECT_EQ(*read, GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(
    Vdf, VdfReads,
    ::testing::Values(
        ReadCase{"an empty text", "", {}},
        ReadCase{"only white space and a comment", " \t\r\n// nothing here\n", {}},
        ReadCase{"a manifest",
                 "\"AppState\"\n{\n\t\"appid\"\t\t\"227300\"\n\t\"installdir\"\t\t\"Euro Truck "
                 "Simulator 2\"\n\t\"UserConfig\"\n\t{\n\t\t\"language\"\t\t\"english\"\n\t}\n}\n",
                 {list("AppState", {text("appid", "227300"),
                                    text("installdir", "Euro Truck Simulator 2"),
                                    list("UserConfig", {text("language", "english")})})}},
        ReadCase{"escapes", R"("a" "x\\y" "b" "\q" "c" "\"in quotes\"" "d" "1\n2\t3")",
                 {text("a", "x\\y"), text("b", "q"), text("c", "\"in quotes\""),
                  text("d", "1\n2\t3")}},
        ReadCase{"a backslash at the very end is dropped", "\"a\" \"b\\", {text("a", "b")}},
        ReadCase{"an unterminated quote runs to the end", "\"a\" \"b c\n d",
                 {text("a", "b c\n d")}},
        ReadCase{"a comment between entries",
                 "\"a\" \"1\"\n// \"b\" \"2\"\n\"c\" \"3\" // to the end\n",
                 {text("a", "1"), text("c", "3")}},
        ReadCase{"slashes inside a bare token", "a//b /x c/ d", {text("a//b", "/x"), text("c/", "d")}},
        ReadCase{"a quote or brace ends a bare token", "a\"b\"c{d e}",
                 {text("a", "b"), list("c", {text("d", "e")})}},
        ReadCase{"braces in quotes are text", "\"{\" \"}\"", {text("{", "}")}},
        ReadCase{"Unicode white space separates",
                 "a\xC2\xA0" "b\xE3\x80\x80" "c\xE2\x80\xA8{\xC2\x85" "d\xE2\x81\x9F" "e}",
                 {text("a", "b"), list("c", {text("d", "e")})}},
        ReadCase{"other multi-byte characters are text", "caf\xC3\xA9 \xE2\x80\x8B",
                 {text("caf\xC3\xA9", "\xE2\x80\x8B")}},
        ReadCase{"broken UTF-8 is text", "\xFF\xC2 \xE2\x80", {text("\xFF\xC2", "\xE2\x80")}},
        ReadCase{"duplicate keys keep their order", "k 1 k 2", {text("k", "1"), text("k", "2")}},
        ReadCase{"an empty list", "a {}", {list("a", {})}},
        ReadCase{"lists 32 deep", nested(32), nested_tree(32)}));

struct RejectCase {
  std::string name;
  std::string text;
  VdfError error;
};
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class VdfRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(VdfRejects, TheWholeFile) {
  const auto read = parse_vdf(GetParam().text);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), GetParam().error);
}

// 32 levels pass and 33 do not, so the limit is 32. A quoted "}" is a key, so that open list is
// reported as key_without_value rather than unclosed.
INSTANTIATE_TEST_SUITE_P(
    Vdf, VdfRejects,
    ::testing::Values(
        RejectCase{"a brace where a key belongs", "\"a\" \"b\" { \"c\" \"d\" }", VdfError::brace_as_key},
        RejectCase{"a closing brace at the top", "\"a\" \"b\" }", VdfError::close_at_top},
        RejectCase{"a key at the end", "\"a\" \"b\" \"c\"", VdfError::key_without_value},
        RejectCase{"a key at the end of an open list", "\"a\" { \"b\"", VdfError::key_without_value},
        RejectCase{"a closing brace as a value", "\"a\" { \"b\" }", VdfError::close_as_value},
        RejectCase{"an unbalanced brace", "\"libraryfolders\" { \"0\" { \"path\" \"/x\" }",
                   VdfError::unclosed_list},
        RejectCase{"a quoted brace does not close", "\"a\" { \"b\" \"c\" \"}\" ", VdfError::key_without_value},
        RejectCase{"lists 33 deep", nested(33), VdfError::too_deep},
        // Far deeper than the limit: the reader stops at the limit instead of going down.
        RejectCase{"lists 100000 deep", nested(100000), VdfError::too_deep}));

// Keys are compared whole and in any ASCII case. Among keys that match, the first in order is
// returned.
TEST(Vdf, LookupTakesTheFirstKeyInAnyAsciiCase) {
  const VdfList entries{text("Path", "first"), text("path", "second"), text("PATHS", "other")};
  ASSERT_NE(find_vdf_entry(entries, "path"), nullptr);
  EXPECT_EQ(std::get<std::string>(find_vdf_entry(entries, "PATH")->value), "first");
  EXPECT_EQ(find_vdf_entry(entries, "pat"), nullptr);
  // Only ASCII letters fold.
  EXPECT_EQ(find_vdf_entry({text("\xC3\x89", "x")}, "\xC3\xA9"), nullptr);
}

// Only the ends are trimmed, including multi-byte Unicode white space. White space in the middle
// stays, and a value made only of white space becomes empty.
TEST(Vdf, TrimsUnicodeWhiteSpaceAtBothEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Euro Truck Simulator 2 \t", "Euro Truck Simulator 2"},
      {"\xE3\x80\x80name\xC2\xA0", "name"},
      {"a \xC2\xA0 b", "a \xC2\xA0 b"},
      {" \r\n", ""},
      {"", ""},
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& [input, trimmed] : cases) {
    EXPECT_EQ(trim_vdf_white_space(input), trimmed) << input;
  }
}

}  // namespace
}  // namespace quobe::tracker
