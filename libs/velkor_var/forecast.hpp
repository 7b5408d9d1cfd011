// Iterated VAR forecasts, their MSE matrices and normal forecast intervals
// (operations declared in results.hpp).
#pragma once

#include "velkor_common/types.hpp"
#include "velkor_var/results.hpp"

namespace velkor::var {

// Each steps x k; row h-1 is the h-step-ahead value.
struct ForecastInterval {
  Matrix point;
  Matrix lower;
  Matrix upper;
};

}  // namespace velkor::var
