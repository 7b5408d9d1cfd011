// Level local projection (Jorda 2005): one least-squares fit per horizon.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_lp/config.hpp"
#include "velkor_lp/error.hpp"

namespace velkor::lp::level {

struct LpResult {
  std::vector<std::uint64_t> horizons;  // 0..H
  std::vector<double> irf;              // coefficient of the impulse column
  std::vector<double> se;               // its standard error
  std::vector<std::uint64_t> nobs;      // regression rows per horizon
  bool hac = false;                     // kernel-HAC (true) or HC1 (false) standard errors
};

// For h = 0..H: the (cumulated) outcome at t + h on [impulse, 1, y_{t-1..t-p},
// x_{t-1..t-m}], m = h in the lag-augmented mode and 0 for HAC, rows
// t = max(p, m) .. T - 1 - h. HC1 or Bartlett HAC (bandwidth maxlags or h + p,
// n/(n-k) correction). Throws LpError; the first failing horizon ends the call.
LpResult lp(const Vector& y, const Vector& x, const LpConfig& config);

// Coefficients and standard errors of one horizon's least-squares fit.
struct HorizonFit {
  Vector params;
  Vector bse;
};

// hac::ols of yh on the columns of d, covariance HC1 (lag-augmented) or
// Bartlett HAC with the n/(n-k) correction and bandwidth maxlags, else h + p.
// Engine failures become LpError::Hac. Shared by lp and lp_state.
HorizonFit fit_horizon(const Vector& yh, Matrix d, const LpSe& se, std::uint64_t h, std::uint64_t p);

}  // namespace velkor::lp::level
