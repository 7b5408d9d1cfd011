// The trend/cycle record shared by the business-cycle filters.
#pragma once

#include <cstdint>
#include <optional>

#include "velkor_common/types.hpp"

namespace velkor::filters {

// cycle[i] (and trend[i]) belong to input observation first_index + i.
struct Decomposition {
  Vector cycle;
  std::optional<Vector> trend;     // absent for Baxter-King
  std::uint64_t first_index = 0;   // observations dropped at the start
  std::uint64_t dropped_at_end = 0;
  std::uint64_t input_length = 0;  // n
};

// Throws FiltersError::non_finite at the first NaN or infinity of y.
void check_finite(const Vector& y);

}  // namespace velkor::filters
