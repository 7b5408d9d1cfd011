// Test data shared by the C++ tests of several libraries.
#pragma once

#include <random>

#include "velkor_common/types.hpp"

namespace velkor::test_support {

// A persistent random sample: each column y_t = 0.5 y_{t-1} + u_t with u_t
// uniform on (-0.5, 0.5) from raw mt19937_64 bits (deterministic across
// standard libraries).
inline Matrix sample(Index t, Index k, unsigned seed = 1) {
  std::mt19937_64 gen(seed);
  Matrix y(t, k);
  for (Index i = 0; i < t; ++i)
    for (Index j = 0; j < k; ++j) {
      const double u = static_cast<double>(gen() >> 11) * 0x1.0p-53 - 0.5;
      y(i, j) = (i > 0 ? 0.5 * y(i - 1, j) : 0.0) + u;
    }
  return y;
}

}  // namespace velkor::test_support
