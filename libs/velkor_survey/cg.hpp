// Coibion & Gorodnichenko (2015) information-rigidity regression.
#pragma once

#include <cstdint>

#include "velkor_common/types.hpp"
#include "velkor_survey/common.hpp"

namespace velkor::survey {

struct CgResult {
  double intercept = 0.0;
  double slope = 0.0;
  double se_intercept = 0.0;
  double se_slope = 0.0;
  double t_intercept = 0.0;
  double t_slope = 0.0;
  double p_intercept = 0.0;
  double p_slope = 0.0;
  double r_squared = 0.0;
  double implied_rigidity = 0.0;  // slope / (1 + slope), unguarded
  std::uint64_t maxlags = 0;
  std::uint64_t nobs = 0;
};

// Mean forecast errors e_t = intercept + slope r_t + u_t on mean forecast
// revisions r_t, with Newey-West standard errors. Throws SurveyError.
CgResult cg_regression(const Vector& errors, const Vector& revisions, LagChoice maxlags, bool use_correction);

}  // namespace velkor::survey
