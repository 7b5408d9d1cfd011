// The Theta method of Assimakopoulos & Nikolopoulos (2000) in the form of
// Hyndman & Billah (2003): simple exponential smoothing plus half (for
// theta = 2) the least-squares trend, on a classically deseasonalised series.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_forecast/accuracy.hpp"

namespace velkor::forecast {

struct ThetaForecast {
  std::vector<double> forecast;          // one value per step 1..steps
  std::vector<double> seasonal_factors;  // one per season position; empty for period 1
  double alpha = 0.0;                    // fitted smoothing weight
  double slope = 0.0;                    // least-squares trend slope of the adjusted series
  double level = 0.0;                    // final smoothed level
  bool multiplicative = false;           // the adjustment divides rather than subtracts
};

// Theta forecasts of y: steps >= 1, theta >= 1, period >= 1, n >= max(4, 2 period).
// Throws ForecastError.
ThetaForecast theta_forecast_with(Series y, std::uint64_t period, std::uint64_t steps, double theta);

// Seasonal factors of the classical decomposition (centred moving average,
// 2 x m for even m), normalised to mean 1 (multiplicative) or 0 (additive).
// Requires n >= 2 period so every season position has a value.
std::vector<double> classical_seasonal_factors(Series y, std::uint64_t period, bool multiplicative);

}  // namespace velkor::forecast
