// Cross-sectional disagreement of a (possibly ragged) panel of forecasters.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::survey {

struct Disagreement {
  std::vector<double> std;  // per period, divisor m - ddof
  std::vector<double> p25;
  std::vector<double> p50;
  std::vector<double> p75;
  std::vector<double> iqr;  // p75 - p25
  std::vector<std::uint64_t> counts;  // forecasters per period
  std::uint64_t ddof = 1;
};

// Per-period measures of panel[t] (the forecasts made for period t).
// Throws SurveyError at the first bad period.
Disagreement disagreement(const std::vector<Vector>& panel, std::uint64_t ddof);

// The p-th percentile (p in percent) by linear interpolation between order
// statistics, NumPy's default; values must be non-empty.
double percentile_linear(std::vector<double> values, double p);

}  // namespace velkor::survey
