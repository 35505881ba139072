/*
 * Parses and orders version numbers of the form MAJOR.MINOR.PATCH with optional "-pre-release" and
 * "+build" parts. parse_semver first cuts off the build part at the first '+', then the
 * pre-release part at the first '-' of what remains. It then needs exactly three numbers, without
 * leading zeros, that fit in 64 bits. compare_precedence orders two parsed versions by those
 * numbers, then by pre-release identifiers, and never looks at build identifiers.
 */
#include "quobe/tracker/semver.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quobe::tracker {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Always returns at least one part and keeps empty ones: "1..2" gives "1", "", "2", and "" gives
// one empty part, which the callers then reject.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Rejects an overflow before multiplying: 18446744073709551615 is accepted, and
// 18446744073709551616 fails at its last digit as too large.
tl::expected<std::uint64_t, std::string> number(std::string_view part, std::string_view what) {
  if (!all_digits(part)) return tl::unexpected(fmt::format("its {} is not a number", what));
  if (part.size() > 1 && part.front() == '0') {
    return tl::unexpected(fmt::format("its {} has a leading zero", what));
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return tl::unexpected(fmt::format("its {} is too large", what));
    value = value * 10 + digit;
  }
  return value;
}

// Numeric identifiers have no leading zeros, so the longer one is the larger.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // Numeric identifiers rank below alphanumeric ones, and alphanumeric ones compare by byte: "2" <
  // "10", "9" < "alpha", and "alpha" < "beta".
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::string joined(const std::vector<std::string>& parts) {
  return fmt::format("{}", fmt::join(parts, "."));
}

}  // namespace

std::string SemVer::text() const {
  std::string out = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre_release.empty()) out += "-" + joined(pre_release);
  if (!build.empty()) out += "+" + joined(build);
  return out;
}

// "1.2.3-rc.1+b.5" gives build "b", "5", then pre-release "rc", "1", then core 1.2.3. Because '+'
// is cut first, the '-' in "1.0.0+a-b" stays in the build part.
tl::expected<SemVer, std::string> parse_semver(std::string_view text) {
  auto fail = [text](std::string why) {
    return tl::unexpected(fmt::format("\"{}\" isn't a version number: {}", text, why));
  };
  SemVer version;
  std::string_view rest = text;
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (std::string_view id : split(rest.substr(plus + 1), '.')) {
      if (!identifier_chars(id)) return fail("its build part is malformed");
      version.build.emplace_back(id);
    }
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split(rest.substr(dash + 1), '.')) {
      if (!identifier_chars(id)) return fail("its pre-release part is malformed");
      // Only all-digit identifiers are held to this: "01" fails, while "0a" counts as alphanumeric
      // and passes.
      if (all_digits(id) && id.size() > 1 && id.front() == '0') {
        return fail("its pre-release part has a number with a leading zero");
      }
      version.pre_release.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  const std::vector<std::string_view> core = split(rest, '.');
  if (core.size() != 3) return fail("it needs three numbers, as in 1.2.3");
  const std::string_view names[] = {"major number", "minor number", "patch number"};
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto value = number(core[i], names[i]);
    if (!value) return fail(value.error());
    *fields[i] = *value;
  }
  return version;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above its pre-releases: 1.0.0 is greater than 1.0.0-rc.1.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // With all shared identifiers equal, the longer list wins: 1.0.0-alpha < 1.0.0-alpha.1. Since
  // build is never compared, 1.0.0+a and 1.0.0+b are equal.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace quobe::tracker
