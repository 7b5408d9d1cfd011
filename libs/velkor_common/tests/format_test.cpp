/*
 * Pins the exact text of every number layout and of the {} template: positional output at the
 * extremes of the double range, exponent and fixed layouts, fixed-decimal scientific, and the NaN
 * and infinity words all layouts share.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "velkor_common/format.hpp"

using velkor::fmt::Exp;
using velkor::fmt::Fixed;
using velkor::fmt::format;
using velkor::fmt::num;

TEST(Format, ShortestPositional) {
  EXPECT_EQ(num(1.0), "1");
  EXPECT_EQ(num(0.1), "0.1");
  EXPECT_EQ(num(1e-8), "0.00000001");
  EXPECT_EQ(num(-2.5), "-2.5");
  EXPECT_EQ(num(1e21), "1000000000000000000000");
  // 1e23 is not exactly representable as a double; the shortest digits give 1 and 23 zeros rather
  // than the binary value.
  EXPECT_EQ(num(1e23), "100000000000000000000000");
  EXPECT_EQ(num(123.456), "123.456");
  EXPECT_EQ(num(-2.5e-7), "-0.00000025");
  EXPECT_EQ(num(0.0), "0");
  // The sign of negative zero survives to_chars.
  EXPECT_EQ(num(-0.0), "-0");
  // The largest double has 17 significant digits and exponent 308, so the point falls after 309
  // digits and 292 zeros follow.
  EXPECT_EQ(num(1.7976931348623157e308), "17976931348623157" + std::string(292, '0'));
  // The smallest denormal has digit 5 and exponent -324, so the point sits 323 zeros before it.
  EXPECT_EQ(num(5e-324), "0." + std::string(323, '0') + "5");
  EXPECT_EQ(num(std::nan("")), "NaN");
  EXPECT_EQ(num(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(num(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(Format, ExponentAndFixed) {
  EXPECT_EQ(num(Exp{1e-12}), "1e-12");
  EXPECT_EQ(num(Exp{9.999999999999999e-9}), "9.999999999999999e-9");
  EXPECT_EQ(num(Exp{2500.0}), "2.5e3");
  EXPECT_EQ(num(Exp{1.0}), "1e0");
  EXPECT_EQ(num(Fixed{0.3, 2}), "0.30");
}

TEST(Format, FixedScientific) {
  using velkor::fmt::Sci;
  EXPECT_EQ(num(Sci{-2.5e-7, 3}), "-2.500e-7");
  EXPECT_EQ(num(Sci{-1e-3, 3}), "-1.000e-3");
  EXPECT_EQ(num(Sci{2.0, 3}), "2.000e0");
  // 1.2345678e4 rounds to three decimals as 1.235e4.
  EXPECT_EQ(num(Sci{12345.678, 3}), "1.235e4");
  EXPECT_EQ(num(Sci{-3.14159e-120, 3}), "-3.142e-120");
  EXPECT_EQ(num(Sci{0.0, 3}), "0.000e0");
  EXPECT_EQ(num(Sci{std::nan(""), 3}), "NaN");
  EXPECT_EQ(velkor::fmt::format("v {}", Sci{-1e-3, 3}), "v -1.000e-3");
}

TEST(Format, Template) {
  EXPECT_EQ(format("need {} rows, got {}: {}", std::size_t{3}, -1, 0.5), "need 3 rows, got -1: 0.5");
  // With no arguments the {} is left in place.
  EXPECT_EQ(format("no args {}"), "no args {}");
}
