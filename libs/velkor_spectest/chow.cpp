/*
 * Fits OLS on the whole sample and on each side of the split, then forms the Chow F statistic from
 * the three residual sums of squares.
 */
#include "velkor_spectest/chow.hpp"

namespace velkor::spectest {

ChowTest chow_test(const Vector& y, const Columns& columns, std::uint64_t split) {
  check_inputs(y, columns);
  const auto n = static_cast<std::uint64_t>(y.size());
  const auto k = static_cast<std::uint64_t>(columns.size());
  // The bounds leave each sub-sample at least k + 1 rows: n = 10 and k = 2 allow split 3 to 7 and
  // give df_den = 6.
  if (split <= k || split >= n || n - split <= k) throw SpecTestError::invalid_chow_split(split, n, k);

  const Index ni = y.size();
  const auto s = static_cast<Index>(split);
  ChowTest r;
  r.ssr_pooled = sum_squares(fit_ols(y, design_matrix(columns, 0, ni)).resid);
  r.ssr1 = sum_squares(fit_ols(y.head(s), design_matrix(columns, 0, s)).resid);
  r.ssr2 = sum_squares(fit_ols(y.tail(ni - s), design_matrix(columns, s, ni - s)).resid);

  r.df_num = k;
  r.df_den = n - 2 * k;
  const double kd = static_cast<double>(k);
  const double dd = static_cast<double>(r.df_den);
  r.fstat = (((r.ssr_pooled - r.ssr1) - r.ssr2) / kd) / ((r.ssr1 + r.ssr2) / dd);
  r.pvalue = f_sf(r.fstat, kd, dd);
  return r;
}

}  // namespace velkor::spectest
