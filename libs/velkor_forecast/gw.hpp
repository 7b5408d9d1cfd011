// Unconditional Giacomini & White (2006) test of equal predictive ability.
#pragma once

#include <cstdint>

#include "velkor_forecast/accuracy.hpp"

namespace velkor::forecast::gw {

struct GwResult {
  std::uint64_t n = 0;
  std::uint64_t df = 1;  // one instrument, the constant
  std::uint64_t lrv_lags = 0;
  double gw_stat = 0.0;  // n dbar^2 / V, V the Bartlett long-run variance
  double p_value = 0.0;  // chi-squared(1) upper tail
};

// Per-period losses of two forecasts, equal length n >= 2, lrv_lags < n.
// Throws ForecastError.
GwResult gw_test(Series loss1, Series loss2, std::uint64_t lrv_lags);

}  // namespace velkor::forecast::gw
