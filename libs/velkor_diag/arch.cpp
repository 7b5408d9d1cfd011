/*
 * Runs Engle's ARCH LM test. It squares the residuals, regresses them on a constant and their
 * first nlags lags, and reports rows times R squared with a chi-square p-value on nlags degrees of
 * freedom. The finiteness scan runs before the length checks, so a NaN is reported ahead of a
 * short series.
 */
#include "velkor_diag/arch.hpp"

#include "velkor_common/saturate.hpp"
#include "velkor_diag/ols.hpp"
#include "velkor_stats/chi_squared.hpp"

namespace velkor::diag {

ArchLmResult arch_lm(const Eigen::Ref<const Vector>& resid, std::uint64_t nlags) {
  require_finite(resid);
  const auto n = static_cast<std::uint64_t>(resid.size());
  if (n < 2) throw DiagError::insufficient_data(n, 2, "arch_lm");
  if (nlags == 0) throw DiagError::invalid_nlags(nlags, n, "arch_lm", "nlags >= 1");
  // 2 nlags + 2, saturated so that an absurd nlags cannot wrap below n.
  const std::uint64_t need = sat_add(sat_mul(2, nlags), 2);
  if (n < need) throw DiagError::insufficient_data(n, need, "arch_lm");

  const Vector e = resid.array().square();
  const auto q = static_cast<Index>(nlags);
  // For n = 10 and nlags = 3 the regression uses rows = 7, covering t = 3..9, and column i-1 holds
  // e_{t-i}.
  const Index rows = static_cast<Index>(n) - q;
  Matrix lagged(rows, q);
  for (Index i = 1; i <= q; ++i) lagged.col(i - 1) = e.segment(q - i, rows);  // e_{t-i}, t = q .. n-1
  const OlsInterceptFit fit = ols_with_intercept(lagged, e.segment(q, rows), "arch_lm");

  ArchLmResult out;
  out.statistic = fit.r_squared * static_cast<double>(rows);
  out.p_value = with_special([&] { return stats::chi2_sf(out.statistic, static_cast<double>(nlags)); });
  out.df = nlags;
  out.nobs = static_cast<std::uint64_t>(rows);
  return out;
}

}  // namespace velkor::diag
