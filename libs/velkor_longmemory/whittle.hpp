// Robinson's local Whittle estimator of the memory parameter.
#pragma once

#include <cstdint>

#include "velkor_common/types.hpp"

namespace velkor::longmemory {

struct LocalWhittleEstimate {
  double d = 0.0;
  double se = 0.0;         // asymptotic 1 / (2 sqrt(m))
  double objective = 0.0;  // R(d) at the minimiser
  std::uint64_t m = 0;
};

// Minimises R(d) = ln mean(lambda_j^{2d} I_j) - 2d mean(ln lambda_j) over the
// m lowest Fourier frequencies by Nelder-Mead from d = 0, accepting only a
// converged interior minimum -0.5 < d < 1. Robinson (1995). Throws
// LongMemoryError: empty x, m outside 2 .. (n-1)/2, the periodogram, the
// ordinates, the minimiser, a minimum that is not interior (in this order).
LocalWhittleEstimate local_whittle(const Vector& x, std::uint64_t m);

}  // namespace velkor::longmemory
