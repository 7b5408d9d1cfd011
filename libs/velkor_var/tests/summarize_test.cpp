// The band summary selects order statistics instead of sorting: it must give
// exactly what a stable sort by the IEEE total order gives, ties, signed
// zeros, infinities and NaN included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "velkor_var/irf_bootstrap.hpp"

namespace velkor::var {
namespace {

// ia >> 63 is all ones for a negative value and 0 otherwise. Shifted right once as unsigned, it
// flips only the magnitude bits of negatives, so a signed integer comparison follows the total
// order. -0.0 becomes -1 and +0.0 stays 0. This reference shares no code with the keys under test.
bool total_less(double a, double b) {
  std::int64_t ia, ib;
  std::memcpy(&ia, &a, sizeof a);
  std::memcpy(&ib, &b, sizeof b);
  ia ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(ia >> 63) >> 1);
  ib ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(ib >> 63) >> 1);
  return ia < ib;
}

// Reference answer: a full stable sort, then the same type-7 formula with the upper index clamped
// to the last element.
double sorted_quantile(std::vector<double> v, double x) {
  std::stable_sort(v.begin(), v.end(), total_less);
  const double g = std::floor(x);
  const auto gi = static_cast<std::size_t>(g);
  const auto gj = std::min(gi + 1, v.size() - 1);
  return v[gi] + (x - g) * (v[gj] - v[gi]);
}

// Comparing bits catches a NaN sign and -0 versus +0, which operator== cannot tell apart.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Summarize, SelectionEqualsSortedQuantiles) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The duplicate 1.0 adds ties, and -nan has its sign bit set so it orders below -inf.
  const std::vector<double> special = {0.0, -0.0, inf, -inf, nan, -nan, 1.0, 1.0};
  std::mt19937_64 gen(3);
  for (std::size_t b : {2u, 3u, 10u, 101u, 1000u}) {
    for (double alpha : {0.05, 0.1, 0.32, 0.5, 0.9}) {
      const Index k = 2;
      const std::uint64_t horizon = 1;
      // There are (horizon + 1) k^2 = 8 cells per replicate, laid out as summarize expects.
      std::vector<std::vector<double>> draws(b, std::vector<double>(2 * k * k));
      for (std::size_t r = 0; r < b; ++r)
        for (std::size_t c = 0; c < draws[r].size(); ++c) {
          // Special values enter only cell 0, about one draw in four.
          const auto pick = gen() % 4;
          // Cell 0 mixes in special values; others are ordinary with ties.
          draws[r][c] = (c == 0 && pick == 0) ? special[gen() % special.size()]
                                              : static_cast<double>(static_cast<int>(gen() % 7) - 3);
        }
      std::vector<Matrix> se, lower, upper;
      summarize(draws, horizon, k, alpha, se, lower, upper);
      for (std::size_t h = 0; h <= horizon; ++h)
        for (Index c = 0; c < k * k; ++c) {
          std::vector<double> v(b);
          // h k^2 + c is the flattened position that flatten() produces. se is not checked here.
          for (std::size_t r = 0; r < b; ++r) v[r] = draws[r][h * k * k + c];
          const double xl = static_cast<double>(b - 1) * (alpha * 0.5);
          const double xu = static_cast<double>(b - 1) * (1.0 - alpha * 0.5);
          EXPECT_TRUE(same_bits(lower[h].data()[c], sorted_quantile(v, xl))) << b << " " << alpha << " " << c;
          EXPECT_TRUE(same_bits(upper[h].data()[c], sorted_quantile(v, xu))) << b << " " << alpha << " " << c;
        }
    }
  }
}

}  // namespace
}  // namespace velkor::var
