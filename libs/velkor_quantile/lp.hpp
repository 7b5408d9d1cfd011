// Quantile local projections: the effect of a shock at t on the tau-quantile
// of y at t + h, one quantile regression per (tau, h).
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_quantile/error.hpp"

namespace velkor::quantile {

struct QuantileLpResult {
  std::vector<double> taus;              // as given
  std::vector<std::uint64_t> horizons;   // 0 ... H
  std::vector<std::vector<double>> irf;  // [tau][h]: coefficient of shock_t
  std::vector<std::vector<double>> se;   // [tau][h]: its Powell-sandwich standard error
};

// For h = 0 ... horizons, regresses y[t+h] on [shock_t, 1, y_{t-1..t-p},
// shock_{t-1..t-p}] for t = p ... T-1-h at each tau (p = n_lag_controls).
// Throws QuantileError: taus, empty y, a shock of another length, non-finite
// y or shock, then the first horizon with nobs <= 2p + 2 or the first failing fit.
QuantileLpResult quantile_lp(const Vector& y, const Vector& shock, const std::vector<double>& taus,
                             std::uint64_t horizons, std::uint64_t n_lag_controls);

}  // namespace velkor::quantile
