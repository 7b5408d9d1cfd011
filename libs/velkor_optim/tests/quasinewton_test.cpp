/*
 * Tests the bfgs and lbfgs minimisers: option and start-point validation with exact messages, a
 * hand-worked step on a quadratic bowl, each stopping status, agreement with fixture results, call
 * counting, the dense and limited-memory inverse-Hessian stores, and bit-for-bit repeatability.
 * Most tests go through both(), which wraps one objective and start point in two closures so that
 * a single BfgsOptions value drives both methods, with lbfgs given memory 5 and the same
 * tolerances and line-search settings. Small objective structs supply edge cases such as an
 * underflowing gradient, NaN at chosen points and a gradient of the wrong length. expect_error
 * passes only when the call throws OptimError with exactly the given text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "support.hpp"
#include "velkor_optim/error.hpp"
#include "velkor_optim/quasinewton.hpp"

using namespace velkor;
using namespace velkor::optim;
using namespace velkor::optim::testing;

namespace {

// Shared line-search settings; validation requires 0 < c1 < c2 < 1, which 1e-4 and 0.9 meet.
const LineSearchOptions kLineSearch{.c1 = 1e-4, .c2 = 0.9, .max_evals = 30, .step_max = 1e10};

// No iteration or evaluation limit, and f_tol and x_tol default to 0, so by default grad_tol is
// the tolerance a run is expected to stop on.
BfgsOptions bfgs_options(double grad_tol = 1e-10, double f_tol = 0.0, double x_tol = 0.0) {
  return BfgsOptions{.max_iter = std::nullopt, .max_evals = std::nullopt, .grad_tol = grad_tol, .f_tol = f_tol,
                     .x_tol = x_tol, .line_search = kLineSearch};
}

// Same fields as bfgs_options plus memory 5, the same memory that both() passes to lbfgs.
LbfgsOptions lbfgs_options(double grad_tol = 1e-10, double f_tol = 0.0, double x_tol = 0.0) {
  return LbfgsOptions{.max_iter = std::nullopt, .max_evals = std::nullopt, .memory = 5, .grad_tol = grad_tol,
                      .f_tol = f_tol, .x_tol = x_tol, .line_search = kLineSearch};
}

// Runs bfgs and lbfgs (memory 5) on a copy of f with the same common options.
using Runner = std::function<OptimResult(const BfgsOptions&)>;
// The lambdas capture f and x0 by value, so the runners stay usable after temporaries such as
// NaNStart{} are gone.
template <class Obj>
std::vector<std::pair<const char*, Runner>> both(const Obj& f, const Vector& x0) {
  return {
      {"bfgs", [f, x0](const BfgsOptions& o) { return bfgs(f, x0, o); }},
      {"lbfgs",
       [f, x0](const BfgsOptions& o) {
         // Positional aggregate initialisation: the order max_iter, max_evals, memory, grad_tol,
         // f_tol, x_tol, line_search must match the field order of LbfgsOptions, or values land in
         // the wrong fields without a compile error.
         return lbfgs(f, x0,
                      LbfgsOptions{o.max_iter, o.max_evals, 5, o.grad_tol, o.f_tol, o.x_tol, o.line_search});
       }},
  };
}

// Counts its own value and gradient calls; gradient optional.
struct Tally {
  // When false, gradient returns nullopt and the minimiser must difference values instead, so
  // those extra calls show up in values.
  bool analytic;
  // Mutable so that the const value and gradient methods can still count.
  mutable std::uint64_t values = 0, gradients = 0;
  // Always analytic; only the analytic flag decides whether its gradient is exposed.
  Rosenbrock inner{true};
  double value(const Vector& x) const {
    ++values;
    return inner.value(x);
  }
  std::optional<Vector> gradient(const Vector& x) const {
    if (!analytic) return std::nullopt;
    ++gradients;
    return inner.gradient(x);
  }
};

// x1^2 + x2^2 with its gradient.
struct Bowl {
  // Minimum 0 at the origin; the gradient 2x is exact.
  double value(const Vector& x) const { return x.squaredNorm(); }
  std::optional<Vector> gradient(const Vector& x) const { return 2.0 * x; }
};

// 1e-170 x: gradient 1e-170, whose square underflows to 0.
struct Flat {
  // Slope 1e-170 everywhere; its square, 1e-340, is below the smallest subnormal double and rounds
  // to 0.
  double value(const Vector& x) const { return 1e-170 * x[0]; }
  std::optional<Vector> gradient(const Vector&) const { return vec({1e-170}); }
};

struct NaNStart {
  // The value is NaN for x0 > 0.5, so a start at 1 fails the value check.
  double value(const Vector& x) const { return x[0] > 0.5 ? kNaN : x[0]; }
  // The gradient is NaN for x0 < 0, so a start at -1 passes the value check with f = -1 but fails
  // the gradient check.
  std::optional<Vector> gradient(const Vector& x) const { return vec({x[0] < 0.0 ? kNaN : 1.0}); }
};

// Finite values, NaN gradient away from the start.
struct NaNGradientAway {
  double value(const Vector& x) const { return x.squaredNorm(); }
  std::optional<Vector> gradient(const Vector& x) const {
    // The gradient is finite only where x[0] is exactly 1.0, so the start (1, 1) passes and almost
    // every trial point gets NaN.
    if (x[0] == 1.0) return 2.0 * x;
    return Vector::Constant(x.size(), kNaN);
  }
};

struct WrongGradient {
  double value(const Vector& x) const { return x.squaredNorm(); }
  // Length 3 whatever the input, which trips the gradient-length check for the 2-element start.
  std::optional<Vector> gradient(const Vector&) const { return Vector::Zero(3); }
};

template <class F>
void expect_error(F&& f, const char* text) {
  // Exceptions of any other type escape and fail the test on their own.
  try {
    f();
    // A call that returns is a non-fatal failure, so the remaining cases still run.
    ADD_FAILURE() << "no error, expected: " << text;
  } catch (const OptimError& e) {
    EXPECT_STREQ(e.what(), text);
  }
}

}  // namespace

// Options are checked before x0, and memory before everything else: the first case has both a NaN
// grad_tol and a NaN x0 but reports grad_tol.
TEST(QuasiNewton, ValidationOrderAndMessages) {
  struct Case {
    std::function<void(BfgsOptions&)> change;
    Vector x0;
    const char* text;
  };
  // The c2 = 1 case reports the value of c1 (0.0001), so the message for the pair always shows c1,
  // even when c2 is the bad one.
  const Case cases[] = {
      {[](BfgsOptions& o) { o.grad_tol = kNaN; }, vec({kNaN}),
       "invalid option `grad_tol` = NaN: requires 0 <= grad_tol < infinity"},
      {[](BfgsOptions& o) { o.grad_tol = kInf; }, vec({1.0}),
       "invalid option `grad_tol` = inf: requires 0 <= grad_tol < infinity"},
      {[](BfgsOptions& o) { o.f_tol = kNaN; }, vec({1.0}), "invalid option `f_tol` = NaN: requires 0 <= f_tol < infinity"},
      {[](BfgsOptions& o) { o.x_tol = -1.0; }, vec({1.0}), "invalid option `x_tol` = -1: requires 0 <= x_tol < infinity"},
      {[](BfgsOptions& o) { o.line_search.c1 = o.line_search.c2 = 0.5; }, vec({1.0}),
       "invalid option `line_search.c1/c2` = 0.5: requires 0 < c1 < c2 < 1"},
      {[](BfgsOptions& o) { o.line_search.c2 = 1.0; }, vec({1.0}),
       "invalid option `line_search.c1/c2` = 0.0001: requires 0 < c1 < c2 < 1"},
      {[](BfgsOptions&) {}, Vector(), "input `x0` must not be empty"},
      {[](BfgsOptions&) {}, vec({1.0, -kInf}), "input `x0` contains NaN or infinity"},
  };
  const Bowl f;
  for (const Case& c : cases) {
    BfgsOptions o = bfgs_options();
    c.change(o);
    expect_error([&] { bfgs(f, c.x0, o); }, c.text);
    // lbfgs_options keeps memory 5; only the fields a case may change are copied across.
    LbfgsOptions l = lbfgs_options();
    l.grad_tol = o.grad_tol;
    l.f_tol = o.f_tol;
    l.x_tol = o.x_tol;
    l.line_search = o.line_search;
    expect_error([&] { lbfgs(f, c.x0, l); }, c.text);
  }
  LbfgsOptions l = lbfgs_options(kNaN);
  l.memory = 0;
  // Memory 0 is reported ahead of the NaN grad_tol and the empty x0.
  expect_error([&] { lbfgs(f, Vector(), l); }, "invalid option `memory` = 0: requires memory >= 1");
  // -0.0 tolerances are valid.
  EXPECT_NO_THROW(bfgs(f, vec({1.0}), bfgs_options(-0.0, -0.0, -0.0)));
}

TEST(QuasiNewton, StartErrors) {
  // Start at 1: f(1) is NaN.
  for (auto& [name, run] : both(NaNStart{}, vec({1.0}))) {
    expect_error([&] { run(bfgs_options()); }, "input `f(x0)` contains NaN or infinity");
  }
  for (auto& [name, run] : both(NaNStart{}, vec({-1.0}))) {
    // Start at -1: f = -1 is finite, but the gradient there is NaN.
    expect_error([&] { run(bfgs_options()); }, "input `gradient at x0` contains NaN or infinity");
  }
  for (auto& [name, run] : both(WrongGradient{}, vec({1.0, 2.0}))) {
    expect_error([&] { run(bfgs_options()); }, "dimension mismatch in `analytic gradient`: expected 2, got 3");
  }
}

// x1^2 + x2^2 from (1, 0): d = (-2, 0), first step 1/2 lands on the minimum.
TEST(QuasiNewton, WorkedBowl) {
  // Traced: the gradient at (1, 0) is (2, 0), and the identity start gives d = -g. The first
  // trial, at step 1/2, lands on (0, 0), where g = 0. That takes two value calls and two gradient
  // calls.
  for (auto& [name, run] : both(Bowl{}, vec({1.0, 0.0}))) {
    // f_tol and x_tol do not fire: f drops from 1 to 0 and the step length is 1, both above 1e-3.
    const OptimResult r = run(bfgs_options(1e-8, 1e-3, 1e-3));
    SCOPED_TRACE(name);
    EXPECT_EQ(r.status, OptimStatus::GradientTolerance);
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.iterations, 1u);
    EXPECT_EQ(r.x, vec({0.0, 0.0}));
    EXPECT_EQ(r.f, 0.0);
    EXPECT_EQ(r.evaluations, 2u);
    EXPECT_EQ(r.gradient_evaluations, 2u);
  }
}

// The starting point (-1.2, 1) has f = 100 (1 - 1.44)^2 + 2.2^2 = 19.36 + 4.84 = 24.2.
TEST(QuasiNewton, StatusTable) {
  const Vector x0 = vec({-1.2, 1.0});
  const Rosenbrock analytic{true}, numeric{false};
  auto with = [](std::function<void(BfgsOptions&)> change) {
    BfgsOptions o = bfgs_options();
    change(o);
    return o;
  };
  // Gradient test at the start, before any line search: an invalid line-search
  // evaluation limit goes unnoticed.
  BfgsOptions loose = with([](BfgsOptions& o) {
    // At x0 the gradient is (-215.6, -88), well inside 1e3, so the run stops before any step.
    o.grad_tol = 1e3;
    o.line_search.max_evals = 0;
  });
  for (auto& [name, run] : both(analytic, x0)) {
    const OptimResult r = run(loose);
    EXPECT_EQ(r.status, OptimStatus::GradientTolerance) << name;
    EXPECT_EQ(r.iterations, 0u);
    EXPECT_EQ(r.evaluations, 1u);
    EXPECT_EQ(r.gradient_evaluations, 1u);
    EXPECT_EQ(r.x, x0);
  }
  for (auto& [name, run] : both(numeric, x0)) {
    const OptimResult r = run(loose);
    // Central differences cost two values per coordinate: 1 + 2 * 2 = 5, with no gradient calls.
    EXPECT_EQ(r.evaluations, 5u) << name;  // 1 + 2n
    EXPECT_EQ(r.gradient_evaluations, 0u);
  }
  for (auto& [name, run] : both(analytic, x0)) {
    SCOPED_TRACE(name);
    // A limit of 0 returns x0 untouched with status IterationLimit.
    const OptimResult it = run(with([](BfgsOptions& o) { o.max_iter = 0; }));
    EXPECT_EQ(it.status, OptimStatus::IterationLimit);
    EXPECT_EQ(it.iterations, 0u);
    EXPECT_EQ(it.x, x0);
    const OptimResult it5 = run(with([](BfgsOptions& o) { o.max_iter = 5; }));
    EXPECT_EQ(it5.status, OptimStatus::IterationLimit);
    EXPECT_EQ(it5.iterations, 5u);
    EXPECT_FALSE(it5.converged);
    // The single allowed evaluation is spent on f(x0).
    const OptimResult ev = run(with([](BfgsOptions& o) { o.max_evals = 1; }));
    EXPECT_EQ(ev.status, OptimStatus::EvaluationLimit);
    EXPECT_EQ(ev.iterations, 0u);
    EXPECT_EQ(ev.evaluations, 1u);
    // Both after-step tests hold: the value test wins.
    const OptimResult both_tol = run(with([](BfgsOptions& o) { o.f_tol = o.x_tol = 100.0; }));
    EXPECT_EQ(both_tol.status, OptimStatus::ValueTolerance);
    EXPECT_EQ(both_tol.iterations, 1u);
    const OptimResult step = run(with([](BfgsOptions& o) { o.x_tol = 1e-3; }));
    EXPECT_EQ(step.status, OptimStatus::StepTolerance);
    EXPECT_TRUE(step.converged);
    const OptimResult value = run(with([](BfgsOptions& o) { o.f_tol = 1e-3; }));
    EXPECT_EQ(value.status, OptimStatus::ValueTolerance);
    // Below 24.2, the value at x0.
    EXPECT_LT(value.f, Rosenbrock{}.value(x0));
  }
  // No usable direction: g'g underflows to 0 while |g| > grad_tol = 0.
  for (auto& [name, run] : both(Flat{}, vec({3.0}))) {
    // With grad_tol = 0, |g| = 1e-170 never passes the gradient test.
    const OptimResult r = run(bfgs_options(0.0));
    EXPECT_EQ(r.status, OptimStatus::LineSearchFailure) << name;
    // The failed attempt still counts as an iteration, yet x stays at the start and f(x0) is the
    // only evaluation.
    EXPECT_EQ(r.iterations, 1u);
    EXPECT_EQ(r.x, vec({3.0}));
    EXPECT_EQ(r.evaluations, 1u);
  }
  // NaN gradients at every trial: the search fails; the lowest trial below f is returned.
  for (auto& [name, run] : both(NaNGradientAway{}, vec({1.0, 1.0}))) {
    const OptimResult r = run(bfgs_options());
    EXPECT_EQ(r.status, OptimStatus::LineSearchFailure) << name;
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.iterations, 1u);
    // Below f(1, 1) = 2; the returned f also matches the returned x.
    EXPECT_LT(r.f, 2.0);
    EXPECT_EQ(r.f, r.x.squaredNorm());
  }
}

// Each fixture row holds n, then x0 (n values), then the expected minimiser (n values), and its
// last number is the expected f.
TEST(QuasiNewton, MatchesScipyBfgs) {
  const auto rows = read_rows("bfgs_scipy.txt");
  ASSERT_EQ(rows.size(), 3u);
  for (const Row& row : rows) {
    const auto n = static_cast<std::size_t>(row.nums[0]);
    const Vector x0 = row.slice(1, n);
    const Vector expected = row.slice(1 + n, n);
    for (bool analytic : {true, false}) {
      // Central differences carry errors near cbrt(eps)^2 |f'''|: looser tolerance.
      const double grad_tol = analytic ? 1e-10 : 1e-6;
      const double x_err = analytic ? 1e-8 : 1e-5;
      const Rosenbrock rosen{analytic};
      const IllQuadratic ill;
      const FnObjective ill_numeric{[&ill](const Vector& x) { return ill.value(x); }};
      // Any row not named rosenbrock runs on IllQuadratic, which has four scales, so such rows
      // need n <= 4.
      const bool is_rosen = row.name == "rosenbrock";
      std::vector<std::pair<const char*, Runner>> runners =
          is_rosen ? both(rosen, x0) : (analytic ? both(ill, x0) : both(ill_numeric, x0));
      for (auto& [name, run] : runners) {
        SCOPED_TRACE(row.name + " n=" + std::to_string(n) + " " + name + (analytic ? " analytic" : " numeric"));
        BfgsOptions o = bfgs_options(grad_tol);
        // A cap that must not be reached: the status has to be GradientTolerance.
        o.max_iter = 5000;
        const OptimResult r = run(o);
        EXPECT_EQ(r.status, OptimStatus::GradientTolerance);
        EXPECT_LT((r.x - expected).cwiseAbs().maxCoeff(), x_err);
        EXPECT_NEAR(r.f, row.nums.back(), 1e-10);
        EXPECT_EQ(r.gradient_evaluations > 0, analytic);
      }
    }
  }
}

// Tally counts every call it receives, so the result counters must equal its own counts, including
// the value calls made for differencing when no gradient is given.
TEST(QuasiNewton, CountsEveryCallThroughOneCounter) {
  for (bool analytic : {true, false}) {
    for (int method = 0; method < 2; ++method) {
      Tally f{analytic};
      const Vector x0 = vec({-1.2, 1.0, 0.5});
      const OptimResult r = method == 0 ? bfgs(f, x0, bfgs_options(1e-6)) : lbfgs(f, x0, lbfgs_options(1e-6));
      EXPECT_EQ(r.evaluations, f.values);
      EXPECT_EQ(r.gradient_evaluations, f.gradients);
      EXPECT_GT(r.iterations, 5u);
    }
  }
}

TEST(DenseInvHessian, FirstUpdateScalesThenBfgs) {
  // Hessian 2 I: y = 2 s. The scaled start (s'y / y'y) I = 0.5 I already
  // satisfies the secant equation, so the update leaves it there.
  DenseInvHessian h(2);
  // A fresh store is the identity, so the direction is -g.
  EXPECT_EQ(h.direction(vec({1.0, -2.0})), vec({-1.0, 2.0}));
  const Vector s = vec({1.0, 0.5});
  // s'y = 2 + 0.5 = 2.5 and y'y = 4 + 1 = 5, so the scale is 0.5.
  h.update(s, 2.0 * s);
  EXPECT_FALSE(h.first_update);
  // Indices 0 and 3 are the diagonal of the 2x2 matrix; 1 and 2 are the off-diagonal entries.
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(h.matrix[k], k % 3 == 0 ? 0.5 : 0.0, 1e-16);
  // A general update meets the secant equation H y = s and stays symmetric.
  const Vector s2 = vec({0.3, -0.2});
  const Vector y2 = vec({0.5, 0.1});
  h.update(s2, y2);
  // direction(y) returns -H y, so this measures H y2 - s2.
  EXPECT_LT((-h.direction(y2) - s2).cwiseAbs().maxCoeff(), 1e-15);
  EXPECT_NEAR(h.matrix[1], h.matrix[2], 1e-16);
}

TEST(LbfgsMemory, KeepsTheNewestPairsAndMatchesDenseAfterOneUpdate) {
  LbfgsMemory m(2);
  const Vector g = vec({1.0, -3.0});
  // An empty memory gives steepest descent, -g.
  EXPECT_EQ(m.direction(g), -g);
  const Vector s = vec({0.4, -0.1}), y = vec({1.0, 0.3});
  m.update(s, y);
  DenseInvHessian h(2);
  h.update(s, y);
  EXPECT_LT((m.direction(g) - h.direction(g)).cwiseAbs().maxCoeff(), 1e-14);
  // Memory 2: after this update and the next one, the first pair has been dropped.
  m.update(vec({1.0, 0.0}), vec({2.0, 0.0}));
  m.update(vec({0.0, 1.0}), vec({0.0, 4.0}));
  ASSERT_EQ(m.pairs.size(), 2u);
  EXPECT_EQ(m.pairs.front().s, vec({1.0, 0.0}));
  // The scale from the newest pair, s = (0, 1), y = (0, 4): s'y / y'y = 4 / 16. With both
  // curvatures known, the inverse is diag(1/2, 1/4), and -diag(1/2, 1/4) (1, -3) = (-0.5, 0.75).
  EXPECT_EQ(m.gamma, 0.25);
  // Both pairs along the axes with curvatures 2 and 4: the exact inverse.
  EXPECT_EQ(m.direction(g), vec({-0.5, 0.75}));
}

TEST(QuasiNewton, SameInputsSameBits) {
  const Vector x0 = vec({-1.2, 1.0, -1.2, 1.0, 0.3});
  for (bool analytic : {true, false}) {
    const Rosenbrock f{analytic};
    for (auto& [name, run] : both(f, x0)) {
      const OptimResult a = run(bfgs_options(1e-8));
      const OptimResult b = run(bfgs_options(1e-8));
      // memcmp compares raw bits, so it also catches differences that == would miss, such as 0
      // against -0; the size covers all 5 coordinates.
      EXPECT_EQ(std::memcmp(a.x.data(), b.x.data(), sizeof(double) * 5), 0) << name;
      EXPECT_EQ(std::memcmp(&a.f, &b.f, sizeof(double)), 0);
      EXPECT_EQ(a.evaluations, b.evaluations);
    }
  }
}
