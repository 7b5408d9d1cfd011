/*
 * F upper tail through the regularised incomplete beta with its parameters swapped, after the NaN
 * and endpoint cases.
 */
#include "velkor_stats/f_dist.hpp"

#include <cmath>
#include <limits>

#include "velkor_stats/special.hpp"

namespace velkor::stats {

double f_sf(double x, double d1, double d2) {
  if (std::isnan(x)) throw StatsError::out_of_domain("x", x, "not NaN");
  if (x <= 0.0) return 1.0;
  if (x == std::numeric_limits<double>::infinity()) return 0.0;
  return beta_inc(d2 / 2.0, d1 / 2.0, d2 / (d2 + d1 * x));
}

}  // namespace velkor::stats
