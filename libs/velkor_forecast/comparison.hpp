// The per-horizon accuracy table of a backtest.
#pragma once

#include <optional>
#include <string>

namespace velkor::forecast {

struct AccuracyRow {
  std::string name;  // "h=1", "h=2", ...
  double me = 0.0;
  double mse = 0.0;
  double rmse = 0.0;
  double mae = 0.0;
  double mdae = 0.0;
  std::optional<double> mape;   // absent when a target is zero
  std::optional<double> smape;  // absent when |a| + |f| is zero somewhere
  std::optional<double> mase;
  std::optional<double> rmsse;
};

}  // namespace velkor::forecast
