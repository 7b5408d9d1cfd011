// State-dependent local projection (Ramey and Zubairy 2018): every regressor
// interacted with the lagged binary regime I_{t-1} and its complement.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_lp/config.hpp"
#include "velkor_lp/error.hpp"

namespace velkor::lp::state {

struct StateLpResult {
  std::vector<std::uint64_t> horizons;  // 0..H
  std::vector<double> irf_state1;       // response when I_{t-1} = 1
  std::vector<double> se_state1;
  std::vector<double> irf_state0;       // response when I_{t-1} = 0
  std::vector<double> se_state0;
  std::vector<std::uint64_t> nobs;      // regression rows per horizon
  bool hac = false;                     // kernel-HAC (true) or HC1 (false) standard errors
};

// The 2K interacted columns (K = p + 2 + m) of one horizon over rows
// s .. s + n - 1, with d_t = I_{t-1}: e d, e (1 - d), d, 1 - d, then
// y_{t-k} d, y_{t-k} (1 - d) for k = 1..p and x_{t-k} d, x_{t-k} (1 - d) for
// k = 1..m. e is the horizon's impulse column; no common constant.
Matrix interacted_design(const Vector& e, const Vector& y, const Vector& x, const Vector& d, std::uint64_t p,
                         std::uint64_t m, std::uint64_t s);

// For h = 0..H: the (cumulated) outcome on the interacted design, rows
// t = max(p, m, 1) .. T - 1 - h, covariance as level::lp. Throws LpError
// (StateNotBinary for an indicator value other than 0 or 1, RegimeTooSmall
// unless both regimes hold more than K rows); the first failure ends the call.
StateLpResult lp_state(const Vector& y, const Vector& x, const Vector& indicator, const LpConfig& config);

}  // namespace velkor::lp::state
