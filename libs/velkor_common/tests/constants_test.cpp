#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "velkor_common/constants.hpp"

namespace {

TEST(GaussianConstants, WithinOneUlpOfTheirValues) {
  // The literals in use: kLn2Pi is std::log of the double 2 pi, one ulp below
  // the double nearest ln 2 pi; 0.5 * kLn2Pi is one ulp below kHalfLn2Pi.
  const long double ln_2pi = std::log(2.0L * std::numbers::pi_v<long double>);
  const struct {
    double got;
    long double want;
  } cases[] = {{velkor::kLn2Pi, ln_2pi}, {velkor::kHalfLn2Pi, 0.5L * ln_2pi}, {velkor::kOnePlusLn2Pi, 1.0L + ln_2pi}};
  for (const auto& c : cases) {
    const double ulp = std::nextafter(c.got, 4.0) - c.got;
    EXPECT_LE(std::fabs(static_cast<long double>(c.got) - c.want), static_cast<long double>(ulp)) << c.got;
  }
  EXPECT_EQ(velkor::kLn2Pi, std::log(2.0 * std::numbers::pi));
  EXPECT_EQ(velkor::kOnePlusLn2Pi, 1.0 + velkor::kLn2Pi);
  EXPECT_EQ(std::nextafter(0.5 * velkor::kLn2Pi, 1.0), velkor::kHalfLn2Pi);
}

}  // namespace
