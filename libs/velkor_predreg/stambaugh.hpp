// Stambaugh (1999) bias-corrected predictive slope.
#pragma once

#include "velkor_common/types.hpp"

namespace velkor::predreg {

struct StambaughFit {
  double beta_ols = 0.0;
  double rho = 0.0;  // least-squares AR(1) coefficient of x
  double bias_term = 0.0;
  double beta_corrected = 0.0;  // beta_ols - bias_term
  double se = 0.0;              // the least-squares standard error, unchanged
};

namespace stambaugh {

// beta - (-(1 + 3 rho)/n) sigma_uv / sigma_vv, with rho and v from the AR(1)
// of x on [1, x_t] and sigma_uv, sigma_vv averaged over the N aligned pairs
// (Stambaugh 1999, eq. 20, with Kendall's first-order bias of rho). Throws
// PredRegError.
StambaughFit stambaugh(const Eigen::Ref<const Vector>& r, const Eigen::Ref<const Vector>& x);

}  // namespace stambaugh
}  // namespace velkor::predreg
