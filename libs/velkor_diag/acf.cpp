#include "velkor_diag/acf.hpp"

#include <cmath>
#include <vector>

#include "velkor_diag/ols.hpp"

namespace velkor::diag {
namespace {

constexpr std::string_view kHalfSample =
    "1 <= nlags < n/2 (partial correlations beyond half the sample are not meaningfully estimable)";

// Shared opening checks of the partial autocorrelations.
void check_pacf_input(const Eigen::Ref<const Vector>& x, std::uint64_t nlags, std::string_view name) {
  require_finite(x);
  const auto n = static_cast<std::uint64_t>(x.size());
  if (n < 2) throw DiagError::insufficient_data(n, 2, name);
  if (nlags == 0 || nlags >= n || 2 * nlags >= n) throw DiagError::invalid_nlags(nlags, n, name, kHalfSample);
}

}  // namespace

Vector autocorrelations(const Eigen::Ref<const Vector>& x, std::uint64_t nlags, bool adjusted, std::string_view name) {
  const Index n = x.size();
  const auto lags = static_cast<Index>(nlags);
  check_invariant(lags < n, "autocorrelations: nlags must be below n");
  const double nn = static_cast<double>(n);
  double sum = 0.0;
  for (Index t = 0; t < n; ++t) sum += x[t];
  const Vector d = x.array() - sum / nn;

  // c_j = sum_{t < n-j} d_t d_{t+j} for j = 0 .. nlags. Walking t in the
  // outer loop keeps every c_j a plain sum in increasing t while the lag loop
  // runs across contiguous memory: one pass over the data for all lags.
  std::vector<double> c(static_cast<std::size_t>(lags) + 1, 0.0);
  double* acc = c.data();
  const double* p = d.data();
  const Index full = n - lags;  // rows t whose every lag t + j is inside the sample
  for (Index t = 0; t < full; ++t) {
    const double a = p[t];
    const double* q = p + t;
    for (Index j = 0; j <= lags; ++j) acc[j] += a * q[j];
  }
  for (Index t = full; t < n; ++t) {
    const double a = p[t];
    for (Index j = 0; t + j < n; ++j) acc[j] += a * p[t + j];
  }

  const double gamma0 = c[0] / nn;
  if (!(gamma0 > 0.0)) throw DiagError::constant_series(name);
  Vector r(lags + 1);
  r[0] = 1.0;
  for (Index j = 1; j <= lags; ++j) {
    const double divisor = adjusted ? static_cast<double>(n - j) : nn;
    r[j] = c[j] / divisor / gamma0;
  }
  return r;
}

AcfResult acf(const Eigen::Ref<const Vector>& x, std::uint64_t nlags, bool adjusted) {
  require_finite(x);
  const auto n = static_cast<std::uint64_t>(x.size());
  if (n < 2) throw DiagError::insufficient_data(n, 2, "acf");
  if (nlags == 0 || nlags >= n) throw DiagError::invalid_nlags(nlags, n, "acf", "1 <= nlags <= n - 1");
  AcfResult out;
  out.acf = autocorrelations(x, nlags, adjusted, "acf");
  const auto lags = static_cast<Index>(nlags);
  const double nn = static_cast<double>(n);
  out.bartlett_se.resize(lags + 1);
  out.bartlett_se[0] = 0.0;
  double sum_sq = 0.0;  // sum_{i=1}^{j-1} r_i^2
  for (Index j = 1; j <= lags; ++j) {
    out.bartlett_se[j] = std::sqrt((1.0 + 2.0 * sum_sq) / nn);
    sum_sq += out.acf[j] * out.acf[j];
  }
  return out;
}

Vector pacf_yw(const Eigen::Ref<const Vector>& x, std::uint64_t nlags) {
  check_pacf_input(x, nlags, "pacf_yw");
  const Vector r = autocorrelations(x, nlags, false, "pacf_yw");
  const auto lags = static_cast<Index>(nlags);
  // Durbin (1960) - Levinson (1947): phi holds the AR(k-1) coefficients on
  // entry to step k, v the normalised prediction-error variance.
  Vector p(lags + 1);
  p[0] = 1.0;
  Vector phi = Vector::Zero(lags + 1);  // phi[1..k-1] used
  Vector prev(lags + 1);
  double v = 1.0;
  for (Index k = 1; k <= lags; ++k) {
    if (v <= 0.0) throw DiagError::numerical_breakdown("Durbin-Levinson recursion (pacf_yw)");
    double num = r[k];
    for (Index j = 1; j < k; ++j) num -= phi[j] * r[k - j];
    const double a = num / v;
    prev = phi;
    for (Index j = 1; j < k; ++j) phi[j] = prev[j] - a * prev[k - j];
    phi[k] = a;
    p[k] = a;
    if (k < lags) v *= 1.0 - a * a;
  }
  return p;
}

Vector pacf_ols(const Eigen::Ref<const Vector>& x, std::uint64_t nlags) {
  check_pacf_input(x, nlags, "pacf_ols");
  const Index n = x.size();
  const auto lags = static_cast<Index>(nlags);
  Vector p(lags + 1);
  p[0] = 1.0;
  for (Index k = 1; k <= lags; ++k) {
    const Index rows = n - k;
    Matrix cols(rows, k);
    for (Index i = 1; i <= k; ++i) cols.col(i - 1) = x.segment(k - i, rows);  // x_{t-i}, t = k .. n-1
    const OlsInterceptFit fit = ols_with_intercept(cols, x.segment(k, rows), "pacf_ols");
    p[k] = fit.slopes[k - 1];
  }
  return p;
}

}  // namespace velkor::diag
