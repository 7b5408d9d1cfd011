// Exact maximum likelihood of ARMA(p, q) on the differenced series: the
// Kalman-filter likelihood, the stationary/invertible reparametrisation, the
// Hannan-Rissanen starts and the two-stage optimisation.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "velkor_arima/error.hpp"
#include "velkor_arima/spec.hpp"
#include "velkor_common/types.hpp"
#include "velkor_optim/neldermead.hpp"
#include "velkor_optim/quasinewton.hpp"
#include "velkor_optim/transform.hpp"

namespace velkor::arima {

// Natural start theta0 (length k): Hannan and Rissanen (1982) - a long
// autoregression of order L = min(n/2, max(p + q, ceil(10 log10 n))), then a
// least-squares regression on lagged values and long-AR residuals - shrunk by
// 0.9 until stationary and invertible (at most 80 times). Falls back to
// (mean, zeros, variance) whenever a step fails. Never throws.
Vector starting_values(const Eigen::Ref<const Vector>& w, std::uint64_t p, std::uint64_t q, bool constant);

// The fallback start: (mean of w when constant; p + q zeros; V) with V the
// variance of w (divisor n) floored at (mean^2 + 1) 1e-8.
Vector fallback_values(const Eigen::Ref<const Vector>& w, std::uint64_t p, std::uint64_t q, bool constant);

// The negative exact log-likelihood of the ARMA model at natural parameters
// theta; +inf at any point that cannot be evaluated. Never throws ArimaError.
struct ExactNegLoglik {
  Matrix y;  // w as n x 1
  ArimaSpec spec;
  double value(const Vector& theta) const;
};

// z (unconstrained) <-> theta: intercept unchanged, AR block through
// StationaryAr (Monahan 1984), MA block through StationaryAr with the sign
// flipped (an invertible MA), sigma2 = exp(z). Throws OptimError.
struct ArimaTransform : optim::TransformVectors<ArimaTransform> {
  std::uint64_t p = 0;
  std::uint64_t q = 0;
  bool constant = false;

  void forward(const Eigen::Ref<const Vector>& z, Eigen::Ref<Vector> theta) const;
  void inverse(const Eigen::Ref<const Vector>& theta, Eigen::Ref<Vector> z) const;
  double log_jacobian(const Eigen::Ref<const Vector>& z) const;
};

// L-BFGS and Nelder-Mead settings of the fit.
optim::LbfgsOptions lbfgs_options();
optim::NelderMeadOptions nelder_mead_options();

// L-BFGS from z0 (central-difference gradients), then a Nelder-Mead polish
// from its point (or z0), keeping the better finite result; on equal values the
// Nelder-Mead one. Values within (min |f| + 1) 1e-9 of each other count as
// converged when either stage converged. A failing stage is dropped; both
// failing throws ArimaError::estimation.
template <optim::ObjectiveFn Obj>
optim::OptimResult optimize_two_stage(const Obj& objective, const Vector& z0) {
  std::optional<optim::OptimResult> lb;
  try {
    optim::OptimResult r = optim::lbfgs(objective, z0, lbfgs_options());
    if (std::isfinite(r.f)) lb = std::move(r);
  } catch (const optim::OptimError&) {
  }
  std::optional<optim::OptimResult> nm;
  try {
    optim::OptimResult r = optim::nelder_mead(objective, lb ? lb->x : z0, nelder_mead_options());
    if (std::isfinite(r.f)) nm = std::move(r);
  } catch (const optim::OptimError&) {
  }
  if (!lb && !nm)
    throw ArimaError::estimation("the objective was non-finite at every point visited by both optimization stages");
  if (!lb) return std::move(*nm);
  if (!nm) return std::move(*lb);
  const bool close = std::fabs(lb->f - nm->f) <= (std::fmin(std::fabs(lb->f), std::fabs(nm->f)) + 1.0) * 1e-9;
  const bool either = lb->converged || nm->converged;
  optim::OptimResult best = lb->f < nm->f ? std::move(*lb) : std::move(*nm);
  if (close) best.converged = either;
  return best;
}

}  // namespace velkor::arima
