// Hodrick-Prescott filter, two-sided and real-time (one-sided).
#pragma once

#include "velkor_common/types.hpp"
#include "velkor_filters/decomposition.hpp"

namespace velkor::filters {

// Solves (I + lambda K'K) tau = y (K the (n-2) x n second-difference matrix) by
// a banded LDL' factorisation in O(n) time and memory. y must be non-empty and
// finite and lambda finite and >= 0 (the callers check). Throws
// FiltersError::invalid_parameter("lambda", ...) when a pivot is not positive
// and finite (lambda so large that the entries overflow).
Vector solve_hp_trend(const Vector& y, double lambda);

// Two-sided HP filter: trend = solve_hp_trend(y, lambda), cycle = y - trend.
// Hodrick and Prescott (1997). Throws FiltersError.
Decomposition hp_filter(const Vector& y, double lambda);

// Real-time HP filter: trend_t is the last value of the two-sided trend of
// y_0 .. y_t; n solves of sizes 1 .. n, O(n^2) time, O(n) memory. Throws FiltersError.
Decomposition hp_filter_one_sided(const Vector& y, double lambda);

}  // namespace velkor::filters
