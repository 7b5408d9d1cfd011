// VarResults: a VAR(p) fitted by least squares, and the operations on it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::var {

struct Irf;               // irf.hpp
struct ForecastInterval;  // forecast.hpp
struct CausalityTest;     // causality.hpp

// Made by estimate() (estimate.hpp) and read-only afterwards; safe to share
// between threads. k variables, p lags, c = 1 with an intercept, w = k*p + c.
// Every operation throws VarError.
struct VarResults {
  Vector intercept;              // k; row 0 of params when c = 1, else zeros
  std::vector<Matrix> coefs;     // A_1..A_p, k x k: A_l(i, j) = params(c + (l-1)k + j, i)
  std::uint64_t lags = 0;        // p
  bool has_const = false;        // c = 1
  Matrix endog;                  // the data after skip, presample rows included
  Matrix params;                 // w x k, column i = equation i; intercept row first, then lag 1..p blocks
  Matrix resid;                  // nobs x k
  Matrix sigma_u;                // U'U / df_resid
  Matrix sigma_u_mle;            // U'U / nobs
  Matrix zz_inv;                 // (Z'Z)^-1, w x w
  std::uint64_t k = 0;
  std::uint64_t nobs = 0;        // regression rows
  std::uint64_t n_regressors = 0;  // w
  std::uint64_t df_resid = 0;    // nobs - w, at least 1
  double llf = 0.0;
  double aic = 0.0;
  double bic = 0.0;
  double hqic = 0.0;
  double fpe = 0.0;

  // Stability (results.cpp).
  // kp x kp companion matrix [A_1 .. A_p; I 0]; fails for p = 0.
  Matrix companion() const;
  // Moduli of the reciprocal characteristic roots (1/|eigenvalue| of the
  // companion, +inf for a zero eigenvalue), largest first; empty for p = 0.
  Vector roots_moduli() const;
  // Largest companion eigenvalue modulus < 1; true for p = 0.
  bool is_stable() const;
  // Both of the above from one eigendecomposition (it dominates the cost for
  // large k*p); an eigen failure is reported as by roots_moduli().
  struct Stability {
    Vector roots_moduli;
    bool is_stable = true;
  };
  Stability stability() const;

  // Moving-average representation (irf.cpp), Lütkepohl (2005), sec. 2.1.2.
  // Phi_0..Phi_H: Phi_0 = I, Phi_h = sum_{j=1}^{min(p,h)} Phi_{h-j} A_j.
  std::vector<Matrix> ma_rep(std::uint64_t horizon) const;
  // Theta_h = Phi_h P, P the lower Cholesky factor of sigma_u.
  std::vector<Matrix> orth_ma_rep(std::uint64_t horizon) const;
  // Both of the above, horizons 0..H.
  Irf irf(std::uint64_t horizon) const;
  // Forecast-error variance decomposition: k matrices (one per variable) of
  // periods x k; entry [i](h, j) = share of shock j in variable i's (h+1)-step
  // forecast-error variance.
  std::vector<Matrix> fevd(std::uint64_t periods) const;

  // Forecasts (forecast.cpp), Lütkepohl (2005), sec. 3.5.
  // steps x k; row h-1 is the h-step forecast from the end of endog.
  Matrix forecast(std::uint64_t steps) const;
  // MSE(1)..MSE(steps), MSE(h) = sum_{m<h} Phi_m sigma_u Phi_m'.
  std::vector<Matrix> forecast_cov(std::uint64_t steps) const;
  // point -/+ z_{1-alpha/2} * sqrt(diag MSE(h)); innovation uncertainty only.
  ForecastInterval forecast_interval(std::uint64_t steps, double alpha) const;

  // Granger-causality F test (causality.cpp), Lütkepohl (2005), sec. 3.6.1.
  CausalityTest test_causality(std::span<const std::uint64_t> caused,
                               std::span<const std::uint64_t> causing) const;
};

}  // namespace velkor::var
