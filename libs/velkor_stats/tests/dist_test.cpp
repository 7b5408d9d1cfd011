/*
 * Checks the distribution front ends at their edges and against closed forms: StdNormal's tails,
 * symmetry and continuity, StudentT as the Cauchy case, chi2_sf and chi2_quantile through the
 * exponential case, and f_sf through its edges, a closed form and the reciprocal identity. Each
 * error case runs through expect_error, which demands both the StatsError kind and its exact
 * message. So the messages also pin down which argument is checked first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velkor_stats/dist.hpp"
#include "velkor_stats/error.hpp"
#include "velkor_stats/f_dist.hpp"
#include "velkor_stats/tests/expect.hpp"

using namespace velkor::stats;
using namespace velkor::stats::test_util;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(StdNormal, EdgesSymmetryAndTails) {
  const StdNormal n;
  EXPECT_EQ(n.cdf(0.0), 0.5);
  EXPECT_EQ(n.sf(0.0), 0.5);
  EXPECT_TRUE(std::isnan(n.cdf(kNaN)));
  EXPECT_TRUE(std::isnan(n.sf(kNaN)));
  EXPECT_EQ(n.sf(kInf), 0.0);
  EXPECT_EQ(n.sf(-kInf), 1.0);
  EXPECT_EQ(n.cdf(-kInf), 0.0);
  EXPECT_EQ(n.cdf(kInf), 1.0);
  // sf(38) must underflow to exactly 0, while sf(37) stays a normal double between 5e-300 and
  // 6e-300; together they pin where the tail gives out.
  EXPECT_EQ(n.sf(38.0), 0.0);
  EXPECT_EQ(n.cdf(-38.0), 0.0);
  EXPECT_GT(n.sf(37.0), 5e-300);
  EXPECT_LT(n.sf(37.0), 6e-300);
  for (double x : {-40.0, -5.3, -0.6629126073623883, -0.1, 0.2, 0.7, 3.0, 9.5}) {
    // This is exact equality, not a tolerance: sf(-x) and cdf(x) must agree bit for bit, e.g. for
    // x = -5.3, sf(5.3) equals cdf(-5.3).
    EXPECT_EQ(n.sf(-x), n.cdf(x)) << x;
    EXPECT_NEAR(n.cdf(x) + n.sf(x), 1.0, 2e-16) << x;
  }
}

TEST(StdNormal, ContinuousAcrossApproximationSwitch) {
  const StdNormal n;
  // Puts x / sqrt(2) at 0.46875, the lower bound of erfc_abs, so the two neighbours below and
  // above straddle that switch.
  const double x0 = 0.46875 * std::sqrt(2.0);
  for (double x : {x0, -x0}) {
    // nextafter towards 2 * x steps away from zero for either sign, so above always has the larger
    // magnitude.
    const double below = std::nextafter(x, 0.0), above = std::nextafter(x, 2 * x);
    EXPECT_LT(rel_err(n.sf(below), n.sf(above)), 1e-15) << x;
    EXPECT_LT(rel_err(n.cdf(below), n.cdf(above)), 1e-15) << x;
  }
}

TEST(StudentT, CauchyAndEdges) {
  const StudentT c(1.0);
  EXPECT_LT(rel_err(c.sf(1.0), 0.25), 1e-15);
  EXPECT_LT(rel_err(c.sf(-1.0), 0.75), 1e-15);
  EXPECT_EQ(c.sf(0.0), 0.5);
  // -0.0 compares equal to 0.0, so it takes the t == 0 branch.
  EXPECT_EQ(c.sf(-0.0), 0.5);
  EXPECT_EQ(c.sf(kInf), 0.0);
  EXPECT_EQ(c.sf(-kInf), 1.0);
  // A NaN t fails beta_inc's range check on x; sf catches the StatsError and returns NaN.
  EXPECT_TRUE(std::isnan(c.sf(kNaN)));
  // Cauchy: sf(t) = 1/2 - atan(t)/pi.
  for (double t : {0.3, 2.0, 40.0}) EXPECT_LT(rel_err(c.sf(t), 0.5 - std::atan(t) / M_PI), 1e-13) << t;
  EXPECT_EQ(StudentT(2.5).df(), 2.5);
}

TEST(Chi2, ClosedFormsAndEdges) {
  // df = 2 is the exponential distribution with mean 2.
  for (double x : {0.01, 1.0, 3.9, 4.0, 4.1, 30.0, 700.0}) {
    EXPECT_LT(rel_err(chi2_sf(x, 2.0), std::exp(-x / 2)), 1e-13) << x;
  }
  for (double df : {0.5, 3.0, 1e3}) {
    EXPECT_EQ(chi2_sf(0.0, df), 1.0);
    EXPECT_EQ(chi2_sf(-1.0, df), 1.0);
    EXPECT_EQ(chi2_sf(-kInf, df), 1.0);
    EXPECT_EQ(chi2_sf(kInf, df), 0.0);
  }
  EXPECT_GT(chi2_sf(1.0, 3.7), 0.0);
  // With mean 2, P(X > q) = exp(-q/2) = 1/2 gives the median q = 2 ln 2.
  EXPECT_LT(rel_err(chi2_quantile(0.5, 2.0), 2 * std::log(2.0)), 1e-13);
}

TEST(DistErrors, Messages) {
  using K = StatsError::Kind;
  const std::string df_req = "0 < df < inf";
  const ErrorCase cases[] = {
      {[] { (void)StudentT{0.0}; }, K::InvalidParameter, "invalid parameter `df` = 0: requires " + df_req},
      {[] { (void)StudentT{-1.0}; }, K::InvalidParameter, "invalid parameter `df` = -1: requires " + df_req},
      {[] { (void)StudentT{kNaN}; }, K::InvalidParameter, "invalid parameter `df` = NaN: requires " + df_req},
      {[] { (void)StudentT{kInf}; }, K::InvalidParameter, "invalid parameter `df` = inf: requires " + df_req},
      {[] { chi2_sf(kNaN, 3.0); }, K::OutOfDomain, "argument `x` = NaN outside domain: requires not NaN"},
      {[] { chi2_sf(kNaN, -1.0); }, K::InvalidParameter, "invalid parameter `df` = -1: requires " + df_req},
      {[] { chi2_sf(1.0, 5e-324); }, K::OutOfDomain, "argument `a` = 0 outside domain: requires 0 < a < inf"},
      {[] { chi2_quantile(0.0, 2.0); }, K::OutOfDomain, "argument `u` = 0 outside domain: requires 0 < u < 1"},
      {[] { chi2_quantile(1.0, 2.0); }, K::OutOfDomain, "argument `u` = 1 outside domain: requires 0 < u < 1"},
      {[] { chi2_quantile(kNaN, 2.0); }, K::OutOfDomain, "argument `u` = NaN outside domain: requires 0 < u < 1"},
      {[] { chi2_quantile(kNaN, 0.0); }, K::InvalidParameter, "invalid parameter `df` = 0: requires " + df_req},
      {[] { chi2_sf(2e6, 2e6); }, K::NoConvergence,
       "incomplete gamma series failed to converge within 2000 iterations"},
      {[] { chi2_sf(2e8 + 2, 2e8); }, K::NoConvergence,
       "incomplete gamma continued fraction failed to converge within 2000 iterations"},
  };
  for (const auto& c : cases) expect_error(c.f, c.kind, c.text);
}

TEST(FSf, EdgesNeedNoIncompleteBeta) {
  // At x <= 0 and x = +inf the result is fixed, whatever the degrees of freedom.
  for (double d : {3.0, 0.0, -1.0, kInf, kNaN}) {
    // The mixes include zero, negative, infinite and NaN degrees, and none of them raises here.
    EXPECT_EQ(f_sf(0.0, d, 10.0), 1.0) << d;
    EXPECT_EQ(f_sf(-1.0, 3.0, d), 1.0) << d;
    EXPECT_EQ(f_sf(-kInf, d, d), 1.0) << d;
    EXPECT_EQ(f_sf(kInf, d, 10.0), 0.0) << d;
  }
}

TEST(FSf, ClosedFormWithTwoNumeratorDegrees) {
  // F(2, d2) has P(F > x) = (1 + 2x/d2)^(-d2/2); the power magnifies the
  // rounding of its base d2/2 times, hence the looser bound for large d2.
  for (double x : {1e-6, 0.05, 0.7, 1.0, 3.5, 40.0})
    for (double d2 : {1.0, 2.5, 7.0, 120.0, 5000.0})
      EXPECT_NEAR(f_sf(x, 2.0, d2), std::pow(1.0 + 2.0 * x / d2, -d2 / 2.0), 1e-13 + 1e-15 * d2) << x << " " << d2;
}

TEST(FSf, ReciprocalSwapsTheDegrees) {
  // F ~ F(d1, d2) iff 1/F ~ F(d2, d1), so P(F(d1, d2) > x) = 1 - P(F(d2, d1) > 1/x).
  for (double x : {0.2, 0.9, 1.0, 2.7, 11.0})
    for (double d1 : {1.0, 3.0, 17.5})
      for (double d2 : {2.0, 9.0, 250.0})
        EXPECT_NEAR(f_sf(x, d1, d2), 1.0 - f_sf(1.0 / x, d2, d1), 1e-13) << x << " " << d1 << " " << d2;
}

TEST(FSf, Errors) {
  const ErrorCase cases[] = {
      {[] { f_sf(kNaN, 2.0, 5.0); }, StatsError::Kind::OutOfDomain, "argument `x` = NaN outside domain: requires not NaN"},
      {[] { f_sf(kNaN, 0.0, kNaN); }, StatsError::Kind::OutOfDomain, "argument `x` = NaN outside domain: requires not NaN"},
      {[] { f_sf(1.0, 2.0, 0.0); }, StatsError::Kind::OutOfDomain, "argument `a` = 0 outside domain: requires 0 < a < inf"},
      {[] { f_sf(1.0, 2.0, kInf); }, StatsError::Kind::OutOfDomain, "argument `a` = inf outside domain: requires 0 < a < inf"},
      {[] { f_sf(1.0, -4.0, 5.0); }, StatsError::Kind::OutOfDomain, "argument `b` = -2 outside domain: requires 0 < b < inf"},
      {[] { f_sf(1.0, kNaN, 5.0); }, StatsError::Kind::OutOfDomain, "argument `b` = NaN outside domain: requires 0 < b < inf"},
  };
  for (const ErrorCase& c : cases) expect_error(c.f, c.kind, c.text);
}
