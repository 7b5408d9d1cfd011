// Library paths no Python function reaches: the benchmarks' intervals, the
// Theta validation of theta, the backtest's checks of a forecaster's output
// and the per-horizon lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "velkor_forecast/backtest.hpp"
#include "velkor_forecast/benchmarks.hpp"
#include "velkor_forecast/dm.hpp"
#include "velkor_forecast/error.hpp"
#include "velkor_forecast/theta.hpp"

namespace velkor::forecast {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The 0.975 quantile of the standard normal, which gives the half-width multiplier of a two-sided
// 95% interval.
constexpr double kZ975 = 1.959963984540054;

// Runs f and returns the text of the ForecastError it throws, or "no error" when it returns
// normally; other exception types propagate.
template <class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const ForecastError& e) {
    return e.what();
  }
  return "no error";
}

TEST(ForecastBenchmarks, NaiveOfOneTwoFour) {
  const std::vector<double> y{1, 2, 4};
  const BenchmarkForecast r = naive(y, 2, 0.95);
  // The naive one-step differences of 1, 2, 4 are 1 and 2, so sigma is the root of (1 + 4) / 2,
  // and the standard error at step h grows as sigma * sqrt(h).
  const double sigma = std::sqrt((1.0 + 4.0) / 2.0);
  EXPECT_EQ(r.point, (std::vector<double>{4, 4}));
  EXPECT_DOUBLE_EQ(r.se[0], sigma);
  EXPECT_DOUBLE_EQ(r.se[1], sigma * std::sqrt(2.0));
  EXPECT_NEAR(r.lower[1], 4 - kZ975 * r.se[1], 1e-12);
  EXPECT_NEAR(r.upper[0], 4 + kZ975 * r.se[0], 1e-12);
  EXPECT_EQ(r.level, 0.95);
}

TEST(ForecastBenchmarks, DriftOfAStraightLineHasZeroSe) {
  const std::vector<double> y{1, 2, 3};
  const BenchmarkForecast r = drift(y, 3, 0.8);
  // A straight line has constant differences, so the drift residuals are all zero and the interval
  // collapses onto the point forecast.
  EXPECT_EQ(r.point, (std::vector<double>{4, 5, 6}));
  EXPECT_EQ(r.se, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(r.lower, r.point);
  EXPECT_EQ(r.upper, r.point);
  // Two observations fall short of drift's minimum of three.
  EXPECT_EQ(message_of([] { drift(std::vector<double>{1, 2}, 1, 0.95); }),
            "drift benchmark: series has 2 observations but needs at least 3; supply more data or reduce the "
            "seasonal period / horizon");
}

TEST(ForecastBenchmarks, MeanAndSeasonalNaive) {
  const std::vector<double> y{1, 3, 2, 6, 4, 5, 9, 7, 8, 10};
  const BenchmarkForecast m = historical_mean(y, 2, 0.95);
  double s2 = 0;
  for (double v : y) s2 += (v - 5.5) * (v - 5.5);
  EXPECT_DOUBLE_EQ(m.point[1], 5.5);
  // The expected se is sqrt(1 + 1/n) times the sample standard deviation, with n = 10 and divisor
  // n - 1 = 9 around the mean 5.5.
  EXPECT_DOUBLE_EQ(m.se[1], std::sqrt(0.1 + 1.0) * std::sqrt(s2 / 9.0));

  const BenchmarkForecast s = seasonal_naive(y, 4, 6, 0.95);
  // Period 4 repeats the last season y[6..9] = 9, 7, 8, 10 cyclically, so steps 5 and 6 wrap back
  // to 9 and 7.
  EXPECT_EQ(s.point, (std::vector<double>{9, 7, 8, 10, 9, 7}));
  double ss = 0;
  for (std::size_t t = 4; t < y.size(); ++t) ss += (y[t] - y[t - 4]) * (y[t] - y[t - 4]);
  // Six seasonal differences exist (t = 4..9), hence the divisor 6; step 4 still lies in the first
  // season, while step 5 lies in the second and gets sqrt(2).
  const double sigma = std::sqrt(ss / 6.0);
  EXPECT_DOUBLE_EQ(s.se[3], sigma);
  EXPECT_DOUBLE_EQ(s.se[4], sigma * std::sqrt(2.0));
  EXPECT_EQ(message_of([&] { seasonal_naive(y, 10, 1, 0.95); }),
            "seasonal-naive benchmark: period = 10 is invalid for a series of length 10: requires 1 <= period <= "
            "n - 1 (need at least one full season plus one observation)");
  // The largest uint64 period must be echoed verbatim in the message rather than wrapped by
  // arithmetic.
  EXPECT_EQ(message_of([&] { seasonal_naive(y, std::numeric_limits<std::uint64_t>::max(), 1, 0.95); }),
            "seasonal-naive benchmark: period = 18446744073709551615 is invalid for a series of length 10: "
            "requires 1 <= period <= n - 1 (need at least one full season plus one observation)");
}

// The series contains only NaN, yet each earlier check (steps, then level, then period or length)
// must fire before finiteness is examined.
TEST(ForecastBenchmarks, CheckOrder) {
  const std::vector<double> bad{kNaN};
  auto lvl = [](const std::string& v) {
    return "prediction-interval level = " + v + " is invalid: requires 0 < level < 1 (e.g. 0.95 for a 95% interval)";
  };
  EXPECT_EQ(message_of([&] { naive(bad, 0, 2.0); }),
            "steps = 0 is invalid: the forecast horizon must be a positive integer");
  EXPECT_EQ(message_of([&] { naive(bad, 1, 1.0); }), lvl("1"));
  EXPECT_EQ(message_of([&] { historical_mean(bad, 1, 0.0); }), lvl("0"));
  EXPECT_EQ(message_of([&] { drift(bad, 1, kNaN); }), lvl("NaN"));
  EXPECT_EQ(message_of([&] { seasonal_naive(bad, 1, 1, 0.5); }),
            "seasonal-naive benchmark: period = 1 is invalid for a series of length 1: requires 1 <= period <= n - "
            "1 (need at least one full season plus one observation)");
  EXPECT_EQ(message_of([] { historical_mean(std::vector<double>{}, 1, 0.5); }),
            "historical-mean benchmark: series has 0 observations but needs at least 2; supply more data or reduce "
            "the seasonal period / horizon");
  // Only a prefix is compared, because the message goes on past the index.
  EXPECT_EQ(message_of([] { naive(std::vector<double>{1.0, kNaN}, 1, 0.5); })
                .substr(0, 62),
            "naive benchmark: input contains a non-finite value (NaN) at in");
}

TEST(ForecastBenchmarks, WithIntervalCoversTheShorterVector) {
  // The point vector has 3 entries and the se vector 2; the interval vectors follow the shorter
  // one, and upper[1] = 2 + kZ975 * 1.
  const BenchmarkForecast r = with_interval({1, 2, 3}, {1, 1}, 0.95);
  EXPECT_EQ(r.point.size(), 3u);
  EXPECT_EQ(r.lower.size(), 2u);
  EXPECT_NEAR(r.upper[1], 2 + kZ975, 1e-12);
}

TEST(ForecastTheta, ThetaIsChecked) {
  const std::vector<double> y{1, 2, 3, 4, 5};
  // Values below 1, NaN and infinity must all be rejected by the same theta check.
  for (double theta : {0.5, kNaN, std::numeric_limits<double>::infinity()}) {
    const std::string msg = message_of([&] { theta_forecast_with(y, 1, 1, theta); });
    EXPECT_EQ(msg.substr(0, 8), "theta = ") << msg;
  }
  EXPECT_EQ(message_of([&] { theta_forecast_with(y, 1, 1, 0.5); }),
            "theta = 0.5 is invalid: the Theta method requires theta >= 1, which puts non-negative weight "
            "(theta-1)/theta on the linear-trend line (theta = 2 is the classic Assimakopoulos-Nikolopoulos choice)");
  // theta = 1 puts no weight on the trend: the forecast is the SES level.
  const ThetaForecast r = theta_forecast_with(y, 1, 3, 1.0);
  EXPECT_EQ(r.forecast, std::vector<double>(3, r.level));
  // The least-squares slope of 1..5 is exactly 1 for any theta; theta = 1 only zeroes its weight.
  EXPECT_DOUBLE_EQ(r.slope, 1.0);
}

// Returns s + extra copies of value, so a nonzero extra yields the wrong number of forecasts.
Forecaster constant(double value, std::uint64_t extra = 0) {
  return [value, extra](Series, std::uint64_t s) { return std::vector<double>(s + extra, value); };
}

TEST(ForecastBacktest, ForecasterOutputIsChecked) {
  const std::vector<double> y{1, 2, 3, 4, 5, 6};
  // Horizons 1..2 on six observations, with a rolling window of 3.
  const Backtest bt{Window::rolling(3), 2, 1};
  EXPECT_EQ(message_of([&] { bt.run(y, constant(1.0, 1)); }),
            "backtest: the forecaster closure returned 3 forecasts at origin 2 but the engine asked for 2 (horizons "
            "1..=2); a forecaster must return exactly the requested number of multi-step point forecasts");
  // A NaN forecast fails the engine's finiteness check at index 0; the rest of the message is not
  // compared.
  EXPECT_EQ(message_of([&] { bt.run(y, constant(kNaN)); }).substr(0, 78),
            "backtest forecaster output: input contains a non-finite value (NaN) at index 0");
  // An error thrown inside the forecaster must reach the caller unchanged, as the exact message
  // comparison below shows.
  const Forecaster failing = [](Series, std::uint64_t) -> std::vector<double> {
    throw ForecastError::invalid_steps(7);
  };
  EXPECT_EQ(message_of([&] { bt.run(y, failing); }),
            "steps = 7 is invalid: the forecast horizon must be a positive integer");
}

TEST(ForecastBacktest, RollingWindowsAndLookup) {
  const std::vector<double> y{1, 2, 3, 4, 5, 6, 7};
  std::vector<std::vector<double>> seen;
  const Forecaster record = [&](Series w, std::uint64_t s) {
    seen.emplace_back(w.begin(), w.end());
    return std::vector<double>(s, w.back());
  };
  const BacktestResult r = Backtest{Window::rolling(3), 2, 2}.run(y, record);
  // The forecaster ran only twice for three origins, seeing windows ending at origins 2 and 4.
  EXPECT_EQ(r.origins, (std::vector<std::uint64_t>{2, 3, 4}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(seen[1], (std::vector<double>{3, 4, 5}));
  EXPECT_EQ(r.first_window, (std::vector<double>{1, 2, 3}));
  // Horizon-2 targets at origins 2, 3 and 4 are y[4], y[5] and y[6].
  EXPECT_EQ(r.targets_at(2), (std::vector<double>{5, 6, 7}));
  EXPECT_EQ(r.forecasts_at(1), (std::vector<double>{3, 3, 5}));
  // Both 0 and 3 lie outside the collected horizons 1..2.
  for (std::uint64_t h : {std::uint64_t{0}, std::uint64_t{3}}) {
    EXPECT_EQ(message_of([&] { r.forecasts_at(h); }),
              "backtest result: horizon h = " + std::to_string(h) +
                  " was not evaluated; this backtest collected horizons 1..=2");
  }
}

TEST(ForecastDm, GenericLossMatchesTheBuiltInLosses) {
  const std::vector<double> e1{1.0, -0.5, 2.0, 0.3, -1.2, 0.8, -0.1};
  const std::vector<double> e2{0.2, 0.4, -0.1, 1.0, 0.7, -0.9, 0.5};
  const dm::DmResult a = dm::dm_test(e1, e2, 1, dm::Loss::Absolute);
  const dm::DmResult b = dm::dm_test_with_loss(e1, e2, 1, [](double e) { return std::abs(e); });
  // Exact equality: the built-in absolute loss and the equivalent lambda must give bit-identical
  // results.
  EXPECT_EQ(a.dm_stat, b.dm_stat);
  EXPECT_EQ(a.p_value, b.p_value);
  const dm::DmResult c = dm::dm_test(e1, e2, 1, dm::Loss::Squared);
  const dm::DmResult d = dm::dm_test_with_loss(e1, e2, 1, [](double e) { return e * e; });
  EXPECT_EQ(c.hln_stat, d.hln_stat);
  EXPECT_NE(a.dm_stat, c.dm_stat);
  // A loss of fourth powers that overflows is reported as a non-finite differential.
  const std::vector<double> big{1e100, 1.0};
  const std::vector<double> one{1.0, 2.0};
  EXPECT_EQ(message_of([&] { dm::dm_test_with_loss(big, one, 1, [](double e) { return e * e * e * e; }); })
                .substr(0, 85),
            "Diebold-Mariano loss differential: input contains a non-finite value (inf) at index 0");
}

}  // namespace
}  // namespace velkor::forecast
