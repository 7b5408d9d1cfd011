/*
 * Tests the connectedness library through the text of the ConnectError each call throws.
 * message_of runs a callable and returns the caught error's what() or "no error", so each case
 * compares a single string. The table-driven GFEVD cases feed inputs that break several rules at
 * once, which pins which check fires first. Further tests cover a row sum lost to underflow, and
 * the shape checks and antisymmetry of from_gfevd.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "velkor_connect/error.hpp"
#include "velkor_connect/gfevd.hpp"
#include "velkor_connect/table.hpp"

namespace velkor::connect {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Only ConnectError is caught; any other exception escapes and fails the test.
template <class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const ConnectError& e) {
    return e.what();
  }
  return "no error";
}

Matrix sigma2() {
  Matrix s(2, 2);
  s << 1.0, 0.3, 0.3, 2.0;
  return s;
}

// Takes m by value so each case edits its own copy of a shared base matrix.
Matrix with(Matrix m, Index i, Index j, double v) {
  m(i, j) = v;
  return m;
}

struct GfevdCase {
  std::vector<Matrix> psi;
  Matrix sigma;
  std::string message;
};

TEST(GeneralizedFevd, ChecksInOrder) {
  const Matrix i2 = Matrix::Identity(2, 2);
  const Matrix zero2 = Matrix::Zero(2, 2);
  // Some cases break two rules at once. A shape fault beats a NaN in sigma, sigma is scanned
  // before psi, and an infinite psi entry beats a zero sigma diagonal. The no-error case puts a
  // zero Psi_0 before the identity, so a zero horizon is accepted once the sums are positive. Psi
  // = diag(1, 0) zeroes row 1 of T and so its own variance.
  const std::vector<GfevdCase> cases = {
      {{}, Matrix(0, 0), "invalid argument: psi must contain at least Psi_0"},
      {{}, sigma2(), "invalid argument: psi must contain at least Psi_0"},
      {{i2}, Matrix(0, 0), "invalid argument: sigma must be non-empty"},
      {{i2}, Matrix(0, 2), "invalid argument: sigma must be non-empty"},
      {{i2}, Matrix::Identity(2, 3), "dimension mismatch: sigma must be square (expected 2, got 3)"},
      {{i2, Matrix::Identity(3, 2)}, sigma2(),
       "dimension mismatch: every Psi_h must be square of sigma's order (expected 2, got 3)"},
      {{Matrix::Identity(2, 4)}, with(sigma2(), 0, 0, kNaN),
       "dimension mismatch: every Psi_h must be square of sigma's order (expected 2, got 4)"},
      {{with(i2, 0, 1, kNaN)}, with(sigma2(), 1, 0, kInf), "non-finite value (NaN or infinity) in sigma"},
      {{i2, with(i2, 1, 1, -kInf)}, with(sigma2(), 0, 0, 0.0), "non-finite value (NaN or infinity) in psi"},
      {{i2}, with(sigma2(), 1, 1, 0.0), "quantity is not positive: sigma diagonal entry"},
      {{i2}, with(sigma2(), 0, 0, -1.0), "quantity is not positive: sigma diagonal entry"},
      {{zero2, i2}, with(i2, 0, 0, 1.0), "no error"},
      {{with(i2, 1, 1, 0.0)}, sigma2(), "quantity is not positive: own-variable forecast-error variance"},
      {{zero2}, sigma2(), "quantity is not positive: own-variable forecast-error variance"},
  };
  for (const GfevdCase& c : cases)
    EXPECT_EQ(message_of([&] { generalized_fevd(c.psi, c.sigma); }), c.message) << c.message;
}

TEST(GeneralizedFevd, UnderflowingRowSumIsNotPositive) {
  // T = 1e-170: the own variance 1e-310 is still positive (subnormal) while
  // every squared entry of T underflows to 0.
  const std::vector<Matrix> psi{Matrix::Constant(1, 1, 1e-140)};
  // This input passes the own-variance check and fails only the row-sum check, the only path to
  // that message.
  EXPECT_EQ(message_of([&] { generalized_fevd(psi, Matrix::Constant(1, 1, 1e-30)); }),
            "quantity is not positive: generalized-FEVD row sum");
}

TEST(FromGfevd, ChecksAndAntisymmetry) {
  EXPECT_EQ(message_of([] { ConnectednessTable::from_gfevd(Matrix(0, 0)); }),
            "invalid argument: gfevd must be non-empty");
  EXPECT_EQ(message_of([] { ConnectednessTable::from_gfevd(Matrix(0, 3)); }),
            "invalid argument: gfevd must be non-empty");
  EXPECT_EQ(message_of([] { ConnectednessTable::from_gfevd(Matrix::Identity(2, 3)); }),
            "dimension mismatch: gfevd must be square (expected 2, got 3)");

  Matrix theta(3, 3);
  // The off-diagonal entries of row 0 sum to 0.3, and those of column 1 to 0.2 + 0.35 = 0.55, the
  // values checked below.
  theta << 0.7, 0.2, 0.1, 0.25, 0.6, 0.15, 0.05, 0.35, 0.6;
  const ConnectednessTable t = ConnectednessTable::from_gfevd(theta);
  const double s = 100.0 / 3.0;
  EXPECT_DOUBLE_EQ(t.from_others(0), 0.3 * s);
  EXPECT_DOUBLE_EQ(t.to_others(1), 0.55 * s);
  EXPECT_DOUBLE_EQ(t.total, t.from_others.sum());
  // Exact equality holds because entry (j, i) is the same scale times the exactly negated
  // difference used for entry (i, j).
  EXPECT_EQ(t.pairwise_net, Matrix(-t.pairwise_net.transpose()));
  EXPECT_NEAR(t.net.sum(), 0.0, 1e-12);
}

}  // namespace
}  // namespace velkor::connect
