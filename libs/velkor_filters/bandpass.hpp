// Band-pass filters keeping fluctuations with periods between low and high
// observations: Baxter-King and Christiano-Fitzgerald.
#pragma once

#include <cstdint>

#include "velkor_common/types.hpp"
#include "velkor_filters/decomposition.hpp"

namespace velkor::filters {

// Baxter-King: symmetric moving average of 2k + 1 ideal band-pass weights,
// adjusted to sum to zero; cycle only, n - 2k values from observation k on.
// O((n - 2k) k). Baxter and King (1999). Throws FiltersError.
Decomposition bk_filter(const Vector& y, std::uint64_t k, double low, double high);

// Christiano-Fitzgerald asymmetric full-sample filter under a random walk;
// with drift the line s t (s = (y_{n-1} - y_0) / (n - 1)) is removed first and
// belongs to neither component. O(n^2). Christiano and Fitzgerald (2003). Throws FiltersError.
Decomposition cf_filter(const Vector& y, bool drift, double low, double high);

}  // namespace velkor::filters
