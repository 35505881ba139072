#pragma once
// One rule for a float that is not finite (NaN, an infinity): it counts as 0, both where the
// reader takes a figure from the game's block and where a record's JSON form is written (null
// would make the record unreadable, and one unreadable job would make the whole queue unreadable).

#include <cmath>

namespace quobe::telemetry {

inline double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace quobe::telemetry
