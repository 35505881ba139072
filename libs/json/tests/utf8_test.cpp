/*
 * Tests the UTF-8 helpers. to_valid_utf8 is checked over parameterized cases: it replaces each
 * broken sequence with a replacement character and cuts the result after a given number of
 * characters. valid_utf8 must accept empty and well-formed text and reject broken, overlong,
 * surrogate and truncated input.
 */
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "quobe/json/utf8.hpp"

namespace json = quobe::json;

namespace {

// This is the three-byte sequence that the expected outputs use for each replaced broken start.
const std::string fffd = "\xEF\xBF\xBD";

struct ValidCase {
  std::string input;
  // The limit counts characters, not bytes. SIZE_MAX means no cut.
  std::size_t max_chars;
  std::string expected;
};

class ToValidUtf8 : public testing::TestWithParam<ValidCase> {};

TEST_P(ToValidUtf8, ReplacesBrokenSequencesAndCutsByCharacter) {
  const ValidCase& c = GetParam();
  EXPECT_EQ(json::to_valid_utf8(c.input, c.max_chars), c.expected);
}

// In the last case each replaced byte counts as one character, so a limit of 3 keeps two
// replacements and the "x".
INSTANTIATE_TEST_SUITE_P(
    Cases, ToValidUtf8,
    testing::Values(
        ValidCase{"plain", SIZE_MAX, "plain"},
        ValidCase{"", 3, ""},
        ValidCase{"Stra\xC3\x9F" "e \xE2\x86\x92 \xF0\x9F\x9A\x9A", SIZE_MAX,
                  "Stra\xC3\x9F" "e \xE2\x86\x92 \xF0\x9F\x9A\x9A"},
        // Multibyte characters count once: three characters are six bytes here.
        ValidCase{"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9\xC3\xA9"},
        ValidCase{"ab\xF0\x9F\x9A\x9A" "cd", 3, "ab\xF0\x9F\x9A\x9A"},
        // One replacement per maximal broken start, and it counts as one character.
        ValidCase{"a\xFF" "b", SIZE_MAX, "a" + fffd + "b"},
        ValidCase{"a\xE2\x86" "b", SIZE_MAX, "a" + fffd + "b"},
        ValidCase{"\xE2\x86", SIZE_MAX, fffd},
        ValidCase{"\xC0\xAF", SIZE_MAX, fffd + fffd},
        ValidCase{"\xED\xA0\x80", SIZE_MAX, fffd + fffd + fffd},
        ValidCase{"\xFF\xFFxyz", 3, fffd + fffd + "x"}));

TEST(ValidUtf8, RefusesBrokenAndOverlongSequences) {
  EXPECT_TRUE(json::valid_utf8(""));
  EXPECT_TRUE(json::valid_utf8("Praha \xE2\x86\x92 Brno"));
  EXPECT_FALSE(json::valid_utf8("\xFF"));
  EXPECT_FALSE(json::valid_utf8("\xC0\xAF"));      // overlong "/"
  EXPECT_FALSE(json::valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(json::valid_utf8("ok\xE2\x86"));    // cut short at the end
}

}  // namespace
