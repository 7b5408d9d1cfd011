/*
 * Chi-square upper tail and quantile, both reduced to the regularised incomplete gamma with a = df
 * / 2 at x / 2. Each function validates df first, then its own argument.
 */
#include "velkor_stats/chi_squared.hpp"

#include <cmath>
#include <limits>

#include "velkor_stats/error.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::stats {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

void check_df(double df) {
  // The negated test also rejects a NaN df.
  if (!(df > 0.0 && df < kInf)) throw StatsError::invalid_parameter("df", df, "0 < df < inf");
}

}  // namespace

double chi2_sf(double x, double df) {
  check_df(df);
  if (std::isnan(x)) throw StatsError::out_of_domain("x", x, "not NaN");
  if (x <= 0.0) return 1.0;
  const double a = 0.5 * df;
  if (a == 0.0 || a == kInf) throw StatsError::out_of_domain("a", a, "0 < a < inf");
  const double y = 0.5 * x;
  if (y == 0.0) return 1.0;
  if (y == kInf) return 0.0;
  // Below a + 1 the series for P converges quickly and Q = 1 - P; above it the continued fraction
  // gives Q directly.
  if (y < a + 1.0) return 1.0 - gamma_p_series(a, y);
  return gamma_q_cf(a, y);
}

double chi2_quantile(double u, double df) {
  check_df(df);
  if (!(u > 0.0 && u < 1.0)) throw StatsError::out_of_domain("u", u, "0 < u < 1");
  return 2.0 * inv_gamma_p(df / 2.0, u);
}

}  // namespace velkor::stats
