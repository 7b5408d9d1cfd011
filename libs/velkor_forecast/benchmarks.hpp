// Benchmark forecasters with normal prediction intervals (Hyndman &
// Athanasopoulos, Forecasting: Principles and Practice, sec. 5.2 and 5.5).
// Each takes the training series y, steps >= 1 and 0 < level < 1, and
// throws ForecastError.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_forecast/accuracy.hpp"

namespace velkor::forecast {

struct BenchmarkForecast {
  std::vector<double> point;  // one forecast per step 1..steps
  std::vector<double> lower;  // point - z se
  std::vector<double> upper;  // point + z se
  std::vector<double> se;     // forecast standard error per step
  double level = 0.95;        // nominal coverage
};

// Last value repeated; se_h = sigma sqrt(h), sigma from the first differences.
BenchmarkForecast naive(Series y, std::uint64_t steps, double level);
// Random walk with drift b = (y_{n-1} - y_0) / (n - 1).
BenchmarkForecast drift(Series y, std::uint64_t steps, double level);
// Sample mean; se sqrt(1/n + 1) s at every step.
BenchmarkForecast historical_mean(Series y, std::uint64_t steps, double level);
// The last observed season repeated; 1 <= period <= n - 1.
BenchmarkForecast seasonal_naive(Series y, std::uint64_t period, std::uint64_t steps, double level);
// Normal interval point -/+ z se, z the (1 + level)/2 quantile, over the first
// min(len(point), len(se)) steps.
BenchmarkForecast with_interval(std::vector<double> point, std::vector<double> se, double level);

}  // namespace velkor::forecast
