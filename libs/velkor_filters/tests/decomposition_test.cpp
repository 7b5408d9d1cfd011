// The record fields Python does not see: dropped_at_end and input_length.
#include <gtest/gtest.h>

#include <cmath>

#include "velkor_filters/bandpass.hpp"
#include "velkor_filters/hamilton.hpp"
#include "velkor_filters/hp.hpp"

namespace velkor::filters {
namespace {

// A sine with period 2*pi/0.3, about 21 observations, which lies inside the 6..32 band, plus a
// slowly growing quadratic.
Vector series(Index n) {
  Vector y(n);
  for (Index t = 0; t < n; ++t) y[t] = std::sin(0.3 * static_cast<double>(t)) + 0.01 * static_cast<double>(t * t);
  return y;
}

// With n = 40, bk_filter with k = 5 drops 5 observations at each end and leaves 30;
// hamilton_filter with h = 3 and p = 2 starts at h + p - 1 = 4 and leaves 36.
TEST(Decomposition, AlignmentFieldsOfEachFilter) {
  const Vector y = series(40);
  struct Case {
    Decomposition d;
    std::uint64_t first, dropped;
    bool trend;
  };
  const Case cases[] = {
      {hp_filter(y, 1600.0), 0, 0, true},
      {hp_filter_one_sided(y, 1600.0), 0, 0, true},
      {bk_filter(y, 5, 6.0, 32.0), 5, 5, false},
      {cf_filter(y, true, 6.0, 32.0), 0, 0, true},
      {hamilton_filter(y, 3, 2).decomposition, 4, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.d.first_index, c.first);
    EXPECT_EQ(c.d.dropped_at_end, c.dropped);
    EXPECT_EQ(c.d.input_length, 40u);
    EXPECT_EQ(static_cast<std::uint64_t>(c.d.cycle.size()), 40u - c.first - c.dropped);
    EXPECT_EQ(c.d.trend.has_value(), c.trend);
    // A trend, when present, must cover exactly the same observations as the cycle.
    if (c.d.trend) EXPECT_EQ(c.d.trend->size(), c.d.cycle.size());
  }
}

// For n < 3, K has no rows, so A is the identity and the trend equals y exactly for any lambda,
// which is why exact equality is expected.
TEST(SolveHpTrend, SmallSystemsAreTheIdentity) {
  const Vector y = series(2);
  EXPECT_EQ(solve_hp_trend(y, 1e6), y);
  EXPECT_EQ(solve_hp_trend(series(1), 5.0), series(1));
}

}  // namespace
}  // namespace velkor::filters
