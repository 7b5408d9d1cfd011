/*
 * Checks sat_add and sat_mul against exact results below the largest uint64 and against saturation
 * at and past it, running each case in both argument orders.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "velkor_common/saturate.hpp"

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// kHalf + kHalf is 2^64 - 2, one below kMax, while (kHalf + 1) * 2 is 2^64 and overflows by one.
constexpr std::uint64_t kHalf = kMax / 2;  // 2^63 - 1

struct Case {
  std::uint64_t a, b, want;
};

// Evaluated by the compiler, so both functions are usable in constant expressions.
static_assert(velkor::sat_add(kMax, 1) == kMax && velkor::sat_mul(kMax, 2) == kMax, "usable in constant expressions");

TEST(Saturate, AddIsExactUpToTheMaximumThenSticks) {
  const Case cases[] = {
      {0, 0, 0},           {3, 4, 7},         {kMax - 1, 1, kMax}, {1, kMax - 1, kMax}, {kMax, 0, kMax},
      {0, kMax, kMax},     {kMax, 1, kMax},   {1, kMax, kMax},     {kHalf + 1, kHalf + 1, kMax},
      {kHalf, kHalf, kMax - 1},               {kMax, kMax, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velkor::sat_add(c.a, c.b), c.want) << c.a << " + " << c.b;
    EXPECT_EQ(velkor::sat_add(c.b, c.a), c.want) << c.b << " + " << c.a;
  }
}

TEST(Saturate, MulIsExactUpToTheMaximumThenSticks) {
  // 2^32 * 2^31 = 2^63 fits, while 2^32 * 2^32 = 2^64 saturates. 3 * (kMax / 3) is exactly kMax
  // because 2^64 - 1 is divisible by 3.
  const Case cases[] = {
      {0, 0, 0},           {0, kMax, 0},        {1, kMax, kMax},          {6, 7, 42},
      {2, kHalf, kMax - 1}, {2, kHalf + 1, kMax}, {1ULL << 32, 1ULL << 31, 1ULL << 63},
      {1ULL << 32, 1ULL << 32, kMax},           {kMax, kMax, kMax},       {3, kMax / 3, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velkor::sat_mul(c.a, c.b), c.want) << c.a << " * " << c.b;
    // Swapping the arguments checks that the result is symmetric.
    EXPECT_EQ(velkor::sat_mul(c.b, c.a), c.want) << c.b << " * " << c.a;
  }
}

}  // namespace
