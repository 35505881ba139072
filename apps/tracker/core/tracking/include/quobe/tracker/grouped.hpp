#pragma once
// Whole numbers with a space between groups of three digits (12 345), as the job popup's facts and
// the Discord status show distances and money.

#include <cmath>
#include <string>

#include <fmt/format.h>

namespace quobe::tracker {

// Rounds half to even and writes every digit (1e21 in full, never an exponent); a negative value
// that rounds to zero has no sign.
inline std::string format_grouped(double x) {
  // {:.0f} converts the exact binary value, so ties are real ties and go to the even neighbour.
  const std::string digits = std::isnan(x) ? std::string("NaN") : fmt::format("{:.0f}", std::fabs(x));
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  if (x < -0.5) out += '-';
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

// A distance in the driver's unit: "1 250 km", or "777 mi" in miles. Below zero, or no number at
// all, reads as 0.
inline std::string format_distance(double km, bool miles) {
  constexpr double km_per_mile = 1.609344;
  const double value = miles ? km / km_per_mile : km;
  return format_grouped(value >= 0 ? value : 0) + (miles ? " mi" : " km");
}

}  // namespace quobe::tracker
