/*
 * Fits U-MIDAS by plain OLS. It puts an intercept column in front of the lag columns, fits, and
 * rejects non-finite coefficients or standard errors. It then reports the centred R-squared next
 * to the parameters and inference. Any error from the OLS engine, and any non-finite result,
 * leaves as MidasError of kind Ols.
 */
#include "velkor_midas/umidas.hpp"

#include <limits>
#include <utility>

namespace velkor::midas {

double centred_rsquared(const Eigen::Ref<const Vector>& y, double ssr) {
  const double tss = y.size() > 0 ? (y.array() - y.mean()).square().sum() : 0.0;
  // The negated test returns NaN for an empty or constant y, where tss is 0, and also when tss is
  // NaN.
  if (!(tss > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  return 1.0 - ssr / tss;
}

void check_ols_solution(const Eigen::Ref<const Vector>& values, const char* what) {
  // This throws a MidasError, which the HacError handler in umidas does not catch, so the error is
  // not wrapped twice.
  if (!values.allFinite()) throw MidasError::ols(hac::HacError::numerical_breakdown(what));
}

UmidasFit umidas(const Eigen::Ref<const Vector>& y, std::vector<Vector> lags, const hac::SeType& se) {
  if (lags.empty()) throw MidasError::too_few_lags("U-MIDAS regression", 0, 1);
  // The intercept column goes in front; the lag columns move, not copy.
  std::vector<Vector> columns = std::move(lags);
  // The intercept takes the length of y. A lag column of a different length is left for the OLS
  // engine to reject.
  columns.insert(columns.begin(), Vector::Ones(y.size()));
  try {
    hac::OlsFit fit = hac::ols(y, columns);
    check_ols_solution(fit.params, "OLS coefficients");
    UmidasFit out;
    out.inference = fit.inference(se);
    check_ols_solution(out.inference.bse, "OLS standard errors");
    out.rsquared = centred_rsquared(y, fit.resid.squaredNorm());
    out.params = std::move(fit.params);
    return out;
  } catch (const hac::HacError& e) {
    // Errors from fitting or from computing inference leave with the U-MIDAS prefix.
    throw MidasError::ols(e);
  }
}

}  // namespace velkor::midas
