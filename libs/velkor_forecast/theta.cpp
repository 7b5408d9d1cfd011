/*
 * Produces Theta forecasts through a fixed sequence of steps. When period > 1, it applies a
 * classical seasonal adjustment, multiplicative if every value is positive and every factor stays
 * positive, and additive otherwise. It then takes a least-squares slope of the adjusted series and
 * fits simple exponential smoothing by golden-section search on the one-step SSE. Each forecast is
 * the final level plus the drift (theta - 1) / theta * slope, reseasonalised by the position (n +
 * k) mod m. The helpers in the anonymous namespace serve only this fit.
 */
#include "velkor_forecast/theta.hpp"

#include <algorithm>
#include <cmath>

#include "velkor_forecast/error.hpp"

namespace velkor::forecast {
namespace {

// The alpha bracket stays strictly inside (0, 1).
constexpr double kAlphaLo = 1e-10;
constexpr double kAlphaHi = 0.9999999999;
constexpr double kGolden = 0.6180339887498949;  // (sqrt(5) - 1) / 2
constexpr double kBracketTol = 1e-14;
constexpr int kMaxIter = 120;

// One-step SSE of simple exponential smoothing started at l_0 = r_0.
double ses_sse(const std::vector<double>& r, double alpha) {
  // Starting at r_0 makes the first error zero, so the first observation adds nothing to the SSE.
  double level = r[0];
  double sse = 0.0;
  for (double v : r) {
    const double e = v - level;
    sse += e * e;
    level += alpha * e;
  }
  return sse;
}

double ses_final_level(const std::vector<double>& r, double alpha) {
  double level = r[0];
  for (double v : r) level += alpha * (v - level);
  return level;
}

// Golden-section search for the SSE-minimising alpha; ties keep the upper
// part of the bracket.
double fit_alpha(const std::vector<double>& r) {
  double lo = kAlphaLo;
  double hi = kAlphaHi;
  // The interior points sit at about 0.382 and 0.618 of the bracket; each iteration reuses one of
  // them, so only one new SSE is evaluated.
  double c = lo + (1.0 - kGolden) * (hi - lo);
  double d = lo + kGolden * (hi - lo);
  double fc = ses_sse(r, c);
  double fd = ses_sse(r, d);
  for (int it = 0; it < kMaxIter; ++it) {
    // A strict comparison sends ties to the else branch, which drops the lower part of the
    // bracket.
    if (fc < fd) {
      hi = d;
      d = c;
      fd = fc;
      c = hi - kGolden * (hi - lo);
      fc = ses_sse(r, c);
    } else {
      lo = c;
      c = d;
      fc = fd;
      d = lo + kGolden * (hi - lo);
      fd = ses_sse(r, d);
    }
    // The bracket shrinks by 0.618 per iteration, so a width near 1 reaches 1e-14 after about 67
    // iterations, within kMaxIter.
    if (hi - lo < kBracketTol) break;
  }
  return 0.5 * (lo + hi);
}

}  // namespace

std::vector<double> classical_seasonal_factors(Series y, std::uint64_t period, bool multiplicative) {
  const std::size_t n = y.size();
  const std::size_t m = period;
  check_invariant(m >= 1 && n >= 2 * m, "classical_seasonal_factors: needs n >= 2 period");
  const std::size_t half = m / 2;
  std::vector<double> sum(m, 0.0);
  std::vector<std::size_t> count(m, 0);
  // t runs from half to n - half - 1 so the window never leaves y; for m = 4 and n = 8 that is t =
  // 2..5, which hits positions 2, 3, 0 and 1 once each, so no count stays zero when n >= 2m.
  for (std::size_t t = half; t + half < n; ++t) {
    // Centred moving average in index order: the plain mean of m values for
    // odd m; for even m the 2 x m average, its two end values weighted 1/(2m).
    double trend = 0.0;
    if (m % 2 == 1) {
      for (std::size_t j = t - half; j <= t + half; ++j) trend += y[j];
      trend /= static_cast<double>(m);
    } else {
      // For m = 4 the weights over five values are 0.5, 1, 1, 1, 0.5, and the sum is divided by 4.
      trend = 0.5 * y[t - half];
      for (std::size_t j = t - half + 1; j < t + half; ++j) trend += y[j];
      trend = (trend + 0.5 * y[t + half]) / static_cast<double>(m);
    }
    sum[t % m] += multiplicative ? y[t] / trend : y[t] - trend;
    ++count[t % m];
  }
  std::vector<double> factors(m);
  double mean = 0.0;
  for (std::size_t j = 0; j < m; ++j) {
    factors[j] = sum[j] / static_cast<double>(count[j]);
    mean += factors[j];
  }
  mean /= static_cast<double>(m);
  // Normalising makes multiplicative factors average 1 and additive factors average 0.
  for (double& f : factors) f = multiplicative ? f / mean : f - mean;
  return factors;
}

ThetaForecast theta_forecast_with(Series y, std::uint64_t period, std::uint64_t steps, double theta) {
  const char* what = "Theta method";
  const std::uint64_t n = y.size();
  if (steps == 0) throw ForecastError::invalid_steps(0);
  if (!(std::isfinite(theta) && theta >= 1.0)) throw ForecastError::invalid_theta(theta);
  if (period == 0) throw ForecastError::invalid_period(what, 0, n, "period >= 1 (use 1 for non-seasonal data)");
  check_finite(what, y);
  // n < max(4, 2 period), in 128 bits so that 2 period cannot wrap.
  const Count needed = std::max<Count>(4, Count{period} * 2);
  if (Count{n} < needed) throw ForecastError::insufficient_data(what, n, needed);

  ThetaForecast out;
  out.forecast.resize(steps);
  const std::size_t m = period;
  std::vector<double> r(y.begin(), y.end());
  if (m > 1) {
    // A multiplicative adjustment needs strictly positive data; if any factor comes out
    // non-positive, the factors are recomputed additively instead.
    out.multiplicative = std::all_of(y.begin(), y.end(), [](double v) { return v > 0.0; });
    out.seasonal_factors = classical_seasonal_factors(y, m, out.multiplicative);
    if (out.multiplicative &&
        std::any_of(out.seasonal_factors.begin(), out.seasonal_factors.end(), [](double f) { return f <= 0.0; })) {
      out.multiplicative = false;
      out.seasonal_factors = classical_seasonal_factors(y, m, false);
    }
    for (std::size_t t = 0; t < n; ++t)
      r[t] = out.multiplicative ? y[t] / out.seasonal_factors[t % m] : y[t] - out.seasonal_factors[t % m];
  }

  // Least-squares slope of r on t = 0..n-1.
  const double nd = static_cast<double>(n);
  const double t_bar = (nd - 1.0) / 2.0;
  double r_bar = 0.0;
  for (double v : r) r_bar += v;
  r_bar /= nd;
  double sxy = 0.0;
  double sxx = 0.0;
  for (std::size_t t = 0; t < n; ++t) {
    const double dt = static_cast<double>(t) - t_bar;
    sxy += dt * (r[t] - r_bar);
    sxx += dt * dt;
  }
  // sxx is zero only for n = 1, which the n >= 4 check excludes.
  out.slope = sxy / sxx;

  out.alpha = fit_alpha(r);
  out.level = ses_final_level(r, out.alpha);
  const double a = out.alpha;
  const double drift = (theta - 1.0) / theta * out.slope;
  // base = (1 - (1-a)^n) / a; for example a = 0.5 and n = 4 give (1 - 0.0625) / 0.5 = 1.875, and
  // step k + 1 then uses base + k.
  const double base = 1.0 / a - std::pow(1.0 - a, nd) / a;
  for (std::uint64_t k = 0; k < steps; ++k) {
    double f = out.level + drift * (base + static_cast<double>(k));
    if (m > 1) {
      // Position (n + k) mod m continues the season cycle past the data; with n = 8 and m = 4, the
      // first step uses factor 0.
      const double s = out.seasonal_factors[(n + k) % m];
      f = out.multiplicative ? f * s : f + s;
    }
    out.forecast[k] = f;
  }
  return out;
}

}  // namespace velkor::forecast
