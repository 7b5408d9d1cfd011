/*
 * Builds StudentT on beta_inc: the constructor keeps only a positive finite df, and sf turns the
 * two-sided tail into a one-sided one by the sign of t.
 */
#include "velkor_stats/student_t.hpp"

#include <cmath>
#include <limits>

#include "velkor_stats/error.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::stats {

StudentT::StudentT(double df) : df_(df) {
  // The negated test also rejects NaN, because every comparison with NaN is false.
  if (!(df > 0.0 && df < std::numeric_limits<double>::infinity())) {
    throw StatsError::invalid_parameter("df", df, "0 < df < inf");
  }
}

// P(|T| > |t|) = I_{df/(df + t^2)}(df/2, 1/2) (Abramowitz and Stegun 26.7.1).
double StudentT::sf(double t) const noexcept {
  if (t == 0.0) return 0.5;
  if (std::isinf(t)) return t > 0.0 ? 0.0 : 1.0;
  double r;
  try {
    r = beta_inc(df_ / 2.0, 0.5, df_ / (t * t + df_));
  } catch (const StatsError&) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double h = 0.5 * r;
  return t > 0.0 ? h : 1.0 - h;
}

}  // namespace velkor::stats
