// ARIMA(p, d, q) specification and its parameter layout:
//   w_t = mu + phi_1 w_{t-1} + ... + phi_p w_{t-p} + e_t + theta_1 e_{t-1} + ... + theta_q e_{t-q},
// w the d-times differenced series, e_t ~ N(0, sigma2); mu is an intercept
// (not the mean). Parameters: [const?, ar.L1..ar.Lp, ma.L1..ma.Lq, sigma2].
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::arima {

class ArimaResults;

// A read-only view into a parameter vector.
struct ArimaParams {
  std::span<const double> ar;  // p coefficients
  std::span<const double> ma;  // q coefficients
  double constant = 0.0;       // the intercept; 0 without a constant
  double sigma2 = 0.0;         // innovation variance
};

struct ArimaSpec {
  std::uint64_t p = 0;    // autoregressive order
  std::uint64_t d = 0;    // simple differences
  std::uint64_t q = 0;    // moving-average order
  bool constant = false;  // the model has an intercept

  // Number of parameters c + p + q + 1.
  std::uint64_t n_params() const noexcept { return (constant ? 1 : 0) + p + q + 1; }
  // "const" (with a constant), "ar.L1".."ar.Lp", "ma.L1".."ma.Lq", "sigma2".
  std::vector<std::string> param_names() const;
  // Checks the length (k), finiteness and sigma2 > 0. Throws ArimaError.
  ArimaParams unpack(const Eigen::Ref<const Vector>& params) const;

  // Exact maximum likelihood of y: differencing, Hannan-Rissanen starts, then
  // fit_mle_core. Throws ArimaError.
  ArimaResults fit(const Eigen::Ref<const Vector>& y) const;
  // The fit from the differenced series w, its tails and natural start theta0.
  ArimaResults fit_mle_core(Vector w, std::vector<double> tails, const Vector& theta0) const;
};

}  // namespace velkor::arima
