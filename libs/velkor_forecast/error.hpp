// Error type of velkor_forecast: accuracy measures, benchmark forecasters,
// the Theta method, the backtest engine and the forecast-comparison tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"

namespace velkor::forecast {

// A needed count computed from a user count near 2**64 - 1 (period + 1,
// 2 * period) is printed exactly, so it is carried in 128 bits.
using Count = unsigned __int128;

// Every failure of the library. `what` names the measure, forecaster or
// input that failed; errors of the special-function and long-run-variance
// layers are wrapped with a prefix naming that layer.
class ForecastError : public velkor::Error {
 public:
  // One value per failure; callers such as accuracy_table compare kind() with these to absorb some
  // errors and rethrow the others.
  enum class Kind {
    InsufficientData,
    LengthMismatch,
    NonFinite,
    MapeZeroActual,
    SmapeZeroDenominator,
    ZeroScale,
    InvalidPeriod,
    InvalidSteps,
    InvalidDmHorizon,
    ZeroLossVariance,
    NonPositiveDmVariance,
    InvalidLevel,
    InvalidTheta,
    InvalidBacktestOption,
    NoForecastOrigin,
    ForecasterOutputLength,
    HorizonNotEvaluated,
    InvalidLrvLags,
    SingularLongRunCovariance,
    Distribution,
    LongRunVariance,
  };

  // needed is a Count, so a caller can pass a value such as period + 1 computed in 128 bits; with
  // period = 2**64 - 1 that is 2**64, which would wrap in 64 bits.
  static ForecastError insufficient_data(std::string_view what, std::uint64_t n, Count needed) {
    return ForecastError(Kind::InsufficientData,
                         fmt::format("{}: series has {} observations but needs at least {}; supply more data or "
                                     "reduce the seasonal period / horizon",
                                     what, n, needed));
  }
  // left is the first array's length, right the one that differed.
  static ForecastError length_mismatch(std::string_view what, std::uint64_t left, std::uint64_t right) {
    return ForecastError(Kind::LengthMismatch,
                         fmt::format("{}: paired series must be index-aligned and equally long, got lengths {} and "
                                     "{}; check that the forecast covers exactly the evaluation window",
                                     what, left, right));
  }
  // Carries both the offending value and its position, so the message points at the exact
  // observation.
  static ForecastError non_finite(std::string_view what, double value, std::uint64_t index) {
    return ForecastError(
        Kind::NonFinite,
        fmt::format("{}: input contains a non-finite value ({}) at index {}; forecast evaluation does not skip "
                    "missing values silently \u2014 that would change the evaluation sample behind your back "
                    "\u2014 drop or impute NaN/inf observations first",
                    what, value, index));
  }
  // accuracy_table catches this kind and leaves the row's MAPE empty.
  static ForecastError mape_zero_actual(std::uint64_t index) {
    return ForecastError(
        Kind::MapeZeroActual,
        fmt::format("MAPE is undefined: actual value at index {} is zero and the percentage error 100*e_t/y_t "
                    "divides by it. MAPE explodes near zero and penalizes over-forecasts asymmetrically (Goodwin & "
                    "Lawton 1999); for data with zeros prefer a scaled error such as MASE or RMSSE (Hyndman & "
                    "Koehler 2006)",
                    index));
  }
  // accuracy_table catches this kind as well and leaves sMAPE empty.
  static ForecastError smape_zero_denominator(std::uint64_t index) {
    return ForecastError(Kind::SmapeZeroDenominator,
                         fmt::format("sMAPE is undefined: |actual| + |forecast| is zero at index {}. Rather than "
                                     "silently returning inf that averages away, this is an error; for data with "
                                     "zeros prefer MASE or RMSSE (Hyndman & Koehler 2006)",
                                     index));
  }
  // The period appears twice in the message, as the lag and as the repeat length.
  static ForecastError zero_scale(std::string_view what, std::uint64_t period) {
    return ForecastError(Kind::ZeroScale,
                         fmt::format("{}: the in-sample seasonal-naive error at period {} is exactly zero (the "
                                     "training series repeats every {} observations), so the scaled error divides "
                                     "by zero; use a different period or an unscaled measure",
                                     what, period, period));
  }
  // The requirement text comes from the caller; seasonal_naive passes the 1 <= period <= n - 1
  // rule.
  static ForecastError invalid_period(std::string_view what, std::uint64_t period, std::uint64_t n,
                                      std::string_view requirement) {
    return ForecastError(Kind::InvalidPeriod, fmt::format("{}: period = {} is invalid for a series of length {}: "
                                                          "requires {}",
                                                          what, period, n, requirement));
  }
  // Reached through check_steps_level when steps is 0.
  static ForecastError invalid_steps(std::uint64_t steps) {
    return ForecastError(Kind::InvalidSteps,
                         fmt::format("steps = {} is invalid: the forecast horizon must be a positive integer", steps));
  }
  // Raised by the Diebold-Mariano validation when h is 0 or not below n.
  static ForecastError invalid_dm_horizon(std::uint64_t h, std::uint64_t n) {
    return ForecastError(Kind::InvalidDmHorizon,
                         fmt::format("Diebold-Mariano: forecast horizon h = {} is invalid for {} loss differentials: "
                                     "requires 1 <= h < n because the long-run variance sums autocovariances up to "
                                     "lag h - 1",
                                     h, n));
  }
  // Raised when the lag-0 autocovariance of the demeaned differentials is zero or negative.
  static ForecastError zero_loss_variance() {
    return ForecastError(
        Kind::ZeroLossVariance,
        "Diebold-Mariano: the loss differential has zero variance \u2014 the two forecasts incur identical losses "
        "in every period, so equal predictive accuracy holds trivially and the DM statistic is 0/0. This usually "
        "means the same forecast was compared with itself; the test needs two genuinely different forecast "
        "streams");
  }
  // Raised when gamma0 is positive but the summed autocovariances divided by n are not, because of
  // negative autocovariances at lags 1..h-1.
  static ForecastError non_positive_dm_variance(double value) {
    return ForecastError(Kind::NonPositiveDmVariance,
                         fmt::format("Diebold-Mariano: the uniform-weight long-run variance estimate truncated at lag "
                                     "h-1 is not positive ({}); this rectangular window is not guaranteed positive "
                                     "semi-definite. Reduce h, or use a HAC kernel estimate (Bartlett) from "
                                     "velkor-hac for the variance",
                                     value));
  }
  // Raised by check_steps_level whenever level lies outside (0, 1) or is NaN.
  static ForecastError invalid_level(double level) {
    return ForecastError(Kind::InvalidLevel, fmt::format("prediction-interval level = {} is invalid: requires 0 < "
                                                         "level < 1 (e.g. 0.95 for a 95% interval)",
                                                         level));
  }
  // Takes the rejected theta so the message can show it next to the theta >= 1 rule.
  static ForecastError invalid_theta(double theta) {
    return ForecastError(Kind::InvalidTheta,
                         fmt::format("theta = {} is invalid: the Theta method requires theta >= 1, which puts "
                                     "non-negative weight (theta-1)/theta on the linear-trend line (theta = 2 is the "
                                     "classic Assimakopoulos-Nikolopoulos choice)",
                                     theta));
  }
  // The value is unsigned, so this reports count options; Backtest::validate passes 0 for each
  // one.
  static ForecastError invalid_backtest_option(std::string_view name, std::uint64_t value,
                                               std::string_view requirement) {
    return ForecastError(Kind::InvalidBacktestOption,
                         fmt::format("backtest: {} = {} is invalid: requires {}", name, value, requirement));
  }
  // first_origin is w - 1, so the message tells users how large the window and horizon may be for
  // n.
  static ForecastError no_forecast_origin(std::uint64_t n, std::uint64_t first_origin, std::uint64_t horizon) {
    return ForecastError(
        Kind::NoForecastOrigin,
        fmt::format("backtest: a series of length {} leaves no forecast origin for this scheme \u2014 the first "
                    "origin with its training window filled is index {}, but every origin also needs {} in-sample "
                    "target(s) ahead of it (origins run only up to index n - 1 - horizon). Supply a longer series, "
                    "a smaller training window, or a shorter horizon",
                    n, first_origin, horizon));
  }
  // requested is printed twice, as the count and as the top horizon.
  static ForecastError forecaster_output_length(std::uint64_t origin, std::uint64_t requested,
                                                std::uint64_t returned) {
    return ForecastError(Kind::ForecasterOutputLength,
                         fmt::format("backtest: the forecaster closure returned {} forecasts at origin {} but the "
                                     "engine asked for {} (horizons 1..={}); a forecaster must return exactly the "
                                     "requested number of multi-step point forecasts",
                                     returned, origin, requested, requested));
  }
  // Raised by forecasts_at and targets_at for h = 0 or h above the collected horizon.
  static ForecastError horizon_not_evaluated(std::uint64_t h, std::uint64_t max) {
    return ForecastError(Kind::HorizonNotEvaluated,
                         fmt::format("backtest result: horizon h = {} was not evaluated; this backtest collected "
                                     "horizons 1..={}",
                                     h, max));
  }
  // The message restates the lag so users see which autocovariance is missing when lags >= n.
  static ForecastError invalid_lrv_lags(std::string_view what, std::uint64_t lags, std::uint64_t n) {
    return ForecastError(Kind::InvalidLrvLags,
                         fmt::format("{}: long-run-variance lag truncation {} is invalid for {} observations: "
                                     "requires lags < n so the Bartlett sum has an autocovariance at every lag up "
                                     "to {}",
                                     what, lags, n, lags));
  }
  // cw_test raises this with dim 1 when its Bartlett variance is not positive.
  static ForecastError singular_long_run_covariance(std::uint64_t dim) {
    return ForecastError(
        Kind::SingularLongRunCovariance,
        fmt::format("Giacomini-White conditional test: the {}x{} long-run covariance Shat of the instrumented loss "
                    "differential is singular or indefinite, so the Wald statistic n*zbar'*Shat^-1*zbar is "
                    "undefined. This usually means the test functions are collinear or constant across the "
                    "evaluation window \u2014 drop redundant instruments",
                    dim, dim));
  }
  // Wraps a StatsError of velkor_stats.
  static ForecastError distribution(const velkor::Error& inner) {
    // Only the inner message is kept; the inner error's own kind is not carried over.
    return ForecastError(Kind::Distribution, fmt::format("distribution error: {}", inner.message()));
  }
  // Wraps a HacError of velkor_hac.
  static ForecastError long_run_variance(const velkor::Error& inner) {
    // Like distribution, this keeps only the inner message behind a fixed prefix.
    return ForecastError(Kind::LongRunVariance, fmt::format("long-run-variance error: {}", inner.message()));
  }

  // Lets handlers tell failures apart without parsing the message.
  Kind kind() const noexcept { return kind_; }

 private:
  // Private, so errors come only from the factories above and each kind pairs with its own message
  // format.
  ForecastError(Kind kind, std::string message) : velkor::Error(std::move(message)), kind_(kind) {}
  // Set once at construction and never changed.
  Kind kind_;
};

}  // namespace velkor::forecast
