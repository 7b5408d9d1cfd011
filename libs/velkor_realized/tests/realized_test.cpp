// Library paths no Python function reaches on its own: the single-measure
// RV and BV (Python gets both from the one-pass realized_and_bipower).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "velkor_realized/measures.hpp"

namespace velkor::realized::measures {
namespace {

// Runs f and returns the RealizedError message, or "no error" when nothing is thrown; exceptions
// of other types propagate.
std::string message_of(auto&& f) {
  try {
    f();
  } catch (const RealizedError& e) {
    return e.what();
  }
  return "no error";
}

// EXPECT_EQ demands exact equality, which holds because every path sums in the same index order
// from -0. Here RV = 9.4825.
TEST(RealizedMeasures, SingleMeasuresMatchTheOnePassPair) {
  Vector r(7);
  r << 0.3, -1.2, 0.05, 2.5, -0.7, 0.0, 1.1;
  const Variation v = realized_and_bipower(r);
  EXPECT_EQ(realized_variance(r), v.rv);
  EXPECT_EQ(bipower_variation(r), v.bv);
  double rv = -0.0;
  double b = -0.0;
  for (Index i = 0; i < r.size(); ++i) rv += r[i] * r[i];
  for (Index i = 1; i < r.size(); ++i) b += std::fabs(r[i - 1] * r[i]);
  EXPECT_EQ(v.rv, rv);
  EXPECT_EQ(v.bv, 1.5707963267948966 * b);
}

TEST(RealizedMeasures, SingleMeasureErrors) {
  const Vector empty(0);
  EXPECT_EQ(message_of([&] { realized_variance(empty); }),
            "realized variance: series has 0 intraday observations but needs at least 1; supply a finer grid or "
            "a longer sample");
  Vector one(1);
  one << 2.0;
  EXPECT_EQ(message_of([&] { bipower_variation(one); }),
            "bipower variation: series has 1 intraday observations but needs at least 2; supply a finer grid or "
            "a longer sample");
  Vector bad(4);
  // The inf at index 1 comes before the NaN at index 2, so both measures report index 1 and the
  // value inf.
  bad << 1.0, std::numeric_limits<double>::infinity(), std::nan(""), 2.0;
  EXPECT_EQ(message_of([&] { bipower_variation(bad); }),
            "bipower variation: contains a non-finite value (inf) at index 1; realized measures do not skip "
            "missing values silently \u2014 drop or impute NaN/inf observations first");
  // Only the first 54 characters are compared, which is enough to pin the measure name and the
  // value.
  EXPECT_EQ(message_of([&] { realized_variance(bad); }).substr(0, 54),
            "realized variance: contains a non-finite value (inf) a");
}

TEST(RealizedMeasures, OverflowingSumIsNotANonFiniteInput) {
  Vector r(3);
  // Each square is 1e400, beyond the double range, so the sum is inf while every input is finite.
  // No error is thrown and inf is returned.
  r << 1e200, 1e200, 1.0;
  EXPECT_EQ(realized_variance(r), std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace velkor::realized::measures
