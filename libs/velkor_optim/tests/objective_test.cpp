/*
 * Tests the objective layer. `Counted` wraps an objective, counts value and gradient calls, and
 * maps non-finite values to +inf. `eval_gradient` uses an analytic gradient when one is returned
 * and checks its length, and otherwise uses central differences. `OptimError` factories must
 * produce the expected kinds and messages. `is_converged` maps status codes to the converged flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "support.hpp"
#include "velkor_optim/error.hpp"
#include "velkor_optim/objective.hpp"

using namespace velkor;
using namespace velkor::optim;
using namespace velkor::optim::testing;

namespace {

// Analytic gradient of a chosen length, or absent when x[0] < 0.
struct SizedGradient {
  // The gradient length is fixed here and need not match x.
  Index length;
  double value(const Vector& x) const { return x.squaredNorm(); }
  std::optional<Vector> gradient(const Vector& x) const {
    if (x[0] < 0.0) return std::nullopt;
    return Vector::Constant(length, 7.0);
  }
};

}  // namespace

TEST(Counted, NonFiniteValuesBecomePlusInfinityAndCount) {
  // -0.0 is finite and passes through unchanged. NaN, -inf and +inf all come back as +inf.
  for (double v : {kNaN, -kInf, kInf, 2.5, -0.0}) {
    FnObjective f{[v](const Vector&) { return v; }};
    Counted<decltype(f)> c(f);
    const double got = c.value(vec({1.0}));
    EXPECT_EQ(c.evaluations, 1u);
    // The wrapper itself satisfies `ObjectiveFn`, so it can be passed wherever an objective is
    // expected.
    static_assert(ObjectiveFn<decltype(c)>);
    if (std::isfinite(v)) {
      EXPECT_EQ(got, v);
    } else {
      EXPECT_EQ(got, kInf) << v;
    }
  }
}

TEST(EvalGradient, CentralDifferenceSteps) {
  Recording f{[](const Vector& x) { return x.squaredNorm(); }};
  Counted<Recording> c(f);
  const Vector g = eval_gradient(c, vec({0.0, 3.0}));
  // The base step is the cube root of 2^-52. Coordinate 0 is 0, so its step is h. Coordinate 1 is
  // 3, so its step is 3h.
  const double h = std::cbrt(std::ldexp(1.0, -52));
  ASSERT_EQ(f.points.size(), 4u);
  EXPECT_EQ(c.evaluations, 4u);
  // The gradient comes only from value calls: 2n of them, with no gradient call.
  EXPECT_EQ(c.gradient_evaluations, 0u);
  // Upper point first, one coordinate at a time, h = c max(|x_i|, 1).
  EXPECT_EQ(f.points[0], vec({h, 3.0}));
  EXPECT_EQ(f.points[1], vec({-h, 3.0}));
  EXPECT_EQ(f.points[2], vec({0.0, 3.0 + 3.0 * h}));
  EXPECT_EQ(f.points[3], vec({0.0, 3.0 - 3.0 * h}));
  EXPECT_NEAR(g[0], 0.0, 1e-12);
  EXPECT_NEAR(g[1], 6.0, 1e-9);
}

TEST(EvalGradient, EmptyPointNeedsNoEvaluation) {
  Recording f{[](const Vector&) { return 0.0; }};
  Counted<Recording> c(f);
  // With n = 0 the gradient is empty and no value is needed.
  EXPECT_EQ(eval_gradient(c, Vector()).size(), 0);
  EXPECT_EQ(c.evaluations, 0u);
}

TEST(EvalGradient, InfiniteSidesGiveInfiniteOrNaNComponents) {
  // Coordinate 0: +inf above 0.5 only; coordinate 1: +inf on both sides.
  FnObjective f{[](const Vector& x) { return (x[0] > 0.5 || x[1] != 0.0) ? kInf : x[0]; }};
  Counted<decltype(f)> c(f);
  // Coordinate 0: (inf - (0.5 - h)) / 2h = inf. Coordinate 1: both sides are +inf, and inf - inf
  // is NaN.
  const Vector g = eval_gradient(c, vec({0.5, 0.0}));
  EXPECT_EQ(g[0], kInf);
  EXPECT_TRUE(std::isnan(g[1]));
}

TEST(EvalGradient, AnalyticGradientLengthAndAbsence) {
  SizedGradient wrong{3};
  Counted<SizedGradient> c(wrong);
  try {
    eval_gradient(c, vec({1.0, 2.0}));
    FAIL();
  } catch (const OptimError& e) {
    EXPECT_EQ(e.kind(), OptimError::Kind::DimensionMismatch);
    EXPECT_STREQ(e.what(), "dimension mismatch in `analytic gradient`: expected 2, got 3");
  }
  // The rejected gradient was still counted as a gradient call.
  EXPECT_EQ(c.gradient_evaluations, 1u);

  SizedGradient right{2};
  Counted<SizedGradient> d(right);
  EXPECT_EQ(eval_gradient(d, vec({1.0, 2.0})), vec({7.0, 7.0}));
  EXPECT_EQ(d.gradient_evaluations, 1u);
  EXPECT_EQ(d.evaluations, 0u);
  // Absent at this point: central differences, 2n evaluations.
  const Vector g = eval_gradient(d, vec({-1.0, 2.0}));
  // A nullopt gradient leaves the gradient counter at 1. The fallback spends 2n = 4 value calls
  // and gives 2 * -1 = -2 for coordinate 0.
  EXPECT_EQ(d.gradient_evaluations, 1u);
  EXPECT_EQ(d.evaluations, 4u);
  EXPECT_NEAR(g[0], -2.0, 1e-9);
}

TEST(OptimError, Messages) {
  struct Case {
    OptimError error;
    OptimError::Kind kind;
    const char* text;
  };
  // Values print in their shortest form, so 1e6 appears as 1000000 and -inf as "-inf".
  const Case cases[] = {
      {OptimError::invalid_option("c1", 1.5, "0 < c1 < 1"), OptimError::Kind::InvalidOption,
       "invalid option `c1` = 1.5: requires 0 < c1 < 1"},
      {OptimError::invalid_option("x_tol", 1e6, "0 <= x_tol < infinity"), OptimError::Kind::InvalidOption,
       "invalid option `x_tol` = 1000000: requires 0 <= x_tol < infinity"},
      {OptimError::empty("x0"), OptimError::Kind::Empty, "input `x0` must not be empty"},
      {OptimError::dimension_mismatch("direction", 3, 2), OptimError::Kind::DimensionMismatch,
       "dimension mismatch in `direction`: expected 3, got 2"},
      {OptimError::non_finite("f(x0)"), OptimError::Kind::NonFinite, "input `f(x0)` contains NaN or infinity"},
      {OptimError::out_of_domain("g0'd", 0.1, "a descent direction (g0'd < 0)"), OptimError::Kind::OutOfDomain,
       "argument `g0'd` = 0.1 outside domain: requires a descent direction (g0'd < 0)"},
      {OptimError::non_stationary_ar(2, -kInf), OptimError::Kind::NonStationaryAr,
       "AR coefficients are not stationary: partial autocorrelation at lag 2 is -inf (modulus must be < 1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_STREQ(c.error.what(), c.text);
  }
}

TEST(OptimStatus, ConvergedBelowFour) {
  // Status codes 0 to 3 count as converged, and 4 to 6 do not.
  for (int code = 0; code <= 6; ++code) {
    EXPECT_EQ(is_converged(static_cast<OptimStatus>(code)), code < 4) << code;
  }
}
