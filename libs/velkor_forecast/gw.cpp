/*
 * Computes the unconditional Giacomini-White statistic from two per-period loss series. It checks
 * their lengths, size and finiteness, then forms the loss differential. It takes the
 * differential's Bartlett long-run variance V through the shared helper and maps n times the
 * squared mean over V to a chi-squared(1) upper-tail p-value. Failures in the variance and
 * distribution layers reach the caller as ForecastError.
 */
#include "velkor_forecast/gw.hpp"

#include <cmath>
#include <vector>

#include "velkor_forecast/error.hpp"
#include "velkor_forecast/hac.hpp"
#include "velkor_stats/chi_squared.hpp"
#include "velkor_stats/error.hpp"

namespace velkor::forecast::gw {

GwResult gw_test(Series loss1, Series loss2, std::uint64_t lrv_lags) {
  const char* what = "Giacomini-White";
  if (loss1.size() != loss2.size()) throw ForecastError::length_mismatch(what, loss1.size(), loss2.size());
  const std::size_t n = loss1.size();
  if (n < 2) throw ForecastError::insufficient_data(what, n, 2);
  check_finite(what, loss1);
  check_finite(what, loss2);

  std::vector<double> d(n);
  double sum = 0.0;
  for (std::size_t t = 0; t < n; ++t) {
    d[t] = loss1[t] - loss2[t];
    sum += d[t];
  }
  const double nd = static_cast<double>(n);
  const double mean = sum / nd;
  const double v = hac::bartlett_lrv(d, lrv_lags, what);
  // A differential with zero long-run variance, such as a constant one whose demeaned values are
  // all zero, would divide by zero below, so it is reported as singular with dimension 1.
  if (v <= 0.0) throw ForecastError::singular_long_run_covariance(1);

  GwResult r;
  r.n = n;
  r.lrv_lags = lrv_lags;
  const double z = mean / std::sqrt(v);
  // Squaring mean / sqrt(V) and scaling by n gives n dbar^2 / V; for example n = 4, mean 0.5 and V
  // = 1 give 4 * 0.25 = 1.0.
  r.gw_stat = z * z * nd;
  try {
    r.p_value = stats::chi2_sf(r.gw_stat, 1.0);
  } catch (const stats::StatsError& e) {
    throw ForecastError::distribution(e);
  }
  return r;
}

}  // namespace velkor::forecast::gw
