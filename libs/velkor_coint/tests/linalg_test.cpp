/*
 * Checks that the helpers report failures as CointError messages naming the matrix the caller
 * passed, and that partial_out copes with a zero regressor column. message_of runs a callable and
 * returns the caught CointError's what(), or "no error" when nothing is thrown, so each
 * expectation compares the whole message.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "velkor_coint/error.hpp"
#include "velkor_coint/linalg.hpp"

namespace velkor::coint {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Exceptions of other types are not caught and fail the test.
template <class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const CointError& e) {
    return e.what();
  }
  return "no error";
}

TEST(InvGeneral, SingularMatrixIsNamed) {
  Matrix m(2, 2);
  // Rows (2, 4) and (1, 2) are proportional, so the determinant 2 * 2 - 4 * 1 is 0.
  m << 2.0, 4.0, 1.0, 2.0;
  EXPECT_EQ(message_of([&] { inv_general(m, "beta[:r, :r]"); }), "matrix is numerically singular: beta[:r, :r]");
  Matrix zero = Matrix::Zero(3, 3);
  EXPECT_EQ(message_of([&] { inv_general(zero, "beta' S_11 beta"); }),
            "matrix is numerically singular: beta' S_11 beta");
}

TEST(ReducedRankEig, NonFiniteMomentIsNotPositiveDefinite) {
  const Matrix good = Matrix::Identity(2, 2);
  Matrix bad = good;
  bad(1, 1) = kNaN;  // Eigen's LLT passes a NaN pivot
  Matrix bad_offdiag = good;
  // NaN appears only off the diagonal here; it still has to be rejected, since it enters the
  // factor through the off-diagonal term.
  bad_offdiag(1, 0) = bad_offdiag(0, 1) = kNaN;
  EXPECT_EQ(message_of([&] { reduced_rank_eig(bad, good, good); }), "matrix is not positive definite: S_00");
  EXPECT_EQ(message_of([&] { reduced_rank_eig(bad_offdiag, good, good); }), "matrix is not positive definite: S_00");
  // S_00 is good this time, so the failure comes from factoring the third argument.
  EXPECT_EQ(message_of([&] { reduced_rank_eig(good, good, bad); }), "matrix is not positive definite: S_11");
  EXPECT_EQ(message_of([&] { ln_det_spd(bad, "S_00"); }), "matrix is not positive definite: S_00");
  EXPECT_EQ(message_of([&] { inv_spd(bad, "Delta X' Delta X"); }),
            "matrix is not positive definite: Delta X' Delta X");
}

TEST(PartialOut, ZeroColumnGivesFullRankResiduals) {
  Matrix z(6, 2);
  z << 1, 0.5, 2, -1, 3, 0.25, 4, 2, 5, -0.5, 6, 1;
  Matrix y(6, 1);
  y << 1, 3, 2, 5, 4, 7;
  Matrix z0(6, 3);  // the same design with a zero column in the middle
  // Z with a zero middle column is rank-deficient; its residuals must still match those of the
  // full-rank design to 1e-13.
  z0 << z.col(0), Vector::Zero(6), z.col(1);
  const Matrix a = partial_out(y, z);
  const Matrix b = partial_out(y, z0);
  ASSERT_TRUE(b.allFinite());
  EXPECT_LT((a - b).cwiseAbs().maxCoeff(), 1e-13);
  // Least-squares residuals are orthogonal to every column of Z.
  EXPECT_LT((z.transpose() * a).cwiseAbs().maxCoeff(), 1e-12);
}

// The log-determinant of an empty matrix is the log of an empty product, 0.
TEST(LnDetSpd, EmptyIsZero) { EXPECT_EQ(ln_det_spd(Matrix(0, 0), "S_00"), 0.0); }

}  // namespace
}  // namespace velkor::coint
