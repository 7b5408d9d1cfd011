/*
 * Exercises the special functions directly: exact values, poles and closed forms of ln_gamma, the
 * exponential case a = 1 of gamma_p, gamma_q_cf and inv_gamma_p, reflection in beta_inc, the
 * underflow point of erfc_abs and the far tail of inv_norm_cdf. The last test fixes every error's
 * kind and text through expect_error. That includes the iteration caps of the series and continued
 * fractions, whether called directly or reached through large shapes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velkor_stats/error.hpp"
#include "velkor_stats/special.hpp"
#include "velkor_stats/tests/expect.hpp"

using namespace velkor::stats;
using namespace velkor::stats::test_util;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(LnGamma, ExactValuesPolesAndNaN) {
  EXPECT_EQ(ln_gamma(1.0), 0.0);
  EXPECT_EQ(ln_gamma(2.0), 0.0);
  // -1e20 is a negative integer in double, since doubles above 2^53 have no fractional part, so it
  // is a pole too.
  for (double x : {0.0, -0.0, -3.0, -1e20, -kInf, kInf}) EXPECT_EQ(ln_gamma(x), kInf) << x;
  EXPECT_TRUE(std::isnan(ln_gamma(kNaN)));
}

TEST(LnGamma, ClosedForms) {
  const double ln_sqrt_pi = 0.5 * std::log(M_PI);
  // Gamma(1/2) = sqrt(pi) on the Lanczos side, Gamma(-1/2) = -2 sqrt(pi) by reflection.
  EXPECT_LT(rel_err(ln_gamma(0.5), ln_sqrt_pi), 1e-14);
  EXPECT_LT(rel_err(ln_gamma(-0.5), std::log(2.0) + ln_sqrt_pi), 1e-14);
  // Gamma(11) = 10! = 3628800.
  EXPECT_LT(rel_err(ln_gamma(11.0), std::log(3628800.0)), 1e-14);
}

TEST(GammaP, EdgesAndExponentialCase) {
  EXPECT_EQ(gamma_p(2.5, 0.0), 0.0);
  EXPECT_EQ(gamma_p(2.5, kInf), 1.0);
  // P(1, x) = 1 - exp(-x), on both the series and the continued-fraction side.
  for (double x : {0.3, 1.9, 2.1, 7.0}) EXPECT_LT(rel_err(gamma_p(1.0, x), -std::expm1(-x)), 1e-14) << x;
  // Q(1, x) = exp(-x), taken at x = 30 straight from the continued fraction.
  EXPECT_LT(rel_err(gamma_q_cf(1.0, 30.0), std::exp(-30.0)), 1e-13);
}

TEST(InvGammaP, EdgesAndExponentialQuantile) {
  for (double a : {1e-3, 0.5, 1.0, 3.7, 1e4}) {
    // p = 0 and p = 1 return the ends 0 and +inf for every shape tried, from tiny to huge.
    EXPECT_EQ(inv_gamma_p(a, 0.0), 0.0) << a;
    EXPECT_EQ(inv_gamma_p(a, 1.0), kInf) << a;
  }
  // P(1, x) = 1 - exp(-x), so the median is ln 2.
  EXPECT_LT(rel_err(inv_gamma_p(1.0, 0.5), std::log(2.0)), 1e-13);
  for (double p : {1e-10, 0.01, 0.3, 0.9, 0.999}) {
    // -log1p(-p) keeps the reference accurate at p = 1e-10, where forming 1 - p would lose digits.
    EXPECT_LT(rel_err(inv_gamma_p(1.0, p), -std::log1p(-p)), 1e-12) << p;
  }
}

TEST(BetaInc, EdgesAndReflection) {
  // The ends x = 0 and x = 1 come back as exactly 0 and 1.
  EXPECT_EQ(beta_inc(2.0, 3.0, 0.0), 0.0);
  EXPECT_EQ(beta_inc(2.0, 3.0, 1.0), 1.0);
  // I_x(a, 1) = x^a and I_x(1, b) = 1 - (1 - x)^b.
  EXPECT_LT(rel_err(beta_inc(3.5, 1.0, 0.4), std::pow(0.4, 3.5)), 1e-14);
  EXPECT_LT(rel_err(beta_inc(1.0, 2.5, 0.4), 1.0 - std::pow(0.6, 2.5)), 1e-14);
  // I_x(a, b) = 1 - I_{1-x}(b, a) on both sides of the switch x = (a+1)/(a+b+2),
  // to the few-ulp error of the ln-gamma prefactor.
  const double a = 2.0, b = 5.0, sw = (a + 1) / (a + b + 2);
  // Here sw = 3 / 9 = 1/3, and the neighbours 1e-9 away fall on opposite sides of it.
  for (double x : {0.1, sw - 1e-9, sw, sw + 1e-9, 0.8}) {
    EXPECT_NEAR(beta_inc(a, b, x), 1.0 - beta_inc(b, a, 1.0 - x), 1e-14) << x;
  }
}

TEST(ErfcAbs, Underflow) {
  // 26.543 is the documented cut-off to exactly 0, and 26.54 just below it must still be positive.
  EXPECT_EQ(erfc_abs(26.543), 0.0);
  EXPECT_EQ(erfc_abs(1e300), 0.0);
  EXPECT_EQ(erfc_abs(kInf), 0.0);
  EXPECT_GT(erfc_abs(26.54), 0.0);
}

TEST(InvNormCdf, CentreAndFarTail) {
  EXPECT_EQ(inv_norm_cdf(0.5), 0.0);
  EXPECT_TRUE(std::isfinite(inv_norm_cdf(1e-300)));
  // Phi(-37) is near 5.5e-300, so the quantile of 1e-300 must lie beyond -37.
  EXPECT_LT(inv_norm_cdf(1e-300), -37.0);
}

TEST(StatsErrors, DomainAndConvergenceMessages) {
  using K = StatsError::Kind;
  const std::string a_req = "0 < a < inf";
  // NaN arguments to the raw series and fractions surface as NoConvergence rather than as a domain
  // error, because those routines leave the checks to their callers. inv_gamma_p accepts p = 0 and
  // 1, unlike inv_norm_cdf.
  const ErrorCase cases[] = {
      {[] { inv_gamma_p(0.0, 0.5); }, K::OutOfDomain, "argument `a` = 0 outside domain: requires " + a_req},
      {[] { inv_gamma_p(-1.0, 0.5); }, K::OutOfDomain, "argument `a` = -1 outside domain: requires " + a_req},
      {[] { inv_gamma_p(kNaN, 0.5); }, K::OutOfDomain, "argument `a` = NaN outside domain: requires " + a_req},
      {[] { inv_gamma_p(kInf, 0.5); }, K::OutOfDomain, "argument `a` = inf outside domain: requires " + a_req},
      {[] { inv_gamma_p(1.0, -0.1); }, K::OutOfDomain,
       "argument `p` = -0.1 outside domain: requires 0 <= p <= 1"},
      {[] { inv_gamma_p(1.0, 1.5); }, K::OutOfDomain, "argument `p` = 1.5 outside domain: requires 0 <= p <= 1"},
      {[] { inv_gamma_p(1.0, kNaN); }, K::OutOfDomain, "argument `p` = NaN outside domain: requires 0 <= p <= 1"},
      {[] { gamma_p(1.0, -1e-8); }, K::OutOfDomain, "argument `x` = -0.00000001 outside domain: requires x >= 0"},
      {[] { beta_inc(0.0, 0.0, 0.5); }, K::OutOfDomain, "argument `a` = 0 outside domain: requires 0 < a < inf"},
      {[] { beta_inc(1.0, kInf, 0.5); }, K::OutOfDomain, "argument `b` = inf outside domain: requires 0 < b < inf"},
      {[] { beta_inc(1.0, 1.0, -0.1); }, K::OutOfDomain,
       "argument `x` = -0.1 outside domain: requires 0 <= x <= 1"},
      {[] { beta_inc(1.0, 1.0, 1.1); }, K::OutOfDomain, "argument `x` = 1.1 outside domain: requires 0 <= x <= 1"},
      {[] { beta_inc(1.0, 1.0, kNaN); }, K::OutOfDomain, "argument `x` = NaN outside domain: requires 0 <= x <= 1"},
      {[] { inv_norm_cdf(0.0); }, K::OutOfDomain, "argument `p` = 0 outside domain: requires 0 < p < 1"},
      {[] { inv_norm_cdf(1.0); }, K::OutOfDomain, "argument `p` = 1 outside domain: requires 0 < p < 1"},
      {[] { inv_norm_cdf(kNaN); }, K::OutOfDomain, "argument `p` = NaN outside domain: requires 0 < p < 1"},
      {[] { gamma_q_cf(1.0, kNaN); }, K::NoConvergence,
       "incomplete gamma continued fraction failed to converge within 2000 iterations"},
      {[] { gamma_p_series(1.0, kNaN); }, K::NoConvergence,
       "incomplete gamma series failed to converge within 2000 iterations"},
      {[] { beta_cf(1.0, 1.0, kNaN); }, K::NoConvergence,
       "incomplete beta continued fraction failed to converge within 500 iterations"},
      // Shapes so large that the series or fraction needs more than its cap.
      {[] { gamma_p(1e6, 1e6); }, K::NoConvergence,
       "incomplete gamma series failed to converge within 2000 iterations"},
      {[] { inv_gamma_p(1e6, 0.5); }, K::NoConvergence,
       "incomplete gamma series failed to converge within 2000 iterations"},
      {[] { beta_inc(1e8, 1e8, 0.5); }, K::NoConvergence,
       "incomplete beta continued fraction failed to converge within 500 iterations"},
  };
  for (const auto& c : cases) expect_error(c.f, c.kind, c.text);
}
