// Growth-at-risk (Adrian, Boyarchenko and Giannone 2019): conditional
// quantiles of y h periods ahead given today's conditions, optionally made
// monotone in tau by rearrangement (Chernozhukov, Fernandez-Val and Galichon 2010).
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_quantile/error.hpp"

namespace velkor::quantile {

using Paths = std::vector<std::vector<double>>;  // [tau][observation]

struct GarResult {
  std::vector<double> taus;     // as given
  Paths params;                 // [tau]: intercept, conditions, y_t
  Paths bse;                    // same layout
  Paths fitted_raw;             // [tau][i], all n observations
  Paths fitted;                 // rearranged, or a copy of fitted_raw
  std::vector<double> current;  // fitted[tau][n - 1]
  std::uint64_t horizon = 0;
  bool crossing = false;        // some raw path lies strictly below the next lower tau's
};

// Regresses y[t+h] on [1, conditions_t, y_t], t = 0 ... n-h-1, at every tau.
// Throws QuantileError: horizon 0, taus (range, then strictly increasing),
// empty y, a condition of another length, non-finite y or conditions,
// nobs <= k, then the first failing fit.
GarResult growth_at_risk(const Vector& y, const std::vector<Vector>& conditions, std::uint64_t horizon,
                         const std::vector<double>& taus, bool rearrange);

// Per observation i < n, the J values paths[0][i] ... paths[J-1][i] sorted
// ascending (stable, a < b) and written back in that order.
Paths rearranged(const Paths& paths, std::size_t n);

}  // namespace velkor::quantile
