// Paths no Python call reaches: interval bounds for a vanishing scale, and
// the argument checks of the Hansen p-value.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "velkor_breaks/bai.hpp"
#include "velkor_breaks/error.hpp"
#include "velkor_breaks/supf.hpp"

namespace velkor::breaks {
namespace {

// Builds two regime fits whose single coefficients are a and b, for a design with only a column of
// ones.
std::vector<RegimeFit> two_means(double a, double b) {
  RegimeFit r0, r1;
  r0.params = Vector::Constant(1, a);
  r1.params = Vector::Constant(1, b);
  return {r0, r1};
}

// Every delta, down to those whose scale underflows, must give a positive scale and bounds
// spanning the whole sample 0..99.
TEST(BreakCis, TinyScaleClipsToTheSampleInsteadOfOverflowing) {
  const Columns ones{Vector::Ones(100)};
  // delta = 1e-160: scale = 1e-320 (subnormal), c / scale = +inf.
  for (double delta : {1e-160, 1e-150, 1e-10, 1e-3}) {
    const auto ci = break_cis(1.0, ones, {50}, two_means(0.0, delta), 100, 1);
    ASSERT_EQ(ci.size(), 1u);
    EXPECT_GT(ci[0].scale, 0.0);
    EXPECT_EQ(ci[0].lower_90, 0u);
    EXPECT_EQ(ci[0].upper_90, 99u);
    EXPECT_EQ(ci[0].lower_95, 0u);
    EXPECT_EQ(ci[0].upper_95, 99u);
  }
}

TEST(BreakCis, LargeScaleGivesTheDateItself) {
  const Columns ones{Vector::Ones(100)};
  // scale = 1e6 * 98: ceil(c / scale) = 1, bounds d -+ 2.
  const auto ci = break_cis(1.0, ones, {50}, two_means(0.0, 1e3), 100, 1);
  EXPECT_EQ(ci[0].lower_95, 48u);
  EXPECT_EQ(ci[0].upper_95, 52u);
}

// Equal coefficients on both sides of the break make break_cis throw a BreaksError.
TEST(BreakCis, IdenticalRegimesAreAnExactFit) {
  const Columns ones{Vector::Ones(100)};
  EXPECT_THROW(break_cis(1.0, ones, {50}, two_means(2.0, 2.0), 100, 1), BreaksError);
}

TEST(HansenPvalue, RejectsBadArguments) {
  // Returns the thrown message, or "no error" when the call succeeds, so each case can compare the
  // full text.
  const auto message = [](std::uint64_t q, double f, double tau) {
    try {
      hansen_supf_pvalue(q, f, tau);
    } catch (const BreaksError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  const std::string stat = "invalid argument: the sup-F statistic must be finite and non-negative";
  const std::string tau = "invalid argument: tau (the effective trimming h/T) must be in (0, 0.5]";
  // q = 0 reaches too_many_regressors, whose message starts with the q value, so only that prefix
  // is compared.
  EXPECT_EQ(message(0, 1.0, 0.15).substr(0, 6), "q = 0 ");
  EXPECT_EQ(message(1, -1.0, 0.15), stat);
  EXPECT_EQ(message(1, std::numeric_limits<double>::quiet_NaN(), 0.15), stat);
  EXPECT_EQ(message(1, std::numeric_limits<double>::infinity(), 0.15), stat);
  EXPECT_EQ(message(1, 1.0, 0.0), tau);
  // Both bounds of tau are checked: 0 is excluded, and a value just above 0.5 fails.
  EXPECT_EQ(message(1, 1.0, 0.5000001), tau);
  // -0.0 compares equal to 0.0, so it passes the non-negative check.
  EXPECT_EQ(message(1, -0.0, 0.15), "no error");
}

}  // namespace
}  // namespace velkor::breaks
