/*
 * Tests the UTC text helpers. They check that formatting cuts rather than rounds, that parsing
 * accepts only well-formed UTC times from 1970 on, and that add_millis stops at the clock's
 * maximum instead of wrapping.
 */
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "quobe/tracker/utc_time.hpp"

namespace quobe::tracker {
namespace {

using namespace std::chrono;
using Time = system_clock::time_point;

// 2026-03-01T08:05:09Z
const Time base = sys_days{year{2026} / 3 / 1} + hours{8} + minutes{5} + seconds{9};

TEST(UtcTime, MillisecondsAreCutNotRounded) {
  // 250999 µs prints as .250 and 999999999 ns as .999: the digits are cut, never rounded up into
  // the next second.
  const std::pair<Time, std::string> cases[] = {
      {base, "2026-03-01T08:05:09.000Z"},
      {base + microseconds{250999}, "2026-03-01T08:05:09.250Z"},
      {base + nanoseconds{999999999}, "2026-03-01T08:05:09.999Z"},
      {Time{}, "1970-01-01T00:00:00.000Z"},
      {sys_days{year{2024} / 2 / 29} + hours{23} + minutes{59} + seconds{59} + milliseconds{1},
       "2024-02-29T23:59:59.001Z"},
  };
  for (const auto& [time, text] : cases) {
    EXPECT_EQ(format_utc_millis(time), text);
    EXPECT_EQ(format_utc_millis(time).size(), 24u);
  }
  EXPECT_EQ(format_utc_seconds(base + milliseconds{999}), "2026-03-01T08:05:09Z");
}

TEST(UtcTime, ReadsOnlyUtcTimesFrom1970On) {
  // Twelve fraction digits keep only what the clock resolves; any offset other than "Z" or
  // "+00:00", a trailing space, a lowercase "t" or an impossible date all give nothing.
  const std::pair<std::string, std::optional<Time>> cases[] = {
      {"2026-03-01T08:05:09Z", base},
      {"2026-03-01T08:05:09.250Z", base + milliseconds{250}},
      {"2026-03-01T08:05:09.5+00:00", base + milliseconds{500}},
      {"2026-03-01T08:05:09.123456789123Z", base + nanoseconds{123456789}},
      {"1970-01-01T00:00:00Z", Time{}},
      {"2024-02-29T23:59:59Z", sys_days{year{2024} / 2 / 29} + hours{23} + minutes{59} + seconds{59}},
      {"2026-03-01T09:05:09+01:00", std::nullopt},
      {"2026-03-01T08:05:09-00:00", std::nullopt},
      {"2026-03-01T08:05:09", std::nullopt},
      {"2026-03-01T08:05:09.Z", std::nullopt},
      {"2026-03-01t08:05:09Z", std::nullopt},
      {"2026-03-01 08:05:09Z", std::nullopt},
      {"2026-03-01T08:05:09Z ", std::nullopt},
      {"2026-3-01T08:05:09Z", std::nullopt},
      {"2025-02-29T08:05:09Z", std::nullopt},
      {"2026-13-01T08:05:09Z", std::nullopt},
      {"2026-03-00T08:05:09Z", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-03-01T08:60:09Z", std::nullopt},
      {"2026-03-01T08:05:60Z", std::nullopt},
      {"1969-12-31T23:59:59Z", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},  // past what the clock can hold
      {"+026-03-01T08:05:09Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, time] : cases) {
    EXPECT_EQ(parse_utc_time(text), time) << text;
  }
  // What the tracker writes, it reads back.
  const Time now = base + milliseconds{42};
  // A time with whole milliseconds survives format_utc_millis then parse_utc_time unchanged.
  EXPECT_EQ(parse_utc_time(format_utc_millis(now)), now);
}

TEST(UtcTime, AddingMillisecondsStopsAtTheClocksEnd) {
  constexpr auto most = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(add_millis(base, 1500), base + milliseconds{1500});
  EXPECT_EQ(add_millis(base, most), Time::max());
  // A start one hour before 1970 takes the negative branch of the room computation, and a huge ms
  // still saturates.
  EXPECT_EQ(add_millis(Time{} - hours{1}, most), Time::max());
  // −1 h + 3,600,000 ms lands exactly on the epoch.
  EXPECT_EQ(add_millis(Time{} - hours{1}, 3600'000), Time{});
  EXPECT_EQ(add_millis(Time::min(), 0), Time::min());
  // The largest whole-millisecond step from base still fits; one millisecond more exceeds the room
  // and returns Time::max().
  const auto room = duration_cast<milliseconds>(Time::max() - base).count();
  EXPECT_EQ(add_millis(base, static_cast<std::uint64_t>(room)), base + milliseconds{room});
  EXPECT_EQ(add_millis(base, static_cast<std::uint64_t>(room) + 1), Time::max());
}

}  // namespace
}  // namespace quobe::tracker
