/*
 * Scans a series for NaN or infinity and throws with the index of the first one found.
 */
#include "velkor_filters/decomposition.hpp"

#include <cmath>

#include "velkor_filters/error.hpp"

namespace velkor::filters {

void check_finite(const Vector& y) {
  for (Index i = 0; i < y.size(); ++i)
    if (!std::isfinite(y[i])) throw FiltersError::non_finite(static_cast<std::uint64_t>(i));
}

}  // namespace velkor::filters
