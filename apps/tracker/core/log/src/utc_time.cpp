#include "quobe/tracker/utc_time.hpp"

#include <cstdio>
#include <limits>

namespace quobe::tracker {

namespace {

using std::chrono::system_clock;

// The calendar parts of a time, to the whole second (the fraction cut towards the past).
struct Parts {
  int year;
  unsigned month, day;
  long hour, minute, second;
};

Parts split(system_clock::time_point time) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss clock{seconds - day};
  return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()), static_cast<long>(clock.hours().count()),
          static_cast<long>(clock.minutes().count()), static_cast<long>(clock.seconds().count())};
}

// The decimal number in text[at, at + count), or -1 when any of those characters is no digit.
long digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return -1;
  long value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::string format_utc_seconds(system_clock::time_point time) {
  const Parts p = split(time);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return buf;
}

std::string format_utc_millis(system_clock::time_point time) {
  using namespace std::chrono;
  const Parts p = split(time);
  const auto millis = floor<milliseconds>(time) - floor<seconds>(time);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ", p.year, p.month, p.day,
                p.hour, p.minute, p.second, static_cast<long>(millis.count()));
  return buf;
}

std::optional<system_clock::time_point> parse_utc_time(std::string_view text) {
  using namespace std::chrono;
  // YYYY-MM-DDTHH:MM:SS
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  const long y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  const long h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  if (y < 1970 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) {
    return std::nullopt;
  }
  const year_month_day date{year{static_cast<int>(y)}, month{static_cast<unsigned>(mo)},
                            day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;

  std::size_t at = 19;
  system_clock::duration fraction{0};
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t first = at;
    // The clock's precision as a scale: 1'000'000'000 for nanoseconds.
    constexpr auto per_second = system_clock::period::den / system_clock::period::num;
    std::int64_t scale = per_second;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      scale /= 10;
      fraction += system_clock::duration{(text[at] - '0') * scale};
      ++at;
    }
    if (at == first) return std::nullopt;
  }
  const std::string_view zone = text.substr(at);
  if (zone != "Z" && zone != "+00:00") return std::nullopt;

  const auto whole = sys_days{date}.time_since_epoch() + hours{h} + minutes{mi} + seconds{s};
  // A year as far as 9999 does not fit the system clock's nanoseconds.
  if (whole >= duration_cast<seconds>(system_clock::duration::max())) return std::nullopt;
  return system_clock::time_point{duration_cast<system_clock::duration>(whole) + fraction};
}

system_clock::time_point add_millis(system_clock::time_point base, std::uint64_t ms) {
  using namespace std::chrono;
  using Rep = system_clock::duration::rep;
  constexpr auto per_ms = static_cast<std::uint64_t>(
      duration_cast<system_clock::duration>(milliseconds{1}).count());
  constexpr auto latest = static_cast<std::uint64_t>(std::numeric_limits<Rep>::max());
  const Rep start = base.time_since_epoch().count();
  // How far the clock can still go from base, in its own ticks (a time before 1970 has more room
  // than a signed count could hold, an unsigned one can).
  const std::uint64_t room = start >= 0 ? latest - static_cast<std::uint64_t>(start)
                                        : latest + static_cast<std::uint64_t>(-(start + 1)) + 1;
  if (ms > room / per_ms) return system_clock::time_point::max();
  // Modular arithmetic: the sum fits the signed count, as checked above.
  return system_clock::time_point{
      system_clock::duration{static_cast<Rep>(static_cast<std::uint64_t>(start) + ms * per_ms)}};
}

}  // namespace quobe::tracker
