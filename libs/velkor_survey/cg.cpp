/*
 * Runs the information-rigidity regression: it validates the inputs, hands both series to
 * hac_regression and copies the intercept and slope statistics into a CgResult.
 */
#include "velkor_survey/cg.hpp"

#include "velkor_survey/error.hpp"

namespace velkor::survey {

CgResult cg_regression(const Vector& errors, const Vector& revisions, LagChoice maxlags, bool use_correction) {
  const auto n = static_cast<std::uint64_t>(errors.size());
  // Emptiness is checked before length, so two empty vectors report empty input.
  if (n == 0) throw SurveyError::empty_input("mean forecast errors");
  if (static_cast<std::uint64_t>(revisions.size()) != n)
    throw SurveyError::dimension_mismatch("revisions vs errors", n, static_cast<std::uint64_t>(revisions.size()));
  const HacRegression reg = hac_regression(errors, {revisions}, maxlags, use_correction);
  CgResult r;
  r.intercept = reg.params[0];
  r.slope = reg.params[1];
  r.se_intercept = reg.bse[0];
  r.se_slope = reg.bse[1];
  r.t_intercept = reg.tvalues[0];
  r.t_slope = reg.tvalues[1];
  r.p_intercept = reg.pvalues[0];
  r.p_slope = reg.pvalues[1];
  r.r_squared = reg.r_squared;
  // For example, slope 0.5 gives 0.5 / 1.5 = 1/3.
  r.implied_rigidity = r.slope / (1.0 + r.slope);
  r.maxlags = reg.maxlags;
  r.nobs = reg.nobs;
  return r;
}

}  // namespace velkor::survey
