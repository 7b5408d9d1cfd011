// OLS with Newey-West (Bartlett) HAC inference, shared by the survey tests.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::survey {

// Lag truncation: a given count, or nullopt for the automatic
// floor(4 (n/100)^(2/9)) of Newey & West (1994).
using LagChoice = std::optional<std::uint64_t>;

struct HacRegression {
  Vector params;   // k: the constant first, then one per regressor column
  Vector bse;      // HAC standard errors
  Vector tvalues;  // params / bse
  Vector pvalues;  // two-sided normal
  std::vector<double> cov;  // k x k HAC covariance, row-major
  double r_squared = 0.0;
  std::uint64_t maxlags = 0;  // the lag truncation used
  std::uint64_t nobs = 0;
  std::uint64_t k = 0;  // regressors + 1
};

// y (n) on a constant and the given columns (each n). Throws SurveyError;
// the least-squares layer's errors are wrapped as SurveyError::hac.
HacRegression hac_regression(const Vector& y, const std::vector<Vector>& columns, LagChoice maxlags,
                             bool use_correction);

}  // namespace velkor::survey
