/*
 * Computes the Ljung-Box and Box-Pierce statistics for each lag 1 .. nlags from a single
 * autocorrelation vector, accumulating both running sums in one pass so that entry k - 1 covers
 * lags 1 .. k, and compares each with chi2(k).
 */
#include "velkor_diag/portmanteau.hpp"

#include "velkor_diag/acf.hpp"
#include "velkor_stats/chi_squared.hpp"

namespace velkor::diag {

LjungBoxResult ljung_box(const Eigen::Ref<const Vector>& x, std::uint64_t nlags) {
  require_finite(x);
  const auto n = static_cast<std::uint64_t>(x.size());
  if (n <= 1) throw DiagError::insufficient_data(n, 2, "ljung_box");
  if (nlags == 0 || nlags >= n) throw DiagError::invalid_nlags(nlags, n, "ljung_box", "1 <= nlags <= n - 1");
  // r[k] is the lag-k autocorrelation; index 0 is not read.
  const Vector r = autocorrelations(x, nlags, false, "ljung_box");

  const auto lags = static_cast<Index>(nlags);
  const double nn = static_cast<double>(n);
  LjungBoxResult out;
  out.lags.resize(lags);
  out.lb_stat.resize(lags);
  out.lb_pvalue.resize(lags);
  out.bp_stat.resize(lags);
  out.bp_pvalue.resize(lags);
  double lb_sum = 0.0;  // sum r_j^2 / (n - j)
  double bp_sum = 0.0;  // sum r_j^2
  for (Index k = 1; k <= lags; ++k) {
    const double r2 = r[k] * r[k];
    lb_sum += r2 / (nn - static_cast<double>(k));
    bp_sum += r2;
    const double df = static_cast<double>(k);
    const Index i = k - 1;
    out.lags[i] = static_cast<std::uint64_t>(k);
    // Example: n = 10 and r_1 = 0.5 give lb_sum = 0.25 / 9, so Q_LB(1) = 10 * 12 * 0.25 / 9 =
    // 3.33, while Q_BP(1) = 10 * 0.25 = 2.5.
    out.lb_stat[i] = nn * (nn + 2.0) * lb_sum;
    out.lb_pvalue[i] = with_special([&] { return stats::chi2_sf(out.lb_stat[i], df); });
    out.bp_stat[i] = nn * bp_sum;
    out.bp_pvalue[i] = with_special([&] { return stats::chi2_sf(out.bp_stat[i], df); });
  }
  out.nobs = n;
  return out;
}

}  // namespace velkor::diag
