/*
 * Validates a return series and its predictor, then fits the one-step-ahead regression of r_(t+1)
 * on a constant and x_t through the shared least-squares engine. ols_predictive calls check_series
 * first, because lagged_ols assumes equal lengths of at least two. It then reads the classical
 * standard error and t-value of the slope and turns every engine error into a PredRegError.
 */
#include "velkor_predreg/ols.hpp"

#include <cmath>
#include <cstdint>

#include "velkor_hac/ols.hpp"
#include "velkor_predreg/error.hpp"

namespace velkor::predreg::ols {

// The tests run in a fixed order, so an empty or mismatched input is reported before any
// non-finite value, and the sample-size test comes last. With n = 3 there are N = 2 aligned pairs,
// the smallest sample that passes.
void check_series(const Eigen::Ref<const Vector>& r, const Eigen::Ref<const Vector>& x) {
  if (x.size() == 0) throw PredRegError::empty_input("predictor x");
  if (r.size() == 0) throw PredRegError::empty_input("response r");
  if (r.size() != x.size()) {
    throw PredRegError::dimension_mismatch("response r and predictor x", static_cast<std::uint64_t>(x.size()),
                                           static_cast<std::uint64_t>(r.size()));
  }
  for (Index t = 0; t < x.size(); ++t)
    if (!std::isfinite(x[t])) throw PredRegError::non_finite("predictor x");
  for (Index t = 0; t < r.size(); ++t)
    if (!std::isfinite(r[t])) throw PredRegError::non_finite("response r");
  if (x.size() <= 2) throw PredRegError::no_dof(static_cast<std::uint64_t>(x.size() - 1), 2);
}

hac::OlsFit lagged_ols(const Eigen::Ref<const Vector>& target, const Eigen::Ref<const Vector>& x) {
  // Row t pairs x_t with target_(t+1). For n = 5, the design holds x[0..3] and the response is
  // target[1..4].
  const Index nobs = x.size() - 1;
  Matrix design(nobs, 2);
  design.col(0).setOnes();
  design.col(1) = x.head(nobs);
  try {
    return hac::ols(target.tail(nobs), std::move(design));
  } catch (const hac::HacError& e) {
    throw PredRegError::hac(e);
  }
}

PredOlsFit ols_predictive(const Eigen::Ref<const Vector>& r, const Eigen::Ref<const Vector>& x) {
  check_series(r, x);
  const Index nobs = x.size() - 1;
  hac::OlsFit fit = lagged_ols(r, x);
  try {
    // The nonrobust choice gives the classical covariance. Only the slope's entries (index 1) are
    // kept.
    const hac::OlsInference inf = fit.inference(hac::SeType::nonrobust());
    PredOlsFit out;
    out.alpha = fit.params[0];
    out.beta = fit.params[1];
    out.se = inf.bse[1];
    out.tstat = inf.tvalues[1];
    // The residuals are moved out because fit is not read again.
    out.resid = std::move(fit.resid);
    out.nobs = static_cast<std::size_t>(nobs);
    return out;
  } catch (const hac::HacError& e) {
    throw PredRegError::hac(e);
  }
}

}  // namespace velkor::predreg::ols
