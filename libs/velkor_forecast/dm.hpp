// Diebold & Mariano (1995) test of equal predictive accuracy with the
// small-sample correction of Harvey, Leybourne & Newbold (1997).
#pragma once

#include <cstdint>
#include <functional>

#include "velkor_forecast/accuracy.hpp"

namespace velkor::forecast::dm {

enum class Loss { Squared, Absolute };  // e^2 or |e|

struct DmResult {
  std::uint64_t n = 0;          // loss differentials
  std::uint64_t h = 0;          // forecast horizon
  double mean_loss_diff = 0.0;  // mean of L(e1) - L(e2)
  double lrv = 0.0;             // long-run variance of the mean differential
  double dm_stat = 0.0;
  double hln_stat = 0.0;
  double p_value = 0.0;  // two-sided, Student t with n - 1 df at |hln_stat|
};

// Errors e1, e2 of equal length n >= 2, 1 <= h < n. The variance sums the
// autocovariances of lags 0..h-1 with uniform weights, each divided by its own
// number of products n - k. Throws ForecastError.
DmResult dm_test(Series e1, Series e2, std::uint64_t h, Loss loss);
// The same with any loss function of one forecast error.
DmResult dm_test_with_loss(Series e1, Series e2, std::uint64_t h, const std::function<double(double)>& loss);

}  // namespace velkor::forecast::dm
