/*
 * Computes point-forecast error measures over paired actual and forecast spans, plus MASE and
 * RMSSE, which are scaled by an in-sample seasonal-naive error. Every paired measure first calls
 * check_paired, which fixes the order of errors: a length mismatch, then empty input, then the
 * first non-finite actual, then the first non-finite forecast. The scaled measures validate the
 * in-sample series and compute both scales in one pass of seasonal_naive_scale, then reject a zero
 * scale through checked_scale. accuracy_summary fuses the paired sums into one loop but keeps each
 * sum in index order, so its results match the single-measure functions.
 */
#include "velkor_forecast/accuracy.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "velkor_common/finite.hpp"
#include "velkor_forecast/error.hpp"

namespace velkor::forecast {
namespace {

// A zero period is reported before any finiteness or length check on the in-sample series.
constexpr const char* kPeriodRequirement = "period >= 1 (use 1 for non-seasonal data)";

// Holds both seasonal-naive scales from one pass, so accuracy_summary needs only one scan of the
// in-sample series.
struct Scale {
  double abs = 0.0;  // mean |x_t - x_{t-m}|
  double sq = 0.0;   // mean (x_t - x_{t-m})^2
};

// The scaled measures' checks on the in-sample series, in their order, then
// both seasonal-naive scales over t = m .. N - 1 (each summed in index order).
Scale seasonal_naive_scale(const char* what, Series x, std::uint64_t period) {
  const std::uint64_t n = x.size();
  if (period == 0) throw ForecastError::invalid_period(what, 0, n, kPeriodRequirement);
  check_finite(what, x);
  // n < period + 1, written so that period = 2**64 - 1 cannot wrap.
  if (n <= period) throw ForecastError::insufficient_data(what, n, Count{period} + 1);
  double sa = 0.0;
  double sq = 0.0;
  // For example, n = 5 and period = 2 sum the differences at t = 2, 3 and 4, giving a count of 3.
  for (std::uint64_t t = period; t < n; ++t) {
    const double d = x[t] - x[t - period];
    sa += std::abs(d);
    sq += d * d;
  }
  // count is at least 1 here, because n > period was checked above.
  const double count = static_cast<double>(n - period);
  return {sa / count, sq / count};
}

// An in-sample series that repeats exactly every period steps has scale 0; it is rejected so the
// measure never divides by zero.
double checked_scale(const char* what, double s, std::uint64_t period) {
  if (s == 0.0) throw ForecastError::zero_scale(what, period);
  return s;
}

}  // namespace

void check_finite(std::string_view what, Series x) {
  // all_finite answers for the whole span at once, and the indexed scan below runs only to find
  // and report the first bad value.
  if (all_finite(x.data(), x.size())) return;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!std::isfinite(x[i])) throw ForecastError::non_finite(what, x[i], i);
}

void check_paired(std::string_view what, Series actual, Series forecast) {
  if (actual.size() != forecast.size()) throw ForecastError::length_mismatch(what, actual.size(), forecast.size());
  if (actual.empty()) throw ForecastError::insufficient_data(what, 0, 1);
  check_finite(what, actual);
  check_finite(what, forecast);
}

double me(Series actual, Series forecast) {
  check_paired("ME", actual, forecast);
  double s = 0.0;
  for (std::size_t t = 0; t < actual.size(); ++t) s += actual[t] - forecast[t];
  return s / static_cast<double>(actual.size());
}

double mae(Series actual, Series forecast) {
  check_paired("MAE", actual, forecast);
  double s = 0.0;
  for (std::size_t t = 0; t < actual.size(); ++t) s += std::abs(actual[t] - forecast[t]);
  return s / static_cast<double>(actual.size());
}

double mse(Series actual, Series forecast) {
  check_paired("MSE", actual, forecast);
  double s = 0.0;
  for (std::size_t t = 0; t < actual.size(); ++t) {
    const double e = actual[t] - forecast[t];
    s += e * e;
  }
  return s / static_cast<double>(actual.size());
}

double mape(Series actual, Series forecast) {
  check_paired("MAPE", actual, forecast);
  double s = 0.0;
  for (std::size_t t = 0; t < actual.size(); ++t) {
    // Throws at the first zero actual in index order, even if later terms would also fail.
    if (actual[t] == 0.0) throw ForecastError::mape_zero_actual(t);
    s += std::abs((actual[t] - forecast[t]) / actual[t]);
  }
  return s * 100.0 / static_cast<double>(actual.size());
}

double smape(Series actual, Series forecast) {
  check_paired("sMAPE", actual, forecast);
  double s = 0.0;
  for (std::size_t t = 0; t < actual.size(); ++t) {
    const double den = std::abs(actual[t]) + std::abs(forecast[t]);
    // den is zero only when the actual and the forecast are both zero.
    if (den == 0.0) throw ForecastError::smape_zero_denominator(t);
    s += std::abs(actual[t] - forecast[t]) * 200.0 / den;
  }
  return s / static_cast<double>(actual.size());
}

double mdae(Series actual, Series forecast) {
  check_paired("MdAE", actual, forecast);
  const std::size_t n = actual.size();
  std::vector<double> abs_err(n);
  for (std::size_t t = 0; t < n; ++t) abs_err[t] = std::abs(actual[t] - forecast[t]);
  std::sort(abs_err.begin(), abs_err.end());
  // For example, sorted errors 1, 2, 5, 9 give 0.5 * (2 + 5) = 3.5, while 1, 2, 5 give the middle
  // value 2.
  if (n % 2 == 1) return abs_err[n / 2];
  return 0.5 * (abs_err[n / 2 - 1] + abs_err[n / 2]);
}

double mase(Series actual, Series forecast, Series insample, std::uint64_t period) {
  // The in-sample checks and the zero-scale test run before mae, so an in-sample error is reported
  // ahead of any paired-input error.
  const double scale = checked_scale("MASE", seasonal_naive_scale("MASE", insample, period).abs, period);
  return mae(actual, forecast) / scale;
}

double rmsse(Series actual, Series forecast, Series insample, std::uint64_t period) {
  const double scale = checked_scale("RMSSE", seasonal_naive_scale("RMSSE", insample, period).sq, period);
  return std::sqrt(mse(actual, forecast) / scale);
}

AccuracySummary accuracy_summary(Series actual, Series forecast, std::optional<Series> insample,
                                 std::uint64_t period) {
  // Reported under ME because me is the first of the single measures this summary reproduces.
  check_paired("ME", actual, forecast);
  // One pass, one accumulator per measure, each summed in index order as the
  // single measures sum; a percentage measure stops at its first undefined term.
  const std::size_t n = actual.size();
  double s_me = 0.0, s_mse = 0.0, s_mae = 0.0, s_mape = 0.0, s_smape = 0.0;
  bool mape_ok = true, smape_ok = true;
  for (std::size_t t = 0; t < n; ++t) {
    const double a = actual[t];
    const double f = forecast[t];
    const double e = a - f;
    const double ae = std::abs(e);
    s_me += e;
    s_mse += e * e;
    s_mae += ae;
    // Once the flag turns false it stays false, so later terms are skipped and mape is left empty
    // instead of throwing as mape() does.
    mape_ok = mape_ok && a != 0.0;
    if (mape_ok) s_mape += std::abs(e / a);
    const double den = std::abs(a) + std::abs(f);
    smape_ok = smape_ok && den != 0.0;
    if (smape_ok) s_smape += ae * 200.0 / den;
  }
  const double nd = static_cast<double>(n);
  AccuracySummary r;
  r.me = s_me / nd;
  const double mse_v = s_mse / nd;
  r.rmse = std::sqrt(mse_v);
  r.mae = s_mae / nd;
  if (mape_ok) r.mape = s_mape * 100.0 / nd;
  if (smape_ok) r.smape = s_smape / nd;
  // The paired results are computed before this point, so a paired-input error is still reported
  // before an in-sample error, as in calling the measures one by one.
  if (insample) {
    // MASE's checks come first, so an invalid insample is reported as "MASE".
    const Scale s = seasonal_naive_scale("MASE", *insample, period);
    r.mase = r.mae / checked_scale("MASE", s.abs, period);
    // The square root is taken of the ratio mse / scale, matching rmsse().
    r.rmsse = std::sqrt(mse_v / checked_scale("RMSSE", s.sq, period));
  }
  return r;
}

}  // namespace velkor::forecast
