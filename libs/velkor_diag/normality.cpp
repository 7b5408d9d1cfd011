/*
 * Computes the Jarque-Bera statistic from sample skewness and raw kurtosis, both built from
 * central moments with divisor n, and its chi-square(2) upper-tail p-value.
 */
#include "velkor_diag/normality.hpp"

#include <cmath>

#include "velkor_stats/chi_squared.hpp"

namespace velkor::diag {

JarqueBeraResult jarque_bera(const Eigen::Ref<const Vector>& x) {
  require_finite(x);
  const Index n = x.size();
  if (n < 2) throw DiagError::insufficient_data(static_cast<std::uint64_t>(n), 2, "jarque_bera");
  const double nn = static_cast<double>(n);
  double sum = 0.0;
  for (Index i = 0; i < n; ++i) sum += x[i];
  const double mean = sum / nn;
  double s2 = 0.0;
  double s3 = 0.0;
  double s4 = 0.0;
  for (Index i = 0; i < n; ++i) {
    const double d = x[i] - mean;
    const double d2 = d * d;
    s2 += d2;
    s3 += d2 * d;
    s4 += d2 * d2;
  }
  const double m2 = s2 / nn;
  const double m3 = s3 / nn;
  const double m4 = s4 / nn;
  // A constant series gives m2 = 0, which would make the skewness and kurtosis divisions below
  // undefined, so it is rejected here.
  if (m2 <= 0.0) throw DiagError::constant_series("jarque_bera");

  JarqueBeraResult out;
  out.skewness = m3 / (m2 * std::sqrt(m2));
  out.kurtosis = m4 / (m2 * m2);
  const double excess = out.kurtosis - 3.0;
  // For example, skewness 0.5 and kurtosis 4 with n = 60 give 10 (0.25 + 0.25) = 5.
  out.statistic = nn / 6.0 * (out.skewness * out.skewness + excess * excess / 4.0);
  out.p_value = with_special([&] { return stats::chi2_sf(out.statistic, 2.0); });
  out.nobs = static_cast<std::uint64_t>(n);
  return out;
}

}  // namespace velkor::diag
