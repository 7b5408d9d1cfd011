// Predictive least squares r_(t+1) = alpha + beta x_t + u_(t+1) on the
// N = n - 1 aligned pairs, and the series check shared by the library.
#pragma once

#include <cstddef>

#include "velkor_common/types.hpp"
#include "velkor_hac/ols.hpp"

namespace velkor::predreg {

struct PredOlsFit {
  Vector resid;  // N residuals, in time order
  double alpha = 0.0;
  double beta = 0.0;
  double se = 0.0;     // classical standard error of beta
  double tstat = 0.0;  // beta / se
  std::size_t nobs = 0;  // N
};

namespace ols {

// In order: x empty, r empty, len(r) != len(x), a non-finite x, a
// non-finite r, n <= 2. Throws PredRegError.
void check_series(const Eigen::Ref<const Vector>& r, const Eigen::Ref<const Vector>& x);

// Least squares of target_(t+1) on [1, x_t] over the N = n - 1 aligned pairs
// (n = len(x) >= 2, len(target) = n) through hac::ols. Throws PredRegError
// (the engine's errors wrapped).
hac::OlsFit lagged_ols(const Eigen::Ref<const Vector>& target, const Eigen::Ref<const Vector>& x);

// Classical least squares of r_(t+1) on [1, x_t] through hac::ols, covariance
// RSS/(N - 2) (X'X)^-1. Throws PredRegError (the engine's errors wrapped).
PredOlsFit ols_predictive(const Eigen::Ref<const Vector>& r, const Eigen::Ref<const Vector>& x);

}  // namespace ols
}  // namespace velkor::predreg
