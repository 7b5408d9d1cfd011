/*
 * Computes the bias-corrected predictive slope. The predictive fit gives beta and its residuals u.
 * An AR(1) of x on its own lag gives rho and its residuals v. The ratio of the averages of u v and
 * v v then scales Kendall's bias of rho into the amount subtracted from beta.
 */
#include "velkor_predreg/stambaugh.hpp"

#include "velkor_hac/ols.hpp"
#include "velkor_predreg/ols.hpp"

namespace velkor::predreg::stambaugh {

StambaughFit stambaugh(const Eigen::Ref<const Vector>& r, const Eigen::Ref<const Vector>& x) {
  // ols_predictive runs check_series, so the AR(1) call below sees finite, equal-length input with
  // n >= 3.
  const PredOlsFit fit = ols::ols_predictive(r, x);
  const Index n = x.size();
  const Index nobs = n - 1;
  const hac::OlsFit ar = ols::lagged_ols(x, x);
  const double rho = ar.params[1];
  double suv = 0.0;
  double svv = 0.0;
  // Both residual vectors hold N entries aligned on t + 1, so entry t of each belongs to the same
  // period.
  for (Index t = 0; t < nobs; ++t) {
    suv += fit.resid[t] * ar.resid[t];
    svv += ar.resid[t] * ar.resid[t];
  }
  const double sigma_uv = suv / static_cast<double>(nobs);
  const double sigma_vv = svv / static_cast<double>(nobs);
  // Kendall's bias of the AR(1) estimate, -(1 + 3 rho)/n, with the full length n.
  const double rho_bias = -(1.0 + 3.0 * rho) / static_cast<double>(n);
  StambaughFit out;
  out.beta_ols = fit.beta;
  out.rho = rho;
  // Example: rho = 0.9 and n = 100 give rho_bias = -0.037. With sigma_uv / sigma_vv = -0.5,
  // bias_term = 0.0185 and beta_corrected = beta - 0.0185.
  out.bias_term = rho_bias * (sigma_uv / sigma_vv);
  out.beta_corrected = fit.beta - out.bias_term;
  out.se = fit.se;
  return out;
}

}  // namespace velkor::predreg::stambaugh
