/*
 * Exercises the strong Wolfe line search `strong_wolfe` and its `zoom_step` helper on small
 * objectives wrapped in `Counted`, which tallies value and gradient calls. Each call passes the
 * start point, the direction, the start gradient, the options, the start value and the initial
 * step. The returned `LineSearchResult` is checked against hand-traced numbers or against the two
 * strong Wolfe inequalities. Invalid input must raise an `OptimError` before any objective call.
 * Searches that cannot be satisfied must still return the best trial they saw.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support.hpp"
#include "velkor_optim/error.hpp"
#include "velkor_optim/linesearch.hpp"

using namespace velkor;
using namespace velkor::optim;
using namespace velkor::optim::testing;

namespace {

// c1 feeds the sufficient-decrease test and c2 the curvature test (see
// AcceptedPointsSatisfyStrongWolfe). It allows at most twenty trials with steps capped at 10.
const LineSearchOptions kOptions{.c1 = 1e-4, .c2 = 0.9, .max_evals = 20, .step_max = 10.0};

// f(x) = x'x / 2, optionally with its analytic gradient.
struct HalfSquare {
  // When false, `gradient` returns nullopt, so each gradient falls back to central differences at
  // 2n extra value calls, as WorkedFirstTrialAccepted counts.
  bool analytic;
  double value(const Vector& x) const { return 0.5 * x.squaredNorm(); }
  std::optional<Vector> gradient(const Vector& x) const {
    if (!analytic) return std::nullopt;
    // The gradient of x'x / 2 is x itself.
    return x;
  }
};

// Finite values, NaN gradient everywhere.
struct NaNGradient {
  double value(const Vector& x) const { return 0.5 * x.squaredNorm(); }
  // Checks that a NaN gradient ends the search unsatisfied instead of throwing.
  std::optional<Vector> gradient(const Vector& x) const { return Vector::Constant(x.size(), kNaN); }
};

// The gradient has length 5 whatever the size of x, so `eval_gradient`'s length check throws
// inside the search.
struct WrongGradient {
  double value(const Vector& x) const { return x.squaredNorm(); }
  std::optional<Vector> gradient(const Vector&) const { return Vector::Zero(5); }
};

}  // namespace

// The cases run in the order the checks are made. Several cases break more than one rule, and only
// the first broken rule's message is expected.
TEST(StrongWolfe, ValidationOrderAndMessages) {
  struct Case {
    LineSearchOptions o;
    Vector x0, d, g0;
    double f0, step;
    const char* text;
  };
  const Vector x = vec({1.0, 2.0});
  const Vector d = vec({-1.0, -2.0});
  // Both c1 and c2 are out of range, but only c1 is reported, so c1 is checked first.
  LineSearchOptions bad_c = kOptions;
  bad_c.c1 = 0.0;
  bad_c.c2 = 2.0;
  LineSearchOptions equal_c = kOptions;
  // Equal constants pass the c1 range but fail the strict c1 < c2.
  equal_c.c1 = equal_c.c2 = 0.5;
  LineSearchOptions no_evals = kOptions;
  no_evals.max_evals = 0;
  LineSearchOptions inf_step = kOptions;
  inf_step.step_max = kInf;
  LineSearchOptions tiny_step = kOptions;
  tiny_step.step_max = 5e-324;  // subnormal: valid
  // x0 NaN with NaN in d still reports x0. NaN in d with inf in g0 reports d. Inf in g0 with NaN
  // f0 reports g0. NaN f0 with step 0 reports f0 before initial_step. With g0 = (1, 2), d = (2,
  // -1) gives g0'd = 2 - 2 = 0, which is rejected, so zero does not count as descent.
  const Case cases[] = {
      {bad_c, x, d, x, 2.5, 1.0, "invalid option `c1` = 0: requires 0 < c1 < 1"},
      {equal_c, x, d, x, 2.5, 1.0, "invalid option `c2` = 0.5: requires c1 < c2 < 1"},
      {no_evals, x, d, x, 2.5, 1.0, "invalid option `max_evals` = 0: requires max_evals >= 1"},
      {inf_step, x, d, x, 2.5, 1.0, "invalid option `step_max` = inf: requires 0 < step_max < infinity"},
      {kOptions, Vector(), Vector(), Vector(), 2.5, 1.0, "input `x0` must not be empty"},
      {kOptions, x, vec({-1.0}), x, 2.5, 1.0, "dimension mismatch in `direction`: expected 2, got 1"},
      {kOptions, x, d, vec({1.0, 2.0, 3.0}), 2.5, 1.0, "dimension mismatch in `g0`: expected 2, got 3"},
      {kOptions, vec({kNaN, 2.0}), vec({-1.0, kNaN}), x, 2.5, 1.0, "input `x0` contains NaN or infinity"},
      {kOptions, x, vec({-1.0, kNaN}), vec({kInf, 2.0}), 2.5, 1.0, "input `direction` contains NaN or infinity"},
      {kOptions, x, d, vec({kInf, 2.0}), kNaN, 1.0, "input `g0` contains NaN or infinity"},
      {kOptions, x, d, x, kNaN, 0.0, "input `f0` contains NaN or infinity"},
      {kOptions, x, d, x, 2.5, 0.0, "invalid option `initial_step` = 0: requires 0 < initial_step < infinity"},
      {kOptions, x, vec({2.0, -1.0}), x, 2.5, 1.0,
       "argument `g0'd` = 0 outside domain: requires a descent direction (g0'd < 0)"},
      {kOptions, x, vec({0.5, 0.0}), x, 2.5, 1.0,
       "argument `g0'd` = 0.5 outside domain: requires a descent direction (g0'd < 0)"},
  };
  for (const Case& c : cases) {
    HalfSquare f{true};
    Counted<HalfSquare> counted(f);
    try {
      strong_wolfe(counted, c.x0, c.d, c.g0, c.o, c.f0, c.step);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const OptimError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    // No rejected call may reach the objective.
    EXPECT_EQ(counted.evaluations, 0u);
  }
  HalfSquare f{true};
  Counted<HalfSquare> counted(f);
  // Only the range is checked, so the smallest positive double passes as step_max.
  EXPECT_NO_THROW(strong_wolfe(counted, x, d, x, tiny_step, 2.5, 1.0));
}

// x0 = 1, d = -1, first trial at the minimum: dphi = 0 from central
// differences, accepted after one trial costing 1 + 2n value calls.
TEST(StrongWolfe, WorkedFirstTrialAccepted) {
  HalfSquare f{false};
  Counted<HalfSquare> counted(f);
  // g0 = 1 and d = -1 give dphi0 = -1, and f0 = 0.5 equals f(1). The trial at alpha 1 lands on x =
  // 0, where 0 <= 0.5 - 1e-4 and |0| <= 0.9.
  const LineSearchResult r = strong_wolfe(counted, vec({1.0}), vec({-1.0}), vec({1.0}), kOptions, 0.5, 1.0);
  EXPECT_TRUE(r.satisfied);
  EXPECT_EQ(r.alpha, 1.0);
  EXPECT_EQ(r.x, vec({0.0}));
  EXPECT_EQ(r.g, vec({0.0}));
  EXPECT_EQ(r.f, 0.0);
  // r.evaluations counts trials (one here), while the counter below also sees the two difference
  // points used for the gradient at x = 0.
  EXPECT_EQ(r.evaluations, 1u);
  EXPECT_EQ(counted.evaluations, 3u);
}

// Accepted points meet both strong Wolfe conditions, through the bracketing
// phase (small first steps double) and through zoom (first step too long).
TEST(StrongWolfe, AcceptedPointsSatisfyStrongWolfe) {
  struct Case {
    Vector x0;
    double step, c2;
  };
  // Steps of 1e-4 and 1e-3 are meant to be too short, and steps of 5 and 8 too long. A c2 of 0.1
  // tightens the curvature test.
  const Case cases[] = {
      {vec({-1.2, 1.0}), 1e-4, 0.9}, {vec({-1.2, 1.0}), 1.0, 0.9}, {vec({-1.2, 1.0}), 5.0, 0.1},
      {vec({0.3, 2.0}), 1e-3, 0.5},  {vec({0.3, 2.0}), 8.0, 0.9},  {vec({2.0, 2.0}), 0.5, 0.1},
  };
  bool bracketed_more_than_once = false, zoomed = false;
  for (const Case& c : cases) {
    const Rosenbrock f{true};
    Counted<Rosenbrock> counted(f);
    const Vector g0 = *f.gradient(c.x0);
    // The negative gradient is a descent direction wherever g0 is nonzero.
    const Vector d = -g0;
    LineSearchOptions o = kOptions;
    o.c2 = c.c2;
    o.max_evals = 60;
    // Sixty trials and a cap of 1e3 leave room for repeated doubling from 1e-4 and for long first
    // steps.
    o.step_max = 1e3;
    const double f0 = f.value(c.x0);
    const LineSearchResult r = strong_wolfe(counted, c.x0, d, g0, o, f0, c.step);
    ASSERT_TRUE(r.satisfied) << c.x0.transpose() << " step " << c.step;
    const double dphi0 = g0.dot(d);
    // dphi0 < 0, so these read f(alpha) <= f0 + c1 alpha dphi0 and |phi'(alpha)| <= c2 |dphi0|.
    EXPECT_LE(r.f, f0 + o.c1 * r.alpha * dphi0);
    EXPECT_LE(std::fabs(r.g.dot(d)), -o.c2 * dphi0);
    EXPECT_EQ(r.x, (c.x0 + r.alpha * d).eval());
    EXPECT_EQ(r.g, *f.gradient(r.x));
    EXPECT_EQ(r.f, f.value(r.x));
    // With an analytic gradient, each trial costs exactly one value call and one gradient call.
    EXPECT_EQ(counted.evaluations, r.evaluations);
    EXPECT_EQ(counted.gradient_evaluations, r.evaluations);
    // Accepting a step above the initial one after several trials means the search grew the step.
    // Accepting one below it means zoom shortened it.
    bracketed_more_than_once = bracketed_more_than_once || (r.alpha > c.step && r.evaluations > 1);
    zoomed = zoomed || r.alpha < c.step;
  }
  // At least one case must reach each phase.
  EXPECT_TRUE(bracketed_more_than_once);
  EXPECT_TRUE(zoomed);
}

TEST(StrongWolfe, FailurePaths) {
  struct Case {
    const char* name;
    double step, step_max;
    std::uint64_t max_evals;
    bool satisfied;
    double alpha;
    std::uint64_t evaluations;
  };
  // phi(alpha) = -alpha: sufficient decrease always, curvature never.
  FnObjective linear{[](const Vector& x) { return -x[0]; }};
  // x0 = 0 and d = 1 make phi'(alpha) = -1 everywhere, and |-1| > 0.9, so no case is satisfied.
  // With max_evals 3 the trials are 1, 2, 4. A first step of 50 is clipped to 10 and then cannot
  // grow. A single allowed trial stops at 1.
  const Case cases[] = {
      {"doubling to step_max", 1.0, 10.0, 20, false, 10.0, 5},  // 1, 2, 4, 8, 10
      {"max_evals", 1.0, 10.0, 3, false, 4.0, 3},
      {"initial_step above step_max", 50.0, 10.0, 20, false, 10.0, 1},
      {"one trial", 1.0, 10.0, 1, false, 1.0, 1},
  };
  for (const Case& c : cases) {
    Counted<decltype(linear)> counted(linear);
    const LineSearchOptions o{.c1 = 1e-4, .c2 = 0.9, .max_evals = c.max_evals, .step_max = c.step_max};
    // g0 = -1 gives dphi0 = -1, and f0 = 0 matches phi(0).
    const LineSearchResult r = strong_wolfe(counted, vec({0.0}), vec({1.0}), vec({-1.0}), o, 0.0, c.step);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.satisfied, c.satisfied);
    EXPECT_EQ(r.alpha, c.alpha);
    // phi(alpha) = -alpha, so the reported value follows the reported step.
    EXPECT_EQ(r.f, -c.alpha);
    EXPECT_EQ(r.evaluations, c.evaluations);
  }
}

TEST(StrongWolfe, InfiniteEverywhereReturnsTheStartPoint) {
  // `Counted` turns each NaN into +inf, so every trial fails and the result keeps alpha 0 with the
  // start point's x, g and f.
  FnObjective wall{[](const Vector&) { return kNaN; }};
  Counted<decltype(wall)> counted(wall);
  const Vector x0 = vec({1.0, -1.0});
  const Vector g0 = vec({1.0, -1.0});
  const LineSearchResult r = strong_wolfe(counted, x0, -g0, g0, kOptions, 1.0, 1.0);
  EXPECT_FALSE(r.satisfied);
  EXPECT_EQ(r.alpha, 0.0);
  EXPECT_EQ(r.x, x0);
  EXPECT_EQ(r.g, g0);
  EXPECT_EQ(r.f, 1.0);
  EXPECT_EQ(r.evaluations, kOptions.max_evals);
  EXPECT_EQ(counted.evaluations, kOptions.max_evals);  // no gradient at +inf points
}

TEST(StrongWolfe, NaNGradientReturnsBestTrialBelowF0) {
  NaNGradient f;
  Counted<NaNGradient> counted(f);
  // The first trial at alpha 0.5 lands on x = 0.5 with f = 0.125, below f0 = 0.5. Its NaN gradient
  // is returned with it.
  const LineSearchResult r = strong_wolfe(counted, vec({1.0}), vec({-1.0}), vec({1.0}), kOptions, 0.5, 0.5);
  EXPECT_FALSE(r.satisfied);
  EXPECT_EQ(r.alpha, 0.5);  // the first trial was the lowest
  EXPECT_EQ(r.f, 0.125);
  EXPECT_TRUE(std::isnan(r.g[0]));
}

TEST(StrongWolfe, GradientErrorEndsTheSearch) {
  WrongGradient f;
  Counted<WrongGradient> counted(f);
  // The start values f(1) = 1 and g0 = 2 are consistent. The length-5 gradient raises a dimension
  // mismatch that escapes `strong_wolfe`.
  EXPECT_THROW(strong_wolfe(counted, vec({1.0}), vec({-1.0}), vec({2.0}), kOptions, 1.0, 1.0), OptimError);
}

TEST(StrongWolfe, ZoomStep) {
  using detail::Trial;
  // The two vectors are left empty and only alpha, f and dphi are filled in.
  auto trial = [](double alpha, double f, double dphi) { return Trial{Vector(), Vector(), alpha, f, dphi}; };
  // phi = (alpha - 1)^2: the cubic through the ends is exact.
  EXPECT_NEAR(detail::zoom_step(trial(0.0, 1.0, -2.0), trial(3.0, 4.0, 4.0)), 1.0, 1e-14);
  // Swapping the ends must give the same minimiser.
  EXPECT_NEAR(detail::zoom_step(trial(3.0, 4.0, 4.0), trial(0.0, 1.0, -2.0)), 1.0, 1e-14);
  // Within 5 % of an end, a non-finite end or derivative: the midpoint.
  EXPECT_EQ(detail::zoom_step(trial(0.0, 1.0, -2.0), trial(1.02, 0.0004, 0.04)), 0.51);
  EXPECT_EQ(detail::zoom_step(trial(0.0, 1.0, -2.0), trial(3.0, kInf, kNaN)), 1.5);
  EXPECT_EQ(detail::zoom_step(trial(0.0, 1.0, -2.0), trial(3.0, 4.0, kInf)), 1.5);
}
