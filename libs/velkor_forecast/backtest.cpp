/*
 * Runs a pseudo-out-of-sample backtest along one series and summarises its accuracy per horizon.
 * run() checks the options and the data, then walks origins from w - 1 up to n - 1 - horizon in
 * blocks of refit_every. Each block makes one forecaster call on the training slice that ends at
 * the block's first origin. Its forecasts are spread into per-horizon vectors that line up index
 * by index with their targets. forecasts_at, targets_at and accuracy_table then read the stored
 * result, with MASE and RMSSE scaled on the first training window.
 */
#include "velkor_forecast/backtest.hpp"

#include <algorithm>
#include <cmath>

#include "velkor_common/format.hpp"
#include "velkor_forecast/error.hpp"

namespace velkor::forecast {

Series Window::train_slice(Series y, std::uint64_t origin) const {
  if (kind == Kind::Expanding) return y.subspan(0, origin + 1);
  // Rolling slice of `size` values ending at origin; origin + 1 - size underflows unless origin >=
  // size - 1, which run() keeps by starting at first = w - 1. Example: size 3, origin 5 gives
  // y[3..5].
  return y.subspan(origin + 1 - size, size);
}

void Backtest::validate() const {
  if (window.size == 0) {
    if (window.kind == Window::Kind::Expanding)
      throw ForecastError::invalid_backtest_option("min_train", 0, "min_train >= 1 (the first training window)");
    throw ForecastError::invalid_backtest_option("width", 0, "width >= 1 (the rolling training window)");
  }
  if (horizon == 0) throw ForecastError::invalid_backtest_option("horizon", 0, "horizon >= 1");
  if (refit_every == 0)
    throw ForecastError::invalid_backtest_option("refit_every", 0, "refit_every >= 1 (1 refits at every origin)");
}

BacktestResult Backtest::run(Series y, const Forecaster& forecaster) const {
  validate();
  check_finite("backtest series", y);
  const std::uint64_t n = y.size();
  const std::uint64_t w = window.size;
  // The earliest origin whose window holds w observations; for both kinds the slice at this origin
  // is y[0..w-1].
  const std::uint64_t first = w - 1;
  // n < horizon + 1 or n - 1 - horizon < K, written so that no sum wraps.
  if (horizon >= n || n - 1 - horizon < first) throw ForecastError::no_forecast_origin(n, first, horizon);
  // From here horizon < n and w <= n - horizon, so every count below fits.
  const std::uint64_t n_origins = n - w - horizon + 1;

  BacktestResult r;
  r.horizon = horizon;
  r.origins.reserve(n_origins);
  r.forecasts.assign(horizon, {});
  r.targets.assign(horizon, {});
  for (std::uint64_t h = 0; h < horizon; ++h) {
    r.forecasts[h].reserve(n_origins);
    r.targets[h].reserve(n_origins);
  }

  std::uint64_t done = 0;
  while (done < n_origins) {
    // The last block is cut short so no origin lies past n - 1 - horizon.
    const std::uint64_t block = std::min(refit_every, n_origins - done);
    const std::uint64_t origin = first + done;
    // Origin + l reuses the fit made at origin, so its h-step forecast is that fit's (l + h)-step
    // forecast. Example: horizon 2, block 3 asks for 4 steps, and origin + 2's 2-step forecast is
    // v[3].
    const std::uint64_t steps = horizon + block - 1;
    const std::vector<double> v = forecaster(window.train_slice(y, origin), steps);
    // Checked before the loop below, whose largest index is block - 1 + horizon - 1 = steps - 1.
    if (v.size() != steps) throw ForecastError::forecaster_output_length(origin, steps, v.size());
    check_finite("backtest forecaster output", v);
    for (std::uint64_t l = 0; l < block; ++l) {
      r.origins.push_back(origin + l);
      for (std::uint64_t h = 1; h <= horizon; ++h) {
        r.forecasts[h - 1].push_back(v[l + h - 1]);
        // The largest index is origin + block - 1 + horizon, which is at most n - 1 because the
        // last origin is n - 1 - horizon.
        r.targets[h - 1].push_back(y[origin + l + h]);
      }
    }
    done += block;
  }
  // Kept so that accuracy_table can scale MASE and RMSSE without y.
  const Series first_window = window.train_slice(y, first);
  r.first_window.assign(first_window.begin(), first_window.end());
  return r;
}

const std::vector<double>& BacktestResult::forecasts_at(std::uint64_t h) const {
  if (h == 0 || h > horizon) throw ForecastError::horizon_not_evaluated(h, horizon);
  return forecasts[h - 1];
}

const std::vector<double>& BacktestResult::targets_at(std::uint64_t h) const {
  if (h == 0 || h > horizon) throw ForecastError::horizon_not_evaluated(h, horizon);
  return targets[h - 1];
}

std::vector<AccuracyRow> BacktestResult::accuracy_table(std::uint64_t insample_period) const {
  std::vector<AccuracyRow> rows;
  rows.reserve(horizon);
  for (std::uint64_t h = 1; h <= horizon; ++h) {
    const Series a = targets_at(h);
    const Series f = forecasts_at(h);
    AccuracyRow row;
    try {
      // Only a zero actual is absorbed, which leaves row.mape empty; any other ForecastError is
      // rethrown.
      row.mape = mape(a, f);
    } catch (const ForecastError& e) {
      if (e.kind() != ForecastError::Kind::MapeZeroActual) throw;
    }
    try {
      row.smape = smape(a, f);
    } catch (const ForecastError& e) {
      if (e.kind() != ForecastError::Kind::SmapeZeroDenominator) throw;
    }
    row.name = fmt::format("h={}", h);
    row.me = me(a, f);
    row.mse = mse(a, f);
    // Derived from the MSE just computed rather than by a separate pass.
    row.rmse = std::sqrt(row.mse);
    row.mae = mae(a, f);
    row.mdae = mdae(a, f);
    // Scaled on the first training window at every horizon, not on each origin's own window.
    row.mase = mase(a, f, first_window, insample_period);
    row.rmsse = rmsse(a, f, first_window, insample_period);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace velkor::forecast
