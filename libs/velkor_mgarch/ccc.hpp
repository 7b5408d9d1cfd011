// Constant conditional correlation GARCH (Bollerslev 1990): univariate
// GARCH fits, then the sample correlation of the standardized residuals.
#pragma once

#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_garch/spec.hpp"
#include "velkor_mgarch/stage.hpp"

namespace velkor::mgarch {

struct CccFit {
  UnivariateStage stage;
  Matrix correlation;  // k x k, the uncentred sample correlation of z (no jitter)
  double loglik = 0.0;  // full Gaussian log-likelihood of H_t = D_t R D_t
};

struct CccGarch {
  garch::GarchSpec spec;  // used for every series

  // Throws MgarchError (step one, Linalg).
  CccFit fit(const std::vector<Vector>& series) const;
};

}  // namespace velkor::mgarch
