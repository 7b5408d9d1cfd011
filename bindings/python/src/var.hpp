// The reduced-form VAR fit shared by every VAR-based binding (var.cpp and the
// cointegration, connectedness, band and structural families).
#pragma once

#include <cstdint>
#include <string_view>

#include "velkor_common/types.hpp"
#include "velkor_var/results.hpp"

namespace velkor::py {

// Fits a VAR(lags) to data (T x k, oldest row first) with an intercept for
// trend "c" and none for "n"; any other trend is ValueError
// `unknown trend "x"; expected "c" or "n"`. Library errors propagate as VarError.
var::VarResults var_results(const Matrix& data, std::uint64_t lags, std::string_view trend);

// The (1 + k p) x k coefficient matrix of a fit with the intercept row first
// (zeros for a fit without one), then the lag blocks: the layout the
// structural moving-average routines read, whatever the trend.
Matrix coefs_with_intercept(const var::VarResults& r);

}  // namespace velkor::py
