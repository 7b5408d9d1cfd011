// Functional local projection (Inoue and Rossi 2021): y_{t+h} on a constant,
// all K scores of period t and p lags of y, with Bartlett HAC inference.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_funcshock/error.hpp"

namespace velkor::funcshock {

struct FlpFit {
  std::vector<std::uint64_t> horizons;  // 0 ... H
  std::vector<Vector> betas;            // per horizon, the K score coefficients
  std::vector<Matrix> covs;             // per horizon, their K x K HAC covariance
  std::vector<Vector> se;               // per horizon, sqrt(max(cov_kk, 0)); NaN for a NaN variance
  std::vector<std::uint64_t> nobs;      // per horizon, T - p - h
  std::uint64_t n_factors = 0;          // K
};

// Fits horizons 0 ... H; HAC bandwidth hac_maxlags, else h + p. scores is
// T x K. Throws FuncShockError: empty y or scores, misaligned rows, no score
// columns, non-finite scores or y, p >= T, a horizon with nobs <= K + p + 1,
// or a least-squares failure (wrapped).
FlpFit flp(const Vector& y, const Eigen::Ref<const Matrix>& scores, std::uint64_t horizons,
           std::uint64_t n_lag_controls, std::optional<std::uint64_t> hac_maxlags);

}  // namespace velkor::funcshock
