// Input checks shared by the sup-F test and the Bai-Perron estimator, and the
// design convention: q columns of T values, used as given (no constant added).
#pragma once

#include <cstddef>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::breaks {

using Columns = std::vector<Vector>;

// Largest q for which Hansen's surfaces and the Bai-Perron tables exist.
inline constexpr std::size_t kMaxRegressors = 10;

struct Sizes {
  std::size_t t = 0;  // observations
  std::size_t q = 0;  // switching regressors
  std::size_t h = 0;  // minimal regime length, ceil(trim T)
};

// Checks, first failure thrown as BreaksError: empty y, no columns, a column
// whose length differs from y's, non-finite y then x, trim outside (0, 0.5),
// h <= q.
Sizes validate(const Vector& y, const Columns& columns, double trim);

// The columns as a q x T matrix, observation t in column t, so that one
// observation's regressors are contiguous.
Matrix observation_major(const Columns& columns);

}  // namespace velkor::breaks
