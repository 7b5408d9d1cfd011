/*
 * Tests MlError's not-converged message and the coordinate-descent engine's edge cases: a warm
 * start at the exact solution, a zero sweep budget, a NaN tolerance, and one sweep over a design
 * with a zero-norm column. message_of turns a thrown MlError into its text so that whole messages
 * can be compared. design supplies the fixed 5 x 2 matrix that every engine test builds on.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "velkor_ml/coordinate_descent.hpp"
#include "velkor_ml/error.hpp"

namespace velkor::ml {
namespace {

// Returns what() of an MlError thrown by f, or "no error" if f returns normally; any other
// exception type propagates and fails the test.
template <class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const MlError& e) {
    return e.what();
  }
  return "no error";
}

Matrix design() {
  Matrix x(5, 2);
  // The comma fill runs row by row, giving rows (1, 0.5), (2, -1), (0, 1.5), (-1, 2), (3, 0.25);
  // the two columns are not proportional, so y = x b has exactly one solution b.
  x << 1.0, 0.5, 2.0, -1.0, 0.0, 1.5, -1.0, 2.0, 3.0, 0.25;
  return x;
}

TEST(MlError, NotConvergedPrintsTheChangeInExponentForm) {
  EXPECT_EQ(MlError::not_converged(1, 2.5e-7).message(),
            "coordinate descent did not converge after 1 sweeps (last max coefficient change 2.5e-7)");
  EXPECT_EQ(MlError::not_converged(12, 1.0).message(),
            "coordinate descent did not converge after 12 sweeps (last max coefficient change 1e0)");
  EXPECT_EQ(MlError::not_converged(3, std::numeric_limits<double>::quiet_NaN()).message(),
            "coordinate descent did not converge after 3 sweeps (last max coefficient change NaN)");
}

// A warm start (the path's use of the engine) at the exact solution needs one
// full sweep, and the caller's start vector is left alone.
TEST(CdEngine, WarmStartAtTheSolutionStopsAfterOneSweep) {
  const Matrix x = design();
  // y = X (1.5, 1.5), so with a zero penalty both exact coefficients are 1.5.
  const Vector y = x * Vector::Constant(2, 1.5);
  // The cold fit uses a tighter tol (1e-14) than the warm run (1e-10), so its coefficients already
  // lie within the warm run's tolerance of the solution.
  const CdFit cold = coordinate_descent::cd_engine(x, y, Vector::Zero(2), 1000, 0.0, 1.0, 1e-14);
  const Vector start = cold.coef;
  const CdFit warm = coordinate_descent::cd_engine(x, y, start, 1000, 0.0, 1.0, 1e-10);
  EXPECT_EQ(warm.n_iter, 1u);
  // Checks that the engine does not write through its start argument.
  EXPECT_EQ(start, cold.coef);
  EXPECT_NEAR(warm.coef[0], 1.5, 1e-10);
  EXPECT_NEAR(warm.coef[1], 1.5, 1e-10);
}

// max_iter = 0 (unchecked in the engine) behaves like 1.
TEST(CdEngine, ZeroBudgetBehavesLikeOne) {
  const Matrix x = design();
  const Vector y = x * Vector::Constant(2, 1.0);
  // With a zero penalty, the first sweep from zero moves the coefficients, so a budget of one
  // sweep runs out. Only the first 50 characters are compared, which leaves the change value out
  // of the check.
  EXPECT_EQ(message_of([&] { coordinate_descent::cd_engine(x, y, Vector::Zero(2), 0, 0.0, 1.0, 1e-12); })
                .substr(0, 50),
            "coordinate descent did not converge after 1 sweeps");
  // A penalty of 1e6 holds both coefficients at zero, so the single sweep changes nothing and the
  // fit converges.
  const CdFit zero = coordinate_descent::cd_engine(x, y, Vector::Zero(2), 0, 1e6, 1.0, 1e-12);
  EXPECT_EQ(zero.n_iter, 1u);
  EXPECT_EQ(zero.coef, Vector::Zero(2));
}

// A tol that is not a number is never met: the budget runs out.
TEST(CdEngine, NanTolExhaustsTheBudget) {
  const Matrix x = design();
  const Vector y = Vector::Ones(5);
  EXPECT_EQ(message_of([&] {
              // The penalty of 1e6 keeps every change at exactly 0, which is printed as 0e0, yet
              // all 3 sweeps still run.
              coordinate_descent::cd_engine(x, y, Vector::Zero(2), 3, 1e6, 1.0,
                                            std::numeric_limits<double>::quiet_NaN());
            }),
            "coordinate descent did not converge after 3 sweeps (last max coefficient change 0e0)");
}

TEST(Sweep, SkipsZeroNormColumnsAndKeepsTheResidual) {
  Matrix x = design();
  x.col(1).setZero();
  const Vector y = Vector::LinSpaced(5, 1.0, 3.0);
  Vector b = Vector::Zero(2);
  b[1] = 7.0;  // never touched: its column has norm 0
  Vector r = y;
  const Vector norms = x.colwise().squaredNorm().transpose();
  const std::vector<Index> idx = {0, 1};
  // With both numeric arguments 0, b[0] becomes the plain projection x_0'y / ||x_0||^2, and the
  // return value is the largest change, here |b[0]| because b[0] started at 0.
  const double m = coordinate_descent::sweep(idx, b, r, x, 0.0, 0.0, norms);
  EXPECT_EQ(b[1], 7.0);
  EXPECT_NEAR(b[0], x.col(0).dot(y) / norms[0], 1e-14);
  EXPECT_EQ(m, std::abs(b[0]));
  // r must be updated in place to y - x_0 b[0]; column 1 is zero, so b[1] = 7 adds nothing to the
  // residual.
  EXPECT_LT((r - (y - x.col(0) * b[0])).cwiseAbs().maxCoeff(), 1e-14);
}

}  // namespace
}  // namespace velkor::ml
