// Point-forecast accuracy measures. Paired measures take actual a and
// forecast f of equal length n and work on the errors e_t = a_t - f_t; the
// scaled measures also take the in-sample (training) series x and a seasonal
// period m. Every function throws ForecastError.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velkor::forecast {

using Series = std::span<const double>;

// Paired validation under the name `what`: equal lengths, n >= 1, then the
// first non-finite value of actual, then of forecast.
void check_paired(std::string_view what, Series actual, Series forecast);
// The first non-finite value of x, reported under `what`.
void check_finite(std::string_view what, Series x);

double me(Series actual, Series forecast);    // mean error
double mae(Series actual, Series forecast);   // mean absolute error
double mse(Series actual, Series forecast);   // mean squared error
double mape(Series actual, Series forecast);  // percent; throws on a zero actual
double smape(Series actual, Series forecast);  // percent, 0..200; throws on |a| + |f| = 0
double mdae(Series actual, Series forecast);  // median absolute error

// MAE scaled by the in-sample seasonal-naive mean absolute error at lag m
// (Hyndman & Koehler 2006).
double mase(Series actual, Series forecast, Series insample, std::uint64_t period);
// sqrt(MSE / in-sample seasonal-naive mean squared error at lag m)
// (the M5 competition's RMSSE).
double rmsse(Series actual, Series forecast, Series insample, std::uint64_t period);

// The measures the Python `accuracy` reports, from one pass over the pairs:
// the same values, checks and check order as calling me, mse, mae, mape,
// smape, then (with insample) mase and rmsse one by one. mape and smape are
// absent where undefined; mase and rmsse are absent without insample.
struct AccuracySummary {
  double me = 0.0;
  double rmse = 0.0;
  double mae = 0.0;
  std::optional<double> mape;
  std::optional<double> smape;
  std::optional<double> mase;
  std::optional<double> rmsse;
};
AccuracySummary accuracy_summary(Series actual, Series forecast, std::optional<Series> insample,
                                 std::uint64_t period);

}  // namespace velkor::forecast
