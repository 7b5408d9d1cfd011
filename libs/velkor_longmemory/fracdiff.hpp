// Fractional differencing by the binomial expansion of (1 - L)^d.
#pragma once

#include "velkor_common/types.hpp"

namespace velkor::longmemory {

// y_t = sum_{k=0..t} w_k x_{t-k}, w_0 = 1, w_k = w_{k-1} (k - 1 - d) / k: the
// full expansion on the observed sample (zero before t = 0), O(n^2).
// Fractional integration is frac_diff with -d. Throws LongMemoryError: empty
// x, a non-finite x, a non-finite d (in this order).
Vector frac_diff(const Vector& x, double d);

}  // namespace velkor::longmemory
