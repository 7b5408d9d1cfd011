// The chi-square distribution with df > 0 real degrees of freedom.
#pragma once

#include "velkor_stats/error.hpp"

namespace velkor::stats {

// P(X > x) = Q(df/2, x/2): 1 for x <= 0, 0 at +inf. Throws StatsError:
// InvalidParameter for df not in (0, inf) (checked first), OutOfDomain for a
// NaN x, NoConvergence from the incomplete gamma evaluation.
double chi2_sf(double x, double df);

// The u-quantile, 2 inv_gamma_p(df/2, u). Throws StatsError: InvalidParameter
// for df not in (0, inf) (checked first), OutOfDomain unless 0 < u < 1.
double chi2_quantile(double u, double df);

}  // namespace velkor::stats
