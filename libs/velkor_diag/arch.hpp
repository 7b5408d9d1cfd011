// Engle's Lagrange-multiplier test for ARCH effects.
#pragma once

#include <cstdint>

#include "velkor_common/types.hpp"
#include "velkor_diag/error.hpp"

namespace velkor::diag {

struct ArchLmResult {
  double statistic = 0.0;  // LM = (n - nlags) R^2
  double p_value = 0.0;    // chi2(nlags) upper tail
  std::uint64_t df = 0;    // nlags
  std::uint64_t nobs = 0;  // n - nlags, the auxiliary regression's sample
};

// Engle (1982): regress e_t = resid_t^2 (not demeaned) on a constant
// and e_{t-1} .. e_{t-nlags}. Requires finite resid, n >= 2, nlags >= 1 and
// n >= 2 nlags + 2; throws DiagError.
ArchLmResult arch_lm(const Eigen::Ref<const Vector>& resid, std::uint64_t nlags);

}  // namespace velkor::diag
