// Dynamic probit of Kauppi and Saikkonen (2008): P(y_t = 1) = Phi(pi_t) with
// the autoregressive index pi_t = rho pi_(t-1) + omega + x_t' beta, fitted by
// Nelder-Mead in (omega, beta, atanh rho) with finite-difference standard
// errors. The constant omega is built in.
#pragma once

#include <cstddef>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_recession/design.hpp"

namespace velkor::recession {

struct DynamicWarmStart {
  double omega = 0.0;
  Vector beta;  // k
};

struct DynamicProbitFit {
  Vector beta;           // k
  Vector params;         // k + 2 natural parameters [omega, beta, rho]
  Vector bse;            // k + 2
  Vector zstats;         // k + 2
  Vector probabilities;  // n, Phi(pi_t)
  Vector index_values;   // n, pi_t
  double omega = 0.0;
  double rho = 0.0;
  double loglik = 0.0;
  double null_loglik = 0.0;
  double pseudo_r2 = 0.0;
  std::size_t nobs = 0;
  bool converged = false;
};

// Index path from pi_(-1) = omega / (1 - rho).
Vector index_path(const std::vector<Vector>& x, const Eigen::Ref<const Vector>& beta, double omega, double rho,
                  std::size_t n);

// Log-likelihood at natural parameters [omega, beta, rho]; -inf for a NaN rho
// or |rho| >= 1.
double loglik_natural(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& x,
                      const Eigen::Ref<const Vector>& theta, std::size_t n, std::size_t k);

// Objective in the search coordinates [omega, beta, atanh rho].
class DynNegLogLik {
 public:
  DynNegLogLik(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& x);
  // A copy with the last entry replaced by its tanh.
  static Vector to_natural(const Eigen::Ref<const Vector>& theta, std::size_t k);
  double value(const Vector& theta) const;

 private:
  Vector y_;
  Matrix x_;  // n x k
  mutable Vector xb_;
  mutable Vector prob_;
};

// Slopes of y on each column (times 2.5) and the intercept matching the
// clamped mean through the inverse normal cdf.
DynamicWarmStart static_warm_start(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& x, std::size_t n,
                                   std::size_t k);

// Negated central-difference Hessian of loglik_natural, steps
// 2^-13 max(|theta_i|, 1); (k + 2) x (k + 2), symmetric.
Matrix neg_hessian(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& x,
                   const Eigen::Ref<const Vector>& theta, std::size_t n, std::size_t k);

// Throws RecessionError: empty y; no columns; a column of the wrong length or
// with a non-finite value; a non-finite or non-binary y; degenerate y;
// n <= k + 2; the minimiser's error (Optim); a singular information matrix.
DynamicProbitFit fit_dynamic_probit(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& x);

}  // namespace velkor::recession
