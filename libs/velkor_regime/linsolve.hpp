// The small dense solver of the regime library: stationary distributions and
// the M-step normal equations (at most 4096 unknowns, usually a handful).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "velkor_regime/error.hpp"

namespace velkor::regime::linsolve {

// Solves A x = b, A n x n flattened row by row, by Gaussian elimination with
// partial pivoting: the pivot is the first row of largest |A[r][c]| (row c
// unless a later row is strictly larger). Throws RegimeError::singular(name)
// when a pivot magnitude is below 1e-300. n = 0 gives an empty vector.
std::vector<double> solve(std::vector<double> a, std::vector<double> b, std::size_t n, std::string_view name);

}  // namespace velkor::regime::linsolve
