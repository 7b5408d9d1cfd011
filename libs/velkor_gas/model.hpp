// GAS(1,1) score-driven volatility of Creal, Koopman and Lucas (2013) for a
// zero-mean series: the variance moves with the score of the observation
// density scaled by the inverse Fisher information, under Gaussian or
// standardized Student-t innovations, fitted by maximum likelihood.
#pragma once

#include <cstdint>

#include "velkor_common/types.hpp"
#include "velkor_gas/error.hpp"
#include "velkor_gas/results.hpp"

namespace velkor::gas {

// Output of one filter pass.
struct GasFilter {
  Vector variance;  // f(1) ... f(n)
  Vector scores;    // scaled scores s_1 ... s_n
  double next_variance = 0.0;  // f(n+1)
  double loglik = 0.0;
};

// A read-only view of y (n values, oldest first) and the innovation density.
// The series is not validated here; the caller checks length and finiteness.
class GasModel {
 public:
  GasModel(const Eigen::Ref<const Vector>& y, bool student_t) : y_(y), student_t_(student_t) {}

  // f(1) = omega/(1-b); f(t+1) = omega + a s_t + b f(t), floored at 1e-12.
  // Throws GasError: InvalidParameter (omega, a, b, then nu for Student-t),
  // NonFinite when the log-likelihood, a stored variance or f(n+1) is not finite.
  GasFilter filter(const GasParams& params) const;

  // Maximum likelihood by adaptive Nelder-Mead (2 restarts, tolerances 1e-8)
  // over omega = exp(x1), a = exp(x2), b = logistic(x3), nu = 2 + exp(x4),
  // from omega at the second moment with b = 0.9, a = 0.05, nu = 8.
  // Throws GasError: Optim (an optimiser error or a non-finite optimum), or a
  // failure of the final filter.
  GasResults fit() const;

  const Eigen::Ref<const Vector>& y() const noexcept { return y_; }
  bool student_t() const noexcept { return student_t_; }

 private:
  Eigen::Ref<const Vector> y_;
  bool student_t_;
};

// Variance forecasts F(1) = next_variance, F(j+1) = omega + b F(j), j < H
// (the expected score is zero, so a does not enter). Throws
// GasError::zero_horizon for H = 0 and std::bad_alloc when H values cannot
// be allocated.
Vector forecast_from(std::uint64_t horizon, double next_variance, double omega, double b);

// Information criteria of a fit with k = 3 parameters (4 with nu) over nobs
// observations: aic = 2k - 2 loglik, bic = k ln(nobs) - 2 loglik.
struct GasCriteria {
  double aic = 0.0;
  double bic = 0.0;
};
GasCriteria information_criteria(const GasResults& r);

namespace detail {

struct Pass {
  double loglik;
  double next_variance;
  bool finite;  // loglik, every f(t) and f(n+1) finite
};

// 0 when the parameters are admissible, else the position 1-4 of the first
// failed check (omega, a, b, nu).
int first_invalid(const GasParams& p, bool student_t) noexcept;
// One filter pass over admissible parameters; writes f(t) and s_t where the
// pointers are non-null. Allocates nothing.
Pass run_filter(const Eigen::Ref<const Vector>& y, bool student_t, const GasParams& p, double* variance,
                double* scores) noexcept;
// The map from the unconstrained point of the fit to the parameters.
GasParams params_from_point(const Vector& x, bool student_t) noexcept;

}  // namespace detail
}  // namespace velkor::gas
