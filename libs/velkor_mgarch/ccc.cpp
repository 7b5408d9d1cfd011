/*
 * Fits the constant-correlation model and scores it. The univariate stage supplies the
 * standardized residuals z and variances, the correlation comes from their moment matrix, and that
 * matrix is factored once with jitter. Each date adds the Gaussian log-density of H = D R D,
 * written as z^T R^-1 z + ln|R| + k ln 2 pi + sum ln sigma2.
 */
#include "velkor_mgarch/ccc.hpp"

#include <cmath>

#include "velkor_linalg/hygiene.hpp"
#include "velkor_mgarch/error.hpp"
#include "velkor_mgarch/util.hpp"

namespace velkor::mgarch {

CccFit CccGarch::fit(const std::vector<Vector>& series) const {
  CccFit out;
  out.stage = UnivariateStage::fit(series, spec);
  const UnivariateStage& st = out.stage;
  out.correlation = corr_from_cov(moment_matrix(st.std_residuals, st.t_count, st.k));
  linalg::JitteredCholesky chol;
  try {
    chol = linalg::jittered_cholesky(out.correlation);
  } catch (const linalg::LinalgError& e) {
    // Factorisation failures leave as MgarchError of kind Linalg.
    throw MgarchError::linalg(e);
  }
  // R does not change over time, so ln|R| and k ln 2 pi are formed once, outside the date loop.
  const double log_det = chol.log_det();
  const double k_log2pi = static_cast<double>(st.k) * kLog2Pi;
  double ll = 0.0;
  for (std::size_t t = 0; t < st.t_count; ++t) {
    const double* z = st.std_residuals.data() + t * st.k;
    const double* s2 = st.variances.data() + t * st.k;
    double log_var = 0.0;
    for (std::size_t i = 0; i < st.k; ++i) log_var += std::log(s2[i]);
    ll += -0.5 * (quad_form(chol.factor, z) + log_det + k_log2pi + log_var);
  }
  out.loglik = ll;
  return out;
}

}  // namespace velkor::mgarch
