// Mincer & Zarnowitz (1969) forecast-efficiency test: forecast errors on a
// constant and regressors, with a joint Wald test that every coefficient is 0.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_survey/common.hpp"

namespace velkor::survey {

struct EfficiencyTest {
  Vector params;  // k: the constant first
  Vector bse;
  Vector tvalues;
  Vector pvalues;
  double r_squared = 0.0;
  double wald = 0.0;  // b' V^{-1} b over all k coefficients
  std::uint64_t wald_df = 0;  // k
  double wald_pvalue = 0.0;   // chi-squared(k) upper tail
  std::uint64_t maxlags = 0;
  std::uint64_t nobs = 0;
};

// errors (n) on a constant and at least one column (each n). Throws SurveyError.
EfficiencyTest efficiency_test(const Vector& errors, const std::vector<Vector>& columns, LagChoice maxlags,
                               bool use_correction);

}  // namespace velkor::survey
