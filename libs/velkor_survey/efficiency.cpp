/*
 * Runs the shared HAC regression of forecast errors on a constant and the given columns, then
 * tests jointly that all k coefficients are zero. The Wald statistic b' V^{-1} b is referred to a
 * chi-squared distribution with k degrees of freedom. The flattened covariance is mapped back into
 * a matrix and inverted through a Cholesky-based inverse that returns nothing when the factor
 * fails. The regression's fields are then moved into the result.
 */
#include "velkor_survey/efficiency.hpp"

#include <cmath>

#include "velkor_linalg/cholesky.hpp"
#include "velkor_stats/chi_squared.hpp"
#include "velkor_stats/error.hpp"
#include "velkor_survey/error.hpp"

namespace velkor::survey {

EfficiencyTest efficiency_test(const Vector& errors, const std::vector<Vector>& columns, LagChoice maxlags,
                               bool use_correction) {
  if (errors.size() == 0) throw SurveyError::empty_input("forecast errors");
  if (columns.empty()) throw SurveyError::empty_input("efficiency-test regressors (supply at least the forecast)");
  HacRegression reg = hac_regression(errors, columns, maxlags, use_correction);
  const auto k = static_cast<Index>(reg.k);
  // Mapped as row-major to match how hac_regression flattened the covariance.
  const Matrix v = Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
      reg.cov.data(), k, k);

  // A non-finite factor (a NaN pivot) fails too.
  const std::optional<Matrix> v_inv = linalg::inv_spd(v, linalg::CholeskyTest::finite_factor());
  if (!v_inv) throw SurveyError::singular("HAC parameter covariance V in the Wald form b' V^{-1} b");
  // The quadratic form covers the intercept too, so wald_df is k rather than the number of
  // columns.
  const double wald = reg.params.dot(*v_inv * reg.params);
  // -0 is accepted.
  if (!std::isfinite(wald) || wald < 0.0)
    throw SurveyError::singular("Wald quadratic form b' V^{-1} b (non-finite or negative)");

  EfficiencyTest r;
  r.wald = wald;
  r.wald_df = reg.k;
  try {
    // Wrapped so a failure of the special-function layer surfaces as SurveyError, like every other
    // error here.
    r.wald_pvalue = stats::chi2_sf(wald, static_cast<double>(reg.k));
  } catch (const stats::StatsError& e) {
    throw SurveyError::stats(e);
  }
  // reg is a local that is no longer read, so its vectors are moved rather than copied.
  r.params = std::move(reg.params);
  r.bse = std::move(reg.bse);
  r.tvalues = std::move(reg.tvalues);
  r.pvalues = std::move(reg.pvalues);
  r.r_squared = reg.r_squared;
  r.maxlags = reg.maxlags;
  r.nobs = reg.nobs;
  return r;
}

}  // namespace velkor::survey
