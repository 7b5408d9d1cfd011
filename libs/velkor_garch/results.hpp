// The fit record of a GARCH-family model and its analytic variance forecasts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velkor_garch/inference.hpp"
#include "velkor_garch/model.hpp"
#include "velkor_garch/spec.hpp"

namespace velkor::garch {

struct GarchResults {
  GarchSpec spec;
  std::vector<double> params;             // theta, parameter order
  std::vector<std::string> param_names;
  std::vector<double> se_mle;             // NaN when unavailable
  std::vector<double> se_robust;          // NaN when unavailable
  std::vector<double> conditional_volatility;  // sqrt(sigma2_t)
  std::vector<double> std_residuals;      // e_t / sqrt(sigma2_t)
  std::vector<double> residuals;          // e_t = y_t - mu
  std::vector<double> conditional_variance;
  double loglik = 0.0;
  double aic = 0.0;  // 2k - 2 loglik
  double bic = 0.0;  // k log(n) - 2 loglik
  std::uint64_t nobs = 0;
  bool converged = false;

  // Fitted paths and criteria at theta; throws the failures of
  // conditional_variance.
  static GarchResults build(const GarchModel& model, std::span<const double> theta, StdErrors se, bool converged,
                            double loglik);

  // Point forecasts E[sigma2_{n-1+m}] for m = 1 ... horizon: the GARCH/GJR
  // recursion with E e^2 = V and E e^2 [e < 0] = V / 2 beyond the sample;
  // EGARCH only for horizon 1. Throws GarchError (horizon 0, EGARCH horizon
  // >= 2) and std::bad_alloc for a horizon too large to hold.
  std::vector<double> forecast_variance(std::uint64_t horizon) const;
};

}  // namespace velkor::garch
