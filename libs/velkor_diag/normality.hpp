// Jarque-Bera normality test.
#pragma once

#include <cstdint>

#include "velkor_common/types.hpp"
#include "velkor_diag/error.hpp"

namespace velkor::diag {

struct JarqueBeraResult {
  double statistic = 0.0;
  double p_value = 0.0;    // chi2(2) upper tail
  double skewness = 0.0;   // m3 / m2^1.5
  double kurtosis = 0.0;   // m4 / m2^2, raw (3 for a normal sample)
  std::uint64_t nobs = 0;  // n
};

// JB = n/6 (S^2 + (K - 3)^2 / 4) from the population moments (divisor n)
// (Jarque & Bera 1987). Requires finite x and n >= 2; throws
// DiagError::constant_series for zero variance.
JarqueBeraResult jarque_bera(const Eigen::Ref<const Vector>& x);

}  // namespace velkor::diag
