/*
 * Computes four benchmark forecasts, each with a normal prediction interval. Each benchmark first
 * checks steps and level, then checks the training series for finiteness and length. It then
 * builds a point path and a per-step standard error from a residual scale, and passes both to
 * with_interval. with_interval turns the level into a normal quantile and sets lower and upper
 * symmetrically around each point.
 */
#include "velkor_forecast/benchmarks.hpp"

#include <cmath>
#include <utility>

#include "velkor_forecast/error.hpp"
#include "velkor_stats/error.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::forecast {
namespace {

// Steps, then level (NaN included): the checks every benchmark starts with.
void check_steps_level(std::uint64_t steps, double level) {
  if (steps == 0) throw ForecastError::invalid_steps(0);
  // Written as a negated conjunction so that NaN, which fails both comparisons, is rejected.
  if (!(level > 0.0 && level < 1.0)) throw ForecastError::invalid_level(level);
}

void check_length(const char* what, Series y, std::uint64_t needed) {
  check_finite(what, y);
  // Finiteness is checked before length, so a short series with a NaN reports the NaN.
  if (y.size() < needed) throw ForecastError::insufficient_data(what, y.size(), needed);
}

// Sum of squared lag-m differences y_t - y_{t-m} - c over t = m .. n - 1.
double lag_ss(Series y, std::size_t m, double c) {
  double ss = 0.0;
  // When m >= y.size() the loop does not run and the sum is 0.
  for (std::size_t t = m; t < y.size(); ++t) {
    const double d = y[t] - y[t - m] - c;
    ss += d * d;
  }
  return ss;
}

}  // namespace

BenchmarkForecast with_interval(std::vector<double> point, std::vector<double> se, double level) {
  double z = 0.0;
  try {
    // Two-sided quantile: level 0.95 gives argument 0.975 and z about 1.96.
    z = stats::inv_norm_cdf(0.5 * level + 0.5);
  } catch (const stats::StatsError& e) {
    throw ForecastError::distribution(e);
  }
  // If the lengths differ, lower and upper cover only the shorter prefix, while point and se keep
  // their full lengths.
  const std::size_t k = std::min(point.size(), se.size());
  BenchmarkForecast r;
  r.lower.resize(k);
  r.upper.resize(k);
  for (std::size_t h = 0; h < k; ++h) {
    r.lower[h] = point[h] - z * se[h];
    r.upper[h] = point[h] + z * se[h];
  }
  r.point = std::move(point);
  r.se = std::move(se);
  r.level = level;
  return r;
}

BenchmarkForecast naive(Series y, std::uint64_t steps, double level) {
  check_steps_level(steps, level);
  check_length("naive benchmark", y, 2);
  const std::size_t n = y.size();
  // RMS of the n - 1 first differences. Example: y = {1, 3, 4} has differences 2 and 1, so ss = 5
  // and sigma = sqrt(5/2).
  const double sigma = std::sqrt(lag_ss(y, 1, 0.0) / static_cast<double>(n - 1));
  std::vector<double> point(steps, y[n - 1]);
  std::vector<double> se(steps);
  for (std::uint64_t h = 1; h <= steps; ++h) se[h - 1] = sigma * std::sqrt(static_cast<double>(h));
  return with_interval(std::move(point), std::move(se), level);
}

BenchmarkForecast drift(Series y, std::uint64_t steps, double level) {
  check_steps_level(steps, level);
  check_length("drift benchmark", y, 3);
  const std::size_t n = y.size();
  const double n1 = static_cast<double>(n - 1);
  // The sum of first differences telescopes to y[n-1] - y[0], so b is their mean and the centred
  // differences sum to zero.
  const double b = (y[n - 1] - y[0]) / n1;
  // n - 2 is at least 1 because check_length needs 3 observations.
  const double s = std::sqrt(lag_ss(y, 1, b) / static_cast<double>(n - 2));
  std::vector<double> point(steps);
  std::vector<double> se(steps);
  for (std::uint64_t h = 1; h <= steps; ++h) {
    const double hd = static_cast<double>(h);
    point[h - 1] = y[n - 1] + b * hd;
    // The h/n1 term widens the band for the uncertainty in b on top of the random-walk sqrt(h).
    se[h - 1] = s * std::sqrt(hd * (hd / n1 + 1.0));
  }
  return with_interval(std::move(point), std::move(se), level);
}

BenchmarkForecast historical_mean(Series y, std::uint64_t steps, double level) {
  check_steps_level(steps, level);
  check_length("historical-mean benchmark", y, 2);
  const double n = static_cast<double>(y.size());
  double sum = 0.0;
  for (double v : y) sum += v;
  const double mean = sum / n;
  double ss = 0.0;
  for (double v : y) ss += (v - mean) * (v - mean);
  // Sample variance over n - 1, which check_length keeps at 1 or more; the same se holds at every
  // step.
  const double se_h = std::sqrt(1.0 / n + 1.0) * std::sqrt(ss / (n - 1.0));
  return with_interval(std::vector<double>(steps, mean), std::vector<double>(steps, se_h), level);
}

BenchmarkForecast seasonal_naive(Series y, std::uint64_t period, std::uint64_t steps, double level) {
  check_steps_level(steps, level);
  const char* what = "seasonal-naive benchmark";
  const std::uint64_t n = y.size();
  // period = 0 or n < period + 1, written so that no sum can wrap.
  if (period == 0 || period >= n)
    throw ForecastError::invalid_period(what, period, n,
                                        "1 <= period <= n - 1 (need at least one full season plus one observation)");
  check_finite(what, y);
  const std::size_t m = period;
  // n - m >= 1 because period < n was checked above.
  const double sigma = std::sqrt(lag_ss(y, m, 0.0) / static_cast<double>(n - m));
  std::vector<double> point(steps);
  std::vector<double> se(steps);
  for (std::uint64_t h = 1; h <= steps; ++h) {
    // The last season is y[n-m..n-1], cycled. Example: n = 10, m = 4, h = 6 gives index 6 + 1 =
    // y[7].
    point[h - 1] = y[n - m + (h - 1) % m];
    // Counts the seasons ahead: h = 1..m gives sqrt(1), h = m+1..2m gives sqrt(2).
    se[h - 1] = sigma * std::sqrt(static_cast<double>((h - 1) / m + 1));
  }
  return with_interval(std::move(point), std::move(se), level);
}

}  // namespace velkor::forecast
