// Hamilton's regression filter.
#pragma once

#include <cstdint>

#include "velkor_common/types.hpp"
#include "velkor_filters/decomposition.hpp"

namespace velkor::filters {

struct HamiltonResult {
  Vector beta;  // p + 1: intercept, then the coefficients of y_t, y_{t-1}, ..., y_{t-p+1}
  Decomposition decomposition;  // first index h + p - 1, n - h - p + 1 values
};

// Regresses y_{t+h} on 1, y_t, ..., y_{t-p+1} by a Householder QR with a rank
// test; the fitted value is the trend, the residual the cycle. O(m p^2) for
// m = n - h - p + 1 rows. Hamilton (2018). Throws FiltersError.
HamiltonResult hamilton_filter(const Vector& y, std::uint64_t h, std::uint64_t p);

}  // namespace velkor::filters
