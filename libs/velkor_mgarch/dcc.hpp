// Dynamic conditional correlation GARCH (Engle 2002) with correlation
// targeting: univariate GARCH fits, then Q_{t+1} = (1 - a - b) Qbar
// + a z_t z_t^T + b Q_t and R_t = corr(Q_t), Q_0 = Qbar.
#pragma once

#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_garch/spec.hpp"
#include "velkor_mgarch/stage.hpp"

namespace velkor::mgarch {

struct DccFit {
  UnivariateStage stage;
  Matrix qbar;  // (1/T) sum z_t z_t^T, not rescaled to a unit diagonal
  double a = 0.0;
  double b = 0.0;
  double loglik = 0.0;
  bool converged = false;            // of the winning Nelder-Mead run
  std::vector<Matrix> correlations;  // R_0 ... R_{T-1}, the correlation used at each date
};

struct DccGarch {
  garch::GarchSpec spec;  // used for every series

  // Throws MgarchError (step one, Optim, Linalg).
  DccFit fit(const std::vector<Vector>& series) const;
};

// The full Gaussian DCC log-likelihood at (a, b): date t uses R_t =
// corr(Q_t), and its shock enters Q from date t + 1. Throws MgarchError
// (Linalg) when a correlation matrix cannot be factored.
double dcc_full_loglik(const UnivariateStage& stage, const Matrix& qbar, double a, double b);

namespace detail {
// The step-2 region: a and b finite and >= 0 (negative zero passes) and
// a + b <= 0.999999.
bool admissible(double a, double b);
}  // namespace detail

}  // namespace velkor::mgarch
