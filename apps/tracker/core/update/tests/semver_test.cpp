/*
 * Checks parse_semver and compare_precedence against semantic-version strings. Well-formed text
 * must parse and write back through text() unchanged, malformed text must fail with an error that
 * names the reason, and a chain of versions must rank strictly in order. Every parse is asserted
 * before its value is dereferenced, so a failed parse stops the test instead of reading an empty
 * result.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quobe/tracker/semver.hpp"

namespace quobe::tracker {
namespace {

using ::testing::HasSubstr;

TEST(SemVer, ReadsWellFormedVersionsAndWritesThemBackAlike) {
  // Covers hyphens inside identifiers, numeric and alphanumeric pre-release parts, build metadata
  // with and without a pre-release, and the largest major number accepted; one more than that is
  // refused as too large in the next test.
  for (const std::string text : {"0.7.1", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
                                 "1.0.0-x.7.z.92", "1.0.0-x-y-z.--", "1.0.0-alpha+001", "1.0.0+20130313144700",
                                 "1.0.0-beta+exp.sha.5114f85", "18446744073709551615.0.0"}) {
    const auto version = parse_semver(text);
    ASSERT_TRUE(version) << text << ": " << version.error();
    EXPECT_EQ(version->text(), text);
  }
  const auto v = parse_semver("1.2.3-rc.1+build.9");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  // Pre-release and build parts are split on dots into separate identifiers, without their leading
  // '-' or '+'.
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"build", "9"}));
}

TEST(SemVer, RefusesAnythingElseAndSaysWhy) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "three numbers"},
      {"1.2", "three numbers"},
      {"1.2.3.4", "three numbers"},
      {"v1.2.3", "major number is not a number"},
      {" 1.2.3", "not a number"},
      {"1.2.3 ", "not a number"},
      {"01.2.3", "leading zero"},
      {"1.02.3", "leading zero"},
      {"1.2.3-01", "leading zero"},
      {"1.2.3-", "pre-release part is malformed"},
      {"1.2.3-a..b", "pre-release part is malformed"},
      {"1.2.3-a_b", "pre-release part is malformed"},
      {"1.2.3+", "build part is malformed"},
      {"1.2.3+a/b", "build part is malformed"},
      {"../../1.2.3", "three numbers"},
      {"18446744073709551616.0.0", "too large"},
  };
  for (const auto& [text, why] : cases) {
    const auto version = parse_semver(text);
    ASSERT_FALSE(version) << text;
    // Every refusal carries the shared prefix plus a reason, so each case checks both substrings.
    EXPECT_THAT(version.error(), HasSubstr("isn't a version number")) << text;
    EXPECT_THAT(version.error(), HasSubstr(why)) << text;
  }
}

TEST(SemVer, OrdersByPrecedence) {
  // Each one ranks below the next.
  const std::vector<std::string> ascending{
      "0.7.1",         "0.7.2",         "0.8.0",          "0.10.0",         "1.0.0-0",
      "1.0.0-2",       "1.0.0-10",      "1.0.0-alpha",    "1.0.0-alpha.1",  "1.0.0-alpha.beta",
      "1.0.0-beta",    "1.0.0-beta.2",  "1.0.0-beta.11",  "1.0.0-rc.1",     "1.0.0",
      "2.0.0",         "2.1.0",         "2.1.1",          "10.0.0",         "18446744073709551615.0.0"};
  // Each neighbouring pair is compared both ways. For example, 1.0.0-10 ranks above 1.0.0-2
  // because numeric identifiers compare as numbers, and 1.0.0-alpha ranks above 1.0.0-10 because
  // numeric identifiers rank below alphanumeric ones.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    const auto lower = parse_semver(ascending[i]);
    const auto higher = parse_semver(ascending[i + 1]);
    ASSERT_TRUE(lower && higher);
    EXPECT_TRUE(compare_precedence(*lower, *higher) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compare_precedence(*higher, *lower) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
  // The build part does not count.
  EXPECT_TRUE(compare_precedence(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")) == 0);
  // A build part on only one side still compares equal.
  EXPECT_TRUE(compare_precedence(*parse_semver("1.0.0-rc.1+a"), *parse_semver("1.0.0-rc.1")) == 0);
}

}  // namespace
}  // namespace quobe::tracker
