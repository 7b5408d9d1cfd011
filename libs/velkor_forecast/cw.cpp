/*
 * Computes the Clark-West statistic for a nested and a larger model. It checks that all four
 * arrays share one length of at least 2 and hold only finite values. It then forms the per-period
 * adjusted loss differential and divides its mean by the Bartlett long-run standard error. The
 * p-value is read from the upper standard normal tail.
 */
#include "velkor_forecast/cw.hpp"

#include <cmath>
#include <vector>

#include "velkor_forecast/error.hpp"
#include "velkor_forecast/hac.hpp"
#include "velkor_stats/normal.hpp"

namespace velkor::forecast::cw {

CwResult cw_test(Series e_small, Series e_large, Series yhat_small, Series yhat_large, std::uint64_t lrv_lags) {
  const char* what = "Clark-West";
  const std::size_t n = e_small.size();
  for (Series other : {e_large, yhat_small, yhat_large})
    if (other.size() != n) throw ForecastError::length_mismatch(what, n, other.size());
  // Lengths are compared before the minimum size, so a mismatch is reported first.
  if (n <= 1) throw ForecastError::insufficient_data(what, n, 2);
  // Each array is scanned completely before the next.
  check_finite("Clark-West e_small", e_small);
  check_finite("Clark-West e_large", e_large);
  check_finite("Clark-West yhat_small", yhat_small);
  check_finite("Clark-West yhat_large", yhat_large);

  std::vector<double> f(n);
  double sum = 0.0;
  for (std::size_t t = 0; t < n; ++t) {
    const double gap = yhat_small[t] - yhat_large[t];
    // Grows with the small model's squared error, so a large positive mean points toward the large
    // model.
    f[t] = gap * gap + (e_small[t] * e_small[t] - e_large[t] * e_large[t]);
    sum += f[t];
  }
  const double nd = static_cast<double>(n);
  CwResult r;
  r.n = n;
  r.lrv_lags = lrv_lags;
  r.mean_adj_diff = sum / nd;
  r.lrv = hac::bartlett_lrv(f, lrv_lags, what);
  // A zero or negative variance stops the test before the square root below.
  if (r.lrv <= 0.0) throw ForecastError::singular_long_run_covariance(1);
  r.cw_stat = r.mean_adj_diff / std::sqrt(r.lrv / nd);
  // One-sided: only large positive statistics give small p-values.
  r.p_value = stats::StdNormal{}.sf(r.cw_stat);
  return r;
}

}  // namespace velkor::forecast::cw
