// Geweke-Porter-Hudak log-periodogram regression.
#pragma once

#include <cstdint>

#include "velkor_common/types.hpp"

namespace velkor::longmemory {

struct GphEstimate {
  double d = 0.0;          // slope on -2 ln(2 sin(lambda / 2))
  double se = 0.0;         // asymptotic pi / sqrt(24 m)
  double se_ols = 0.0;     // classical least-squares standard error of the slope
  double intercept = 0.0;
  std::uint64_t m = 0;
};

// Regresses ln I_j on 1 and -2 ln(2 sin(lambda_j / 2)), j = 1 .. m.
// Geweke and Porter-Hudak (1983). Throws LongMemoryError: empty x, m outside
// 3 .. (n-1)/2, the periodogram, the ordinates, the regression (in this order).
GphEstimate gph(const Vector& x, std::uint64_t m);

}  // namespace velkor::longmemory
