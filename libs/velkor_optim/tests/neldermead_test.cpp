/*
 * Tests `nelder_mead`: option and input validation order, the initial simplex, the reflection,
 * expansion and shrink coefficients, hand-traced iterations, limit statuses, restarts, ordering of
 * ties and infinities, agreement with reference rows, and determinism. `Recording` keeps every
 * point passed to the objective, so tests can check evaluation order and count. `FnObjective`
 * wraps a plain function. Results are read through `OptimResult`'s status, iteration and
 * evaluation counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support.hpp"
#include "velkor_optim/error.hpp"
#include "velkor_optim/neldermead.hpp"

using namespace velkor;
using namespace velkor::optim;
using namespace velkor::optim::testing;

namespace {

// The iteration and evaluation caps are far above what these runs need, so stopping comes from the
// tolerances unless a test overrides the limits.
NelderMeadOptions options(double tol = 1e-10, std::uint64_t restarts = 0, bool adaptive = false) {
  return NelderMeadOptions{.max_iter = std::uint64_t{100000}, .max_evals = std::uint64_t{100000}, .x_tol = tol,
                           .f_tol = tol, .restarts = restarts, .initial_step = 0.05, .adaptive = adaptive};
}

double square_1d(const Vector& x) { return x[0] * x[0]; }

}  // namespace

TEST(NelderMead, ValidationOrderAndMessages) {
  struct Case {
    double x_tol, f_tol, step;
    Vector x0;
    const char* text;
  };
  // The first case has both a NaN x_tol and an empty x0, and reports x_tol, so options are checked
  // before x0. A -0.0 x_tol passes, since 0 <= -0.0. A -0.0 step fails, since -0.0 > 0 is false,
  // and it is printed as "-0".
  const Case cases[] = {
      {kNaN, 0.0, 0.05, Vector(), "invalid option `x_tol` = NaN: requires 0 <= x_tol < infinity"},
      {kInf, 0.0, 0.05, vec({1.0}), "invalid option `x_tol` = inf: requires 0 <= x_tol < infinity"},
      {-1e-3, 0.0, 0.05, vec({1.0}), "invalid option `x_tol` = -0.001: requires 0 <= x_tol < infinity"},
      {-0.0, -1.0, 0.05, vec({1.0}), "invalid option `f_tol` = -1: requires 0 <= f_tol < infinity"},
      {0.0, 0.0, 0.0, vec({1.0}), "invalid option `initial_step` = 0: requires 0 < initial_step < infinity"},
      {0.0, 0.0, -0.0, vec({1.0}), "invalid option `initial_step` = -0: requires 0 < initial_step < infinity"},
      {0.0, 0.0, kInf, vec({1.0}), "invalid option `initial_step` = inf: requires 0 < initial_step < infinity"},
      {0.0, 0.0, 0.05, Vector(), "input `x0` must not be empty"},
      {0.0, 0.0, 0.05, vec({1.0, kNaN}), "input `x0` contains NaN or infinity"},
  };
  for (const Case& c : cases) {
    Recording f{square_1d};
    NelderMeadOptions o = options();
    o.x_tol = c.x_tol;
    o.f_tol = c.f_tol;
    o.initial_step = c.step;
    try {
      nelder_mead(f, c.x0, o);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const OptimError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    // A rejected call must not evaluate the objective at all.
    EXPECT_TRUE(f.points.empty()) << c.text;
  }
  // -0.0 tolerances and a huge finite step are valid.
  NelderMeadOptions o = options(-0.0);
  o.initial_step = 1e300;
  // Three iterations keep the run short despite the huge simplex.
  o.max_iter = 3;
  EXPECT_NO_THROW(nelder_mead(FnObjective{square_1d}, vec({1.0}), o));
}

TEST(NelderMead, NonFiniteEverywhereFailsAfterOneSimplex) {
  Recording f{[](const Vector&) { return kNaN; }};
  try {
    nelder_mead(f, vec({1.0, 2.0, 3.0}), options());
    FAIL();
  } catch (const OptimError& e) {
    EXPECT_EQ(e.kind(), OptimError::Kind::NonFinite);
    EXPECT_STREQ(e.what(), "input `objective on the initial simplex` contains NaN or infinity");
  }
  // All n + 1 = 4 vertices of the initial simplex are evaluated before the error.
  EXPECT_EQ(f.points.size(), 4u);
}

TEST(NelderMead, InitialSimplexSteps) {
  Recording f{[](const Vector& x) { return x.squaredNorm(); }};
  NelderMeadOptions o = options();
  o.max_iter = 0;
  const OptimResult r = nelder_mead(f, vec({0.0, 3.0}), o);
  ASSERT_EQ(f.points.size(), 3u);
  EXPECT_EQ(f.points[0], vec({0.0, 3.0}));
  // Vertex k moves coordinate k by 0.05 times its value, or to 0.00025 when that value is 0.
  EXPECT_EQ(f.points[1], vec({0.00025, 3.0}));
  EXPECT_EQ(f.points[2][1], 3.15);  // 3 + 0.05*3, not 3*1.05
  EXPECT_EQ(r.status, OptimStatus::IterationLimit);
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.iterations, 0u);
  EXPECT_EQ(r.evaluations, 3u);
  EXPECT_EQ(r.gradient_evaluations, 0u);
  // With no iterations, the best vertex is returned: 9 at (0, 3), below 9.0000000625 and 9.9225.
  EXPECT_EQ(r.x, vec({0.0, 3.0}));
}

TEST(NelderMead, Coefficients) {
  struct Case {
    bool adaptive;
    Index n;
    double gamma, rho, sigma;
  };
  // With the adaptive flag, n = 1 and n = 2 give the same 2, 0.5, 0.5 as the standard set. Only n
  // = 4 changes them.
  const Case cases[] = {{true, 1, 2.0, 0.5, 0.5}, {true, 2, 2.0, 0.5, 0.5}, {false, 4, 2.0, 0.5, 0.5},
                        {true, 4, 1.5, 0.625, 0.75}};
  for (const Case& c : cases) {
    const auto co = detail::simplex_coefficients(c.adaptive, c.n);
    EXPECT_EQ(co.gamma, c.gamma);
    EXPECT_EQ(co.rho, c.rho);
    EXPECT_EQ(co.sigma, c.sigma);
  }
}

// f = x^2 from x0 = 1, simplex {1, 1.05}: both iterations reflect to a better
// point and accept the expansion (2 evaluations each).
TEST(NelderMead, HandWorkedExpansions) {
  // From the simplex {1, 1.05}, the centroid is 1, the reflection 0.95 improves, and the expansion
  // is 1 + 2(1 - 1.05) = 0.9. The next simplex {0.9, 1} expands to 0.9 + 2(0.9 - 1) = 0.7.
  const double e1 = 1.0 + 2.0 * (1.0 - 1.05);
  const double e2 = e1 + 2.0 * (e1 - 1.0);
  struct Case {
    std::uint64_t max_iter, evaluations;
    double x;
  };
  for (const Case& c : {Case{1, 4, e1}, Case{2, 6, e2}}) {
    NelderMeadOptions o = options();
    o.max_iter = c.max_iter;
    const OptimResult r = nelder_mead(FnObjective{square_1d}, vec({1.0}), o);
    EXPECT_EQ(r.status, OptimStatus::IterationLimit);
    EXPECT_EQ(r.iterations, c.max_iter);
    // Two simplex evaluations plus two per iteration give 4 and 6.
    EXPECT_EQ(r.evaluations, c.evaluations);
    EXPECT_EQ(r.x[0], c.x);
    EXPECT_EQ(r.f, c.x * c.x);
  }
}

// Reflection and inside contraction are worse than the worst vertex, so the
// simplex shrinks: 1 + 1 + n evaluations in the iteration.
TEST(NelderMead, HandWorkedShrink) {
  // The value is 0 at 1, 1 at 1.05 and 5 elsewhere, so every new point is worse than the worst
  // vertex.
  Recording f{[](const Vector& x) { return x[0] == 1.0 ? 0.0 : (x[0] == 1.05 ? 1.0 : 5.0); }};
  NelderMeadOptions o = options();
  o.max_iter = 1;
  const OptimResult r = nelder_mead(f, vec({1.0}), o);
  ASSERT_EQ(f.points.size(), 5u);
  EXPECT_EQ(f.points[2][0], 1.0 + (1.0 - 1.05));         // reflection
  EXPECT_EQ(f.points[3][0], 1.0 - 0.5 * (1.0 - 1.05));   // inside contraction
  // The shrunk vertex equals the contraction point, 1.025, and is evaluated again.
  EXPECT_EQ(f.points[4][0], 1.0 + 0.5 * (1.05 - 1.0));   // shrunk vertex
  EXPECT_EQ(r.x[0], 1.0);
  EXPECT_EQ(r.f, 0.0);
}

TEST(NelderMead, LimitStatuses) {
  struct Case {
    std::optional<std::uint64_t> max_iter, max_evals;
    OptimStatus status;
    std::optional<std::uint64_t> iterations;
  };
  // For n = 2, an unset limit means 400 iterations or 400 evaluations.
  const Case cases[] = {
      {0, std::nullopt, OptimStatus::IterationLimit, 0},
      {std::nullopt, 0, OptimStatus::EvaluationLimit, 0},
      {0, 0, OptimStatus::IterationLimit, 0},  // the iteration limit wins
      {std::nullopt, 20, OptimStatus::EvaluationLimit, std::nullopt},
      {std::nullopt, 100000, OptimStatus::IterationLimit, 400},          // 200 n iterations
      {std::nullopt, std::nullopt, OptimStatus::EvaluationLimit, std::nullopt},  // 200 n evaluations
  };
  for (const Case& c : cases) {
    NelderMeadOptions o = options(0.0);
    o.max_iter = c.max_iter;
    o.max_evals = c.max_evals;
    // Slow valley: tolerances of zero are never met within 200 n iterations.
    const OptimResult r = nelder_mead(Rosenbrock{}, vec({-1.2, 1.0}), o);
    EXPECT_EQ(r.status, c.status);
    if (c.iterations) EXPECT_EQ(r.iterations, *c.iterations);
    // The evaluation limit is tested at the top of an iteration only.
    if (c.status == OptimStatus::EvaluationLimit) {
      // When the limit is unset, the evaluation limit defaults to 200 n = 400.
      const std::uint64_t limit = c.max_evals.value_or(400);
      EXPECT_GE(r.evaluations, limit);
      // One iteration may start just below the limit and add up to 1 + 1 + n = 4 evaluations,
      // hence limit + 3. A limit of 0 still pays the 3 simplex evaluations.
      EXPECT_LE(r.evaluations, std::max<std::uint64_t>(limit, 3) + 3);
    }
    EXPECT_FALSE(r.converged);
    EXPECT_TRUE(std::isfinite(r.f));
  }
}

// A flat function converges on the initial simplex: each restart rebuilds it
// (n + 1 evaluations) and converges again without an iteration.
TEST(NelderMead, FlatFunctionAndRestarts) {
  for (std::uint64_t restarts : {0u, 2u}) {
    // A tolerance of 0.2 exceeds the simplex sizes 0.05 and 0.1 (0.05 * |-2|), and the values do
    // not spread, so convergence is immediate.
    NelderMeadOptions o = options(0.2, restarts);
    const OptimResult r = nelder_mead(FnObjective{[](const Vector&) { return 4.0; }}, vec({1.0, -2.0}), o);
    EXPECT_EQ(r.status, OptimStatus::SimplexConverged);
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.iterations, 0u);
    EXPECT_EQ(r.evaluations, 3u * (restarts + 1));
    EXPECT_EQ(r.x, vec({1.0, -2.0}));  // equal values keep vertex 0 first
  }
}

TEST(NelderMead, RestartsRebuildAroundTheBestPoint) {
  Recording f{shifted_quadratic};
  const Vector x0 = vec({0.0, 3.0, -1.0});
  const OptimResult r = nelder_mead(f, x0, options(1e-8, 2));
  EXPECT_EQ(r.status, OptimStatus::SimplexConverged);
  EXPECT_NEAR(r.x[0], 1.5, 1e-6);
  // Every evaluation is recorded, so the two counts must agree.
  EXPECT_EQ(r.evaluations, f.points.size());
  // Runs of n + 1 points forming the simplex around their first point: the
  // start build and one per restart, the last one around the returned point.
  std::vector<std::size_t> builds;
  // A build is a base point followed by its 3 displaced vertices, using the rule from
  // InitialSimplexSteps.
  for (std::size_t i = 0; i + 3 < f.points.size(); ++i) {
    const Vector& b = f.points[i];
    bool is_build = true;
    for (Index k = 1; k <= 3; ++k) {
      Vector v = b;
      v[k - 1] = b[k - 1] != 0.0 ? b[k - 1] + 0.05 * b[k - 1] : 0.00025;
      is_build = is_build && f.points[i + static_cast<std::size_t>(k)] == v;
    }
    if (is_build) builds.push_back(i);
  }
  // Expects the start build plus one per restart. Each later base is no worse than the one before.
  ASSERT_EQ(builds.size(), 3u);
  EXPECT_EQ(builds[0], 0u);
  const double base1 = shifted_quadratic(f.points[builds[1]]);
  const double base2 = shifted_quadratic(f.points[builds[2]]);
  EXPECT_LT(base1, shifted_quadratic(x0));
  EXPECT_LE(base2, base1);
  EXPECT_LE(r.f, base2);
}

TEST(NelderMead, TotalOrderAndStability) {
  // +0.0 at x0, -0.0 elsewhere: -0.0 sorts first, and of the two -0.0
  // vertices the earlier one (vertex 1) stays first.
  const Vector x0 = vec({1.0, 1.0});
  // The sort treats -0.0 as below +0.0 and is stable, so vertex (1.05, 1) stays ahead of (1,
  // 1.05).
  FnObjective f{[x0](const Vector& x) { return x == x0 ? 0.0 : -0.0; }};
  NelderMeadOptions o = options();
  o.max_iter = 0;
  const OptimResult r = nelder_mead(f, x0, o);
  EXPECT_EQ(r.x, vec({1.05, 1.0}));
  EXPECT_TRUE(std::signbit(r.f));
}

TEST(NelderMead, InfiniteValuesRankWorst) {
  // -inf below 0.5 ranks as +inf; the search stays where values are finite.
  FnObjective f{[](const Vector& x) { return x[0] < 0.5 ? -kInf : x[0] * x[0]; }};
  const OptimResult r = nelder_mead(f, vec({1.0}), options());
  EXPECT_EQ(r.status, OptimStatus::SimplexConverged);
  EXPECT_GE(r.x[0], 0.5);
  EXPECT_NEAR(r.x[0], 0.5, 1e-8);

  // A +inf vertex keeps the spread infinite: no convergence on the first simplex.
  FnObjective wall{[](const Vector& x) { return x[0] > 1.01 ? kInf : 0.0; }};
  const OptimResult w = nelder_mead(wall, vec({1.0}), options(1.0));
  EXPECT_EQ(w.status, OptimStatus::SimplexConverged);
  EXPECT_GE(w.iterations, 1u);
}

TEST(NelderMead, MatchesScipyFromTheSameSimplex) {
  // Row layout: nums[0] is the adaptive flag, nums[1] is n, then n start coordinates, then n
  // expected coordinates, and the last number is the expected value. The name picks the objective.
  const auto rows = read_rows("neldermead_scipy.txt");
  ASSERT_EQ(rows.size(), 6u);
  for (const Row& row : rows) {
    const bool adaptive = row.nums[0] != 0.0;
    const auto n = static_cast<std::size_t>(row.nums[1]);
    const Vector x0 = row.slice(2, n);
    const Vector expected = row.slice(2 + n, n);
    const NelderMeadOptions o = options(1e-10, 0, adaptive);
    OptimResult r;
    if (row.name == "rosenbrock") {
      r = nelder_mead(Rosenbrock{}, x0, o);
    } else if (row.name == "shifted_quadratic") {
      r = nelder_mead(FnObjective{shifted_quadratic}, x0, o);
    } else {
      r = nelder_mead(FnObjective{walled_quadratic}, x0, o);
    }
    SCOPED_TRACE(row.name + " n=" + std::to_string(n) + " adaptive=" + std::to_string(adaptive));
    EXPECT_EQ(r.status, OptimStatus::SimplexConverged);
    EXPECT_LT((r.x - expected).cwiseAbs().maxCoeff(), 1e-6);
    EXPECT_NEAR(r.f, row.nums.back(), 1e-12);
  }
}

// Two identical runs, including a restart and adaptive coefficients, must give identical bits and
// counts.
TEST(NelderMead, SameInputsSameBits) {
  const Vector x0 = vec({-1.2, 1.0, -1.2, 1.0});
  const NelderMeadOptions o = options(1e-10, 1, true);
  const OptimResult a = nelder_mead(Rosenbrock{}, x0, o);
  const OptimResult b = nelder_mead(Rosenbrock{}, x0, o);
  EXPECT_EQ(std::memcmp(a.x.data(), b.x.data(), sizeof(double) * 4), 0);
  EXPECT_EQ(std::memcmp(&a.f, &b.f, sizeof(double)), 0);
  EXPECT_EQ(a.evaluations, b.evaluations);
  EXPECT_EQ(a.iterations, b.iterations);
}
