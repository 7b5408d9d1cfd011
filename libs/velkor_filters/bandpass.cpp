// Baxter, M. and King, R. G. (1999). Measuring business cycles: approximate
// band-pass filters for economic time series. Review of Economics and
// Statistics 81(4), 575-593.
// Christiano, L. J. and Fitzgerald, T. J. (2003). The band pass filter.
// International Economic Review 44(2), 435-465.
#include "velkor_filters/bandpass.hpp"

#include <cmath>
#include <cstddef>
#include <vector>

#include "velkor_filters/error.hpp"

namespace velkor::filters {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

void check_band(double low, double high) {
  if (!std::isfinite(low) || !(low >= 2.0))
    throw FiltersError::invalid_parameter("low", low, "a finite period >= 2 observations (Nyquist)");
  if (!std::isfinite(high) || !(high > low))
    throw FiltersError::invalid_parameter("high", high, "a finite period > low");
}

// Ideal band-pass weights B_0 .. B_count-1 for the band (w_lo, w_hi).
std::vector<double> ideal_weights(std::size_t count, double low, double high) {
  const double w_hi = kTwoPi / low;
  const double w_lo = kTwoPi / high;
  std::vector<double> b(count);
  if (count > 0) b[0] = (w_hi - w_lo) / kPi;
  for (std::size_t j = 1; j < count; ++j) {
    const double jd = static_cast<double>(j);
    b[j] = (std::sin(w_hi * jd) - std::sin(w_lo * jd)) / (jd * kPi);
  }
  return b;
}

}  // namespace

Decomposition bk_filter(const Vector& y, std::uint64_t k, double low, double high) {
  check_band(low, high);
  if (k == 0) throw FiltersError::invalid_parameter("k", 0.0, "a truncation lag >= 1");
  const auto n = static_cast<std::uint64_t>(y.size());
  // 2k + 1 in 128 bits: no k wraps round to a small window.
  const unsigned __int128 window = static_cast<unsigned __int128>(k) * 2 + 1;
  if (window > n) throw FiltersError::insufficient_obs("bk_filter", window, n);
  check_finite(y);

  const auto kk = static_cast<std::size_t>(k);
  const std::size_t len = 2 * kk + 1;
  const std::vector<double> b = ideal_weights(kk + 1, low, high);
  std::vector<double> w(len);
  w[kk] = b[0];
  for (std::size_t j = 1; j <= kk; ++j) w[kk + j] = w[kk - j] = b[j];
  double sum = 0.0;
  for (double v : w) sum += v;
  const double theta = sum / static_cast<double>(len);
  for (double& v : w) v -= theta;

  const std::size_t m = static_cast<std::size_t>(n) - 2 * kk;
  Decomposition out;
  out.cycle.resize(static_cast<Index>(m));
  const double* yp = y.data();
  for (std::size_t l = 0; l < m; ++l) {
    double acc = 0.0;
    for (std::size_t i = 0; i < len; ++i) acc += w[i] * yp[l + i];
    out.cycle[static_cast<Index>(l)] = acc;
  }
  out.first_index = k;
  out.dropped_at_end = k;
  out.input_length = n;
  return out;
}

Decomposition cf_filter(const Vector& y, bool drift, double low, double high) {
  check_band(low, high);
  const auto n = static_cast<std::size_t>(y.size());
  if (n <= 2) throw FiltersError::insufficient_obs("cf_filter", 3, n);
  check_finite(y);

  Vector x = y;
  if (drift) {
    const double s = (y[static_cast<Index>(n - 1)] - y[0]) / static_cast<double>(n - 1);
    for (std::size_t t = 0; t < n; ++t) x[static_cast<Index>(t)] = y[static_cast<Index>(t)] - s * static_cast<double>(t);
  }
  const std::vector<double> b = ideal_weights(n + 1, low, high);
  std::vector<double> s(n + 1);  // running sums S_j = B_1 + ... + B_j
  s[0] = 0.0;
  for (std::size_t j = 1; j <= n; ++j) s[j] = s[j - 1] + b[j];

  const double* xp = x.data();
  const double half = -b[0] / 2.0;
  Vector cycle(static_cast<Index>(n));
  for (std::size_t t = 0; t < n; ++t) {
    const std::size_t f = t + 2 <= n ? n - t - 2 : 0;  // inner forward terms
    const std::size_t g = t >= 1 ? t - 1 : 0;          // inner backward terms
    // The end weights take up the truncated tails, so each row sums to zero.
    double acc = b[0] * xp[t] + (half - s[f]) * xp[n - 1] + (half - s[g]) * xp[0];
    for (std::size_t j = 1; j <= f; ++j) acc += b[j] * xp[t + j];
    for (std::size_t j = 1; j <= g; ++j) acc += b[j] * xp[t - j];
    cycle[static_cast<Index>(t)] = acc;
  }
  Decomposition out;
  out.trend = x - cycle;
  out.cycle = std::move(cycle);
  out.input_length = n;
  return out;
}

}  // namespace velkor::filters
