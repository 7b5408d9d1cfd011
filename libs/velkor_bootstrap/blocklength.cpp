#include "velkor_bootstrap/blocklength.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "velkor_bootstrap/error.hpp"

namespace velkor::bootstrap {
namespace {

// Two-sided 95% normal quantile of the significance band, Politis and White
// (2004), sec. 3.2.
constexpr double kZ = 1.959963984540054;

}  // namespace

BlockLengths optimal_block_length(const Eigen::Ref<const Vector>& y) {
  const std::size_t n = static_cast<std::size_t>(y.size());
  if (n == 0) throw BootstrapError::empty_sample();
  for (std::size_t t = 0; t < n; ++t)
    if (!std::isfinite(y[static_cast<Index>(t)])) throw BootstrapError::non_finite();

  const double nd = static_cast<double>(n);
  const double log10n = std::log10(nd);
  // K_N = max(5, ceil(sqrt(log10 n))) insignificant lags in a row; lags up to
  // M_max = ceil(sqrt n) + K_N are examined.
  const std::size_t sqrt_n = static_cast<std::size_t>(std::ceil(std::sqrt(nd)));
  const std::size_t kn = std::max<std::size_t>(5, static_cast<std::size_t>(std::ceil(std::sqrt(log10n))));
  const std::size_t m_max = sqrt_n + kn;
  if (n < m_max + 1) throw BootstrapError::too_short(n, m_max + 1);

  double sum = 0.0;
  for (std::size_t t = 0; t < n; ++t) sum += y[static_cast<Index>(t)];
  const double mean = sum / nd;
  std::vector<double> dev(n);
  for (std::size_t t = 0; t < n; ++t) dev[t] = y[static_cast<Index>(t)] - mean;
  // Each autocovariance is summed in index order; four lags share one pass
  // so that their independent sums overlap.
  std::vector<double> gamma(m_max + 1);
  std::size_t k = 0;
  for (; k + 3 <= m_max; k += 4) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::size_t t = 0;
    for (; t + k + 3 < n; ++t) {
      s0 += dev[t] * dev[t + k];
      s1 += dev[t] * dev[t + k + 1];
      s2 += dev[t] * dev[t + k + 2];
      s3 += dev[t] * dev[t + k + 3];
    }
    for (std::size_t u = t; u + k < n; ++u) s0 += dev[u] * dev[u + k];
    for (std::size_t u = t; u + k + 1 < n; ++u) s1 += dev[u] * dev[u + k + 1];
    for (std::size_t u = t; u + k + 2 < n; ++u) s2 += dev[u] * dev[u + k + 2];
    gamma[k] = s0 / nd;
    gamma[k + 1] = s1 / nd;
    gamma[k + 2] = s2 / nd;
    gamma[k + 3] = s3 / nd;
  }
  for (; k <= m_max; ++k) {
    double s = 0.0;
    for (std::size_t t = 0; t + k < n; ++t) s += dev[t] * dev[t + k];
    gamma[k] = s / nd;
  }
  if (!(gamma[0] > 0.0)) throw BootstrapError::degenerate();

  // Lag k is insignificant when |rho_k| < c (strict).
  const double c = kZ * std::sqrt(log10n / nd);
  std::vector<char> insignificant(m_max + 1, 0);
  for (std::size_t k = 1; k <= m_max; ++k) insignificant[k] = std::abs(gamma[k] / gamma[0]) < c;

  // m_hat: first j whose K_N lags j .. j+K_N-1 are all insignificant, else the
  // largest significant lag (Politis and White 2004, sec. 3.2).
  std::size_t m_hat = 0;
  std::size_t run = 0;
  for (std::size_t k = 1; k <= m_max; ++k) {
    run = insignificant[k] ? run + 1 : 0;
    if (run == kn) {
      m_hat = k - kn + 1;
      break;
    }
  }
  if (m_hat == 0) {
    for (std::size_t k = m_max; k >= 1; --k)
      if (!insignificant[k]) {
        m_hat = k;
        break;
      }
  }
  const std::size_t big_m = std::min(2 * m_hat, m_max);

  // Flat-top lag window lambda(t) = 1 on [0, 1/2], 2(1 - t) on (1/2, 1]
  // (Politis and Romano 1995); w_k = 2 lambda(k/M) counts both sides.
  const double md = static_cast<double>(big_m);
  double s_hat = gamma[0];
  double g_hat = 0.0;
  for (std::size_t k = 1; k <= big_m; ++k) {
    const double kd = static_cast<double>(k);
    const double t = kd / md;
    const double w = t <= 0.5 ? 2.0 : 4.0 * (1.0 - t);
    s_hat += gamma[k] * w;
    g_hat += gamma[k] * (w * kd);
  }

  // D_SB = 2 S^2 and D_CB = (4/3) S^2, the latter with the corrected constant
  // of Patton, Politis and White (2009).
  const double d_sb = s_hat * (s_hat + s_hat);
  if (!(std::isfinite(d_sb) && d_sb > 0.0)) throw BootstrapError::degenerate();
  const double d_cb = s_hat * (s_hat * 1.3333333333333333);
  const double two_g2 = g_hat * (g_hat + g_hat);
  const double cbrt_n = std::cbrt(nd);
  const double b_max = std::ceil(std::min(3.0 * std::sqrt(nd), nd / 3.0));
  auto bound = [&](double b) { return std::min(std::max(b, 1.0), b_max); };
  return {bound(std::cbrt(two_g2 / d_sb) * cbrt_n), bound(std::cbrt(two_g2 / d_cb) * cbrt_n)};
}

}  // namespace velkor::bootstrap
