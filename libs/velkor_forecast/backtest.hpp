// Pseudo-out-of-sample backtest: at each origin the forecaster sees only the
// data up to that origin and forecasts 1..horizon steps ahead.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "velkor_forecast/accuracy.hpp"
#include "velkor_forecast/comparison.hpp"

namespace velkor::forecast {

// Training scheme: an expanding window that starts with `size` observations,
// or a rolling window of exactly `size` observations.
struct Window {
  enum class Kind { Expanding, Rolling };
  Kind kind = Kind::Expanding;
  std::uint64_t size = 0;  // min_train (expanding) or width (rolling), >= 1

  static Window expanding(std::uint64_t min_train) { return {Kind::Expanding, min_train}; }
  static Window rolling(std::uint64_t width) { return {Kind::Rolling, width}; }

  // Training window of an origin: y[0..origin] (expanding) or
  // y[origin + 1 - width .. origin] (rolling). The origin's window must lie in y.
  Series train_slice(Series y, std::uint64_t origin) const;
};

// Maps (training window, steps s) to s point forecasts for steps 1..s after
// the window's last observation; may throw ForecastError.
using Forecaster = std::function<std::vector<double>(Series window, std::uint64_t steps)>;

struct BacktestResult {
  std::vector<std::uint64_t> origins;          // index in y of each origin's last training observation
  std::vector<std::vector<double>> forecasts;  // [h - 1][i]: h-step forecast made at origin i
  std::vector<std::vector<double>> targets;    // [h - 1][i]: y[origins[i] + h]
  std::vector<double> first_window;            // y[0..w-1], the in-sample series of the scaled measures
  std::uint64_t horizon = 0;

  // One row per horizon, MASE/RMSSE scaled on the first training window at
  // insample_period. Throws ForecastError (named "MASE" for a scale failure).
  std::vector<AccuracyRow> accuracy_table(std::uint64_t insample_period) const;
  // Forecasts and targets of horizon h in 1..horizon; else HorizonNotEvaluated.
  const std::vector<double>& forecasts_at(std::uint64_t h) const;
  const std::vector<double>& targets_at(std::uint64_t h) const;
};

struct Backtest {
  Window window;
  std::uint64_t horizon = 1;      // steps evaluated, >= 1
  std::uint64_t refit_every = 1;  // origins served by one forecaster call, >= 1

  // Option checks only, in the order run() makes them. Throws ForecastError.
  void validate() const;
  // Runs the forecaster along y. The forecaster is called once per block of
  // refit_every origins with horizon + B - 1 steps, B the block's size; its
  // errors pass through unchanged. Throws ForecastError.
  BacktestResult run(Series y, const Forecaster& forecaster) const;
};

}  // namespace velkor::forecast
