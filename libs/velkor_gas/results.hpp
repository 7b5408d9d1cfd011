// Parameters and fit result of the GAS(1,1) volatility model.
#pragma once

#include <cstdint>
#include <limits>

#include "velkor_common/types.hpp"

namespace velkor::gas {

// f(t+1) = omega + a s_t + b f(t); nu is NaN and ignored for Gaussian innovations.
struct GasParams {
  double omega = 0.0;
  double a = 0.0;
  double b = 0.0;
  double nu = std::numeric_limits<double>::quiet_NaN();
};

struct GasResults {
  Vector variance;   // filtered conditional variances f(1) ... f(n)
  Vector std_resid;  // y_t / sqrt(f(t))
  GasParams params;
  double loglik = 0.0;
  double next_variance = 0.0;  // f(n+1)
  std::uint64_t nobs = 0;
  std::uint64_t iterations = 0;   // Nelder-Mead iterations
  std::uint64_t evaluations = 0;  // objective evaluations
  bool student_t = false;
  bool converged = false;
};

}  // namespace velkor::gas
