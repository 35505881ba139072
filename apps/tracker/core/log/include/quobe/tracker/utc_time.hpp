#pragma once
// Times as the tracker writes them into its files, requests and log: RFC 3339 in UTC with a "Z",
// and the one reader that takes such a text back.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quobe::tracker {

// "2026-03-01T08:05:09Z": to the whole second (the fraction cut off). The log's time stamps and
// the status's testing last_sent_at.
std::string format_utc_seconds(std::chrono::system_clock::time_point time);

// "2026-03-01T08:05:09.250Z": 24 characters, milliseconds cut, not rounded. The stored times
// (started_at, finished_at, saved_at, clock_zero) and a position's at.
std::string format_utc_millis(std::chrono::system_clock::time_point time);

// Reads "YYYY-MM-DDTHH:MM:SS", optionally a point and one or more fraction digits, then "Z" or
// "+00:00", and nothing else: a real date in 1970 or later and a time from 00:00:00 to 23:59:59.
// Nothing for any other text, other offsets included, and for a time too far ahead for the
// system clock. Fraction digits past the clock's precision are cut.
std::optional<std::chrono::system_clock::time_point> parse_utc_time(std::string_view text);

// base + ms, held at the latest time the clock can show instead of overflowing: a job's times are
// its clock zero plus milliseconds that a damaged file may make as large as it likes.
std::chrono::system_clock::time_point add_millis(std::chrono::system_clock::time_point base,
                                                 std::uint64_t ms);

}  // namespace quobe::tracker
