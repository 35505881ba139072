#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "quobe/json/utf8.hpp"

namespace json = quobe::json;

namespace {

const std::string fffd = "\xEF\xBF\xBD";

struct LossyCase {
  std::string input;
  std::size_t max_chars;
  std::string expected;
};

class LossyUtf8 : public testing::TestWithParam<LossyCase> {};

TEST_P(LossyUtf8, ReplacesBrokenSequencesAndCutsByCharacter) {
  const LossyCase& c = GetParam();
  EXPECT_EQ(json::lossy_utf8(c.input, c.max_chars), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LossyUtf8,
    testing::Values(
        LossyCase{"plain", SIZE_MAX, "plain"},
        LossyCase{"", 3, ""},
        LossyCase{"Stra\xC3\x9F" "e \xE2\x86\x92 \xF0\x9F\x9A\x9A", SIZE_MAX,
                  "Stra\xC3\x9F" "e \xE2\x86\x92 \xF0\x9F\x9A\x9A"},
        // Multibyte characters count once: three characters are six bytes here.
        LossyCase{"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9\xC3\xA9"},
        LossyCase{"ab\xF0\x9F\x9A\x9A" "cd", 3, "ab\xF0\x9F\x9A\x9A"},
        // One replacement per maximal broken start, and it counts as one character.
        LossyCase{"a\xFF" "b", SIZE_MAX, "a" + fffd + "b"},
        LossyCase{"a\xE2\x86" "b", SIZE_MAX, "a" + fffd + "b"},
        LossyCase{"\xE2\x86", SIZE_MAX, fffd},
        LossyCase{"\xC0\xAF", SIZE_MAX, fffd + fffd},
        LossyCase{"\xED\xA0\x80", SIZE_MAX, fffd + fffd + fffd},
        LossyCase{"\xFF\xFFxyz", 3, fffd + fffd + "x"}));

TEST(ValidUtf8, RefusesBrokenAndOverlongSequences) {
  EXPECT_TRUE(json::valid_utf8(""));
  EXPECT_TRUE(json::valid_utf8("Praha \xE2\x86\x92 Brno"));
  EXPECT_FALSE(json::valid_utf8("\xFF"));
  EXPECT_FALSE(json::valid_utf8("\xC0\xAF"));      // overlong "/"
  EXPECT_FALSE(json::valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(json::valid_utf8("ok\xE2\x86"));    // cut short at the end
}

}  // namespace
