// Clark & West (2007) test of equal predictive accuracy for nested models.
#pragma once

#include <cstdint>

#include "velkor_forecast/accuracy.hpp"

namespace velkor::forecast::cw {

struct CwResult {
  std::uint64_t n = 0;
  std::uint64_t lrv_lags = 0;
  double mean_adj_diff = 0.0;  // mean of e_small^2 - (e_large^2 - (yhat_small - yhat_large)^2)
  double lrv = 0.0;            // Bartlett long-run variance of the adjusted differential
  double cw_stat = 0.0;
  double p_value = 0.0;  // one-sided, upper standard normal tail
};

// Errors and forecasts of the small (nested) and large model, equal length
// n >= 2, lrv_lags < n. Throws ForecastError.
CwResult cw_test(Series e_small, Series e_large, Series yhat_small, Series yhat_large, std::uint64_t lrv_lags);

}  // namespace velkor::forecast::cw
