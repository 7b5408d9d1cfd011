/*
 * Fills sigma2 from residuals, one observation at a time, with the GARCH/GJR recursion or the
 * EGARCH log-variance recursion. Presample lags use backcast, with GJR terms taking half of it.
 * For EGARCH, log_backcast stands in for lagged log variances and presample shock terms are
 * dropped. The EGARCH log variance is clipped at kLogVarianceCap without any flag. sigma2 must
 * hold at least as many entries as resid.
 */
#include "velkor_garch/recursion.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace velkor::garch {

void garch_recursion(std::span<const double> alpha, std::span<const double> gamma, std::span<const double> beta,
                     std::span<const double> resid, double omega, double backcast, std::span<double> sigma2) {
  const std::size_t n = resid.size();
  for (std::size_t t = 0; t < n; ++t) {
    double s = omega;
    for (std::size_t i = 1; i <= alpha.size(); ++i) {
      s += alpha[i - 1] * (t >= i ? resid[t - i] * resid[t - i] : backcast);
    }
    for (std::size_t i = 1; i <= gamma.size(); ++i) {
      double g = 0.5 * backcast;
      if (t >= i) g = resid[t - i] < 0.0 ? resid[t - i] * resid[t - i] : 0.0;
      s += gamma[i - 1] * g;
    }
    for (std::size_t j = 1; j <= beta.size(); ++j) s += beta[j - 1] * (t >= j ? sigma2[t - j] : backcast);
    sigma2[t] = s;
  }
}

void egarch_recursion(std::span<const double> alpha, std::span<const double> gamma, std::span<const double> beta,
                      std::span<const double> resid, double omega, double log_backcast, std::span<double> sigma2) {
  const std::size_t n = resid.size();
  // Log variances and standardized residuals of the lags still needed.
  const std::size_t lags = std::max({alpha.size(), gamma.size(), beta.size()});
  // Only the last lags log variances and standardized residuals are kept, in ring slots t % lags,
  // and never more than n of them.
  std::vector<double> h(std::min(n, lags));
  std::vector<double> z(h.size());
  for (std::size_t t = 0; t < n; ++t) {
    double v = omega;
    for (std::size_t i = 1; i <= alpha.size() && i <= t; ++i) {
      v += alpha[i - 1] * (std::fabs(z[(t - i) % lags]) - kSqrt2OverPi);
    }
    for (std::size_t i = 1; i <= gamma.size() && i <= t; ++i) v += gamma[i - 1] * z[(t - i) % lags];
    for (std::size_t j = 1; j <= beta.size(); ++j) v += beta[j - 1] * (t >= j ? h[(t - j) % lags] : log_backcast);
    if (v > kLogVarianceCap) v = kLogVarianceCap;
    const double s = std::exp(v);
    sigma2[t] = s;
    // With no lags nothing is stored, which also avoids a modulo by zero.
    if (lags > 0 && !h.empty()) {
      h[t % lags] = v;
      z[t % lags] = resid[t] / std::sqrt(s);
    }
  }
}

}  // namespace velkor::garch
