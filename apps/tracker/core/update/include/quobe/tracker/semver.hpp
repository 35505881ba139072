#pragma once
// Semantic versions (semver.org 2.0.0): how the update feed's version is read and compared with
// the running one.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace quobe::tracker {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // the identifiers after "-", in order
  std::vector<std::string> build;        // the identifiers after "+"; no part of the precedence

  // major.minor.patch, then "-" and the pre-release, then "+" and the build, when present.
  std::string text() const;
};

// Reads a whole text as a version: three numbers without leading zeros, then optionally a
// pre-release and a build of dot-separated identifiers of ASCII letters, digits and "-" (numeric
// pre-release identifiers without leading zeros). Nothing else is accepted, no "v" in front and no
// white space. The error says what is wrong.
tl::expected<SemVer, std::string> parse_semver(std::string_view text);

// The precedence order: numbers first, then a pre-release ranks below the release itself, its
// identifiers compared in turn (numeric ones by value and below alphanumeric ones, those by their
// ASCII bytes; a shorter list below a longer one that it begins). The build is ignored.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace quobe::tracker
