// The F distribution with d1 and d2 real degrees of freedom.
#pragma once

#include "velkor_stats/error.hpp"

namespace velkor::stats {

// P(F(d1, d2) > x) = I_{d2/(d2 + d1 x)}(d2/2, d1/2) (Abramowitz & Stegun
// 26.6.2). 1 for x <= 0 and 0 at +inf, with no check of d1 and d2: those are
// checked by beta_inc (as b = d1/2 and a = d2/2) only when it is reached.
// Throws StatsError: OutOfDomain for a NaN x (checked first), then the errors
// of beta_inc. A caller with its own order or texts checks before calling:
//
//   if (std::isnan(x)) throw MyError::non_finite("F statistic");
//   const double p = stats::f_sf(x, d1, d2);
double f_sf(double x, double d1, double d2);

}  // namespace velkor::stats
