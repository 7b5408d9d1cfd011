// Student's t distribution.
#pragma once

#include "velkor_stats/error.hpp"

namespace velkor::stats {

class StudentT {
 public:
  // df: degrees of freedom, any positive finite real (fractional values are
  // used as they are). Throws StatsError (InvalidParameter) otherwise.
  explicit StudentT(double df);

  double df() const noexcept { return df_; }

  // P(T > t) from the incomplete beta function; NaN when it cannot be
  // computed (NaN t, or a continued fraction that does not converge).
  double sf(double t) const noexcept;
  // 1 - sf(t).
  double cdf(double t) const noexcept { return 1.0 - sf(t); }

 private:
  double df_;
};

}  // namespace velkor::stats
