// Simple differencing of a series.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::arima {

struct Differenced {
  Vector w;                   // the d-times differenced series, n - d values
  std::vector<double> tails;  // tails[j]: last value of the j-times differenced series
};

// d simple differences of y. Throws ArimaError (NonFinite "y", then
// InsufficientObs when d >= n).
Differenced difference(const Eigen::Ref<const Vector>& y, std::uint64_t d);

}  // namespace velkor::arima
