#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "velkor_common/finite.hpp"

namespace {

using Limits = std::numeric_limits<double>;

TEST(AllFinite, EveryFiniteKindPasses) {
  const std::vector<double> x{0.0, -0.0, 1.0, -1.0, Limits::max(), -Limits::max(), Limits::min(),
                              Limits::denorm_min(), -Limits::denorm_min(), 1e308, -1e-308};
  EXPECT_TRUE(velkor::all_finite(x.data(), x.size()));
  EXPECT_TRUE(velkor::all_finite(x.data(), 0));
}

TEST(AllFinite, OneNonFiniteValueAnywhereFails) {
  const double bad[] = {Limits::quiet_NaN(), -Limits::quiet_NaN(), Limits::signaling_NaN(), Limits::infinity(),
                        -Limits::infinity()};
  // Lengths around the vector widths, the bad value at each position.
  for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 16u, 17u, 33u}) {
    for (std::size_t at = 0; at < n; ++at) {
      for (double b : bad) {
        std::vector<double> x(n, Limits::max());
        x[at] = b;
        EXPECT_FALSE(velkor::all_finite(x.data(), n)) << "n = " << n << ", at " << at << ", value " << b;
        // Only the first `at` values are read when the length stops before it.
        EXPECT_TRUE(velkor::all_finite(x.data(), at)) << "n = " << at;
      }
    }
  }
}

}  // namespace
