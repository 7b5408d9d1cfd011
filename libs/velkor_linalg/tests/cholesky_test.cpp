/*
 * Tests the strict Cholesky routines under every CholeskyTest kind: cholesky_lower,
 * cholesky_upper, ln_det_spd, inv_spd and solve_spd. They are checked against reference factors
 * read by key from a text file, against hand-worked 2 x 2 matrices and against the jittered
 * ladder. A table of cases pins which kinds accept which matrix, and further tests cover the pivot
 * floor as a parameter, NoJitter reading the symmetric part, and empty and misshaped input. The
 * last test compares ldl_quadratic_form with an LU solve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "velkor_linalg/cholesky.hpp"
#include "velkor_linalg/error.hpp"
#include "velkor_linalg/hygiene.hpp"

using namespace velkor;
using namespace velkor::linalg;
using TestKind = CholeskyTest::Kind;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// NumPy Cholesky factors and log-determinants written by make_fixture.py.
Matrix fixture(const std::string& key) {
  // Reopens and rescans the whole file on every call. Each line is a key, a row count, a column
  // count, then rows times cols values in row-major order.
  std::ifstream in(std::string(VELKOR_SOURCE_DIR) + "/libs/velkor_linalg/tests/reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string k;
    Index rows = 0, cols = 0;
    ss >> k >> rows >> cols;
    // Keys are compared exactly, and the first matching line wins.
    if (k != key) continue;
    Matrix m(rows, cols);
    for (Index r = 0; r < rows; ++r)
      for (Index c = 0; c < cols; ++c) ss >> m(r, c);
    return m;
  }
  // Also reached when the file cannot be opened, since getline then fails at once.
  throw std::runtime_error("missing fixture key " + key);
}

Matrix mat(std::initializer_list<std::initializer_list<double>> rows) {
  // The column count is taken from the first row of the list.
  Matrix m(static_cast<Index>(rows.size()), static_cast<Index>(rows.begin()->size()));
  Index r = 0;
  for (auto rw : rows) {
    Index c = 0;
    for (double v : rw) m(r, c++) = v;
    ++r;
  }
  return m;
}

double rel_err(const Matrix& got, const Matrix& want) {
  if (got.rows() != want.rows() || got.cols() != want.cols()) return kInf;
  // Relative to the largest absolute reference entry. A shape mismatch returns infinity, so any
  // EXPECT_LT against it fails.
  return (got - want).cwiseAbs().maxCoeff() / want.cwiseAbs().maxCoeff();
}

const std::vector<CholeskyTest>& every_test() {
  // One instance of each kind, with 1e-13 as the floor for the two parameterised ones. The order
  // matches the boolean columns of FailureModesPerTest.
  static const std::vector<CholeskyTest> tests = {
      CholeskyTest::eigen_info(),           CholeskyTest::positive_diagonal(),
      CholeskyTest::finite_factor(),        CholeskyTest::relative_pivot(1e-13),
      CholeskyTest::no_jitter(1e-13),
  };
  return tests;
}

std::string name(const CholeskyTest& t) {
  // Label for SCOPED_TRACE; "?" is returned only for a kind outside the switch.
  switch (t.kind) {
    case TestKind::EigenInfo: return "eigen_info";
    case TestKind::PositiveDiagonal: return "positive_diagonal";
    case TestKind::FiniteFactor: return "finite_factor";
    case TestKind::RelativePivot: return "relative_pivot";
    case TestKind::NoJitter: return "no_jitter";
  }
  return "?";
}

}  // namespace

TEST(StrictCholesky, EveryTestMatchesNumpyOnPositiveDefiniteInput) {
  // chol_big (40 x 40) is asymmetric: the reference factors its symmetric part.
  for (const std::string key : {"chol_sigma_u", "chol_growth", "chol_big"}) {
    // Symmetrised first, so kinds that read only the lower triangle see the same matrix the
    // reference factored.
    const Matrix a = symmetrize(fixture(key));
    const Matrix want = fixture(key + "_factor");
    const double want_logdet = fixture(key + "_logdet")(0, 0);
    for (const CholeskyTest& test : every_test()) {
      SCOPED_TRACE(key + " " + name(test));
      const std::optional<Matrix> l = cholesky_lower(a, test);
      ASSERT_TRUE(l.has_value());
      EXPECT_LT(rel_err(*l, want), 1e-13);
      EXPECT_TRUE(l->isLowerTriangular(0.0));
      const std::optional<Matrix> r = cholesky_upper(a, test);
      ASSERT_TRUE(r.has_value());
      // Exact equality: the upper factor must be the lower one transposed, bit for bit.
      EXPECT_EQ(*r, l->transpose());

      const std::optional<double> logdet = ln_det_spd(a, test);
      ASSERT_TRUE(logdet.has_value());
      EXPECT_NEAR(*logdet, want_logdet, 1e-12 * std::abs(want_logdet));

      const Index n = a.rows();
      const std::optional<Matrix> inv = inv_spd(a, test);
      ASSERT_TRUE(inv.has_value());
      // The inverse and the solves get a looser bound than the factor, because they build on it.
      EXPECT_LT(rel_err(a * *inv, Matrix::Identity(n, n)), 1e-9);

      const Vector x = Vector::LinSpaced(n, -1.0, 2.0);
      // Right-hand sides are built as a times a known x, so the exact answer is known; both the
      // vector and the matrix overloads are checked.
      const std::optional<Vector> solved = solve_spd(a, Vector(a * x), test);
      ASSERT_TRUE(solved.has_value());
      EXPECT_LT(rel_err(*solved, x), 1e-9);
      const Matrix xs = Matrix::Ones(n, 3);
      const std::optional<Matrix> solved_m = solve_spd(a, Matrix(a * xs), test);
      ASSERT_TRUE(solved_m.has_value());
      EXPECT_LT(rel_err(*solved_m, xs), 1e-9);
    }
  }
}

TEST(StrictCholesky, KnownTwoByTwo) {
  // L = [[2, 0], [1, sqrt 2]], det 8, inverse [[3, -2], [-2, 4]] / 8.
  const Matrix a = mat({{4, 2}, {2, 3}});
  for (const CholeskyTest& test : every_test()) {
    SCOPED_TRACE(name(test));
    // Dereferenced without a check, because every kind must accept this matrix.
    const Matrix l = *cholesky_lower(a, test);
    EXPECT_DOUBLE_EQ(l(0, 0), 2.0);
    EXPECT_DOUBLE_EQ(l(1, 0), 1.0);
    EXPECT_DOUBLE_EQ(l(1, 1), std::sqrt(2.0));
    EXPECT_EQ(l(0, 1), 0.0);
    EXPECT_NEAR(*ln_det_spd(a, test), std::log(8.0), 1e-15);
    EXPECT_LT(rel_err(*inv_spd(a, test), mat({{0.375, -0.25}, {-0.25, 0.5}})), 1e-15);
  }
}

// Which tests accept which matrix: the kinds differ exactly at a NaN pivot,
// a pivot tiny against its diagonal entry, and an asymmetric input.
TEST(StrictCholesky, FailureModesPerTest) {
  struct Case {
    const char* what;
    Matrix a;
    // Expected has_value per kind, in the order of every_test: eigen_info, positive_diagonal,
    // finite_factor, relative_pivot(1e-13), no_jitter(1e-13).
    bool eigen_info, positive_diagonal, finite_factor, relative_pivot, no_jitter;
  };
  // 1 + 1e-15 rounds to 1 + 5 ulp: the second pivot is about 1.1e-15.
  const double tiny = 1.0 + 1e-15;
  const std::vector<Case> cases = {
      {"positive definite", mat({{4, 2}, {2, 3}}), true, true, true, true, true},
      {"indefinite", mat({{1, 2}, {2, 1}}), false, false, false, false, false},
      {"zero pivot", mat({{1, 1}, {1, 1}}), false, false, false, false, false},
      {"negative first pivot", mat({{-1, 0}, {0, 1}}), false, false, false, false, false},
      // inf/inf leaves a NaN second pivot, which Eigen's LLT lets through.
      {"NaN pivot from infinities", mat({{kInf, kInf}, {kInf, kInf}}), true, false, false, false, false},
      {"NaN diagonal", mat({{1, 0}, {0, kNaN}}), true, false, false, false, false},
      {"pivot 1e-15 of its diagonal", mat({{1, 1}, {1, tiny}}), true, true, true, false, false},
      {"tiny but relatively large pivots", mat({{1e-300, 0}, {0, 1e-300}}), true, true, true, true, true},
      // Only NoJitter reads the upper triangle (the symmetric part [[1, 0], [0, -1]]).
      {"asymmetric, indefinite symmetric part", mat({{1, 2}, {-2, -1}}), false, false, false, false, false},
      {"asymmetric, lower triangle definite", mat({{2, -9}, {1, 2}}), true, true, true, true, false},
  };
  for (const Case& c : cases) {
    const bool want[] = {c.eigen_info, c.positive_diagonal, c.finite_factor, c.relative_pivot, c.no_jitter};
    for (std::size_t i = 0; i < every_test().size(); ++i) {
      const CholeskyTest& test = every_test()[i];
      SCOPED_TRACE(std::string(c.what) + " " + name(test));
      // All five entry points must agree on accepting or refusing a given matrix under a given
      // kind.
      EXPECT_EQ(cholesky_lower(c.a, test).has_value(), want[i]);
      EXPECT_EQ(cholesky_upper(c.a, test).has_value(), want[i]);
      EXPECT_EQ(ln_det_spd(c.a, test).has_value(), want[i]);
      EXPECT_EQ(inv_spd(c.a, test).has_value(), want[i]);
      // Every case is 2 x 2, so a 2-row right-hand side fits each one.
      EXPECT_EQ(solve_spd(c.a, Vector(Vector::Ones(2)), test).has_value(), want[i]);
    }
  }
}

TEST(StrictCholesky, FloorIsAParameter) {
  const Matrix a = mat({{1, 1}, {1, 1.0 + 1e-15}});  // second pivot about 1.1e-15
  // A pivot of about 1.1e-15 against a diagonal near 1 falls below a relative floor of 1e-13 but
  // not below one of 1e-16.
  EXPECT_FALSE(cholesky_lower(a, CholeskyTest::relative_pivot(1e-13)).has_value());
  EXPECT_TRUE(cholesky_lower(a, CholeskyTest::relative_pivot(1e-16)).has_value());
  EXPECT_FALSE(cholesky_lower(a, CholeskyTest::no_jitter(1e-13)).has_value());
  // With a floor of 0, any strictly positive pivot is accepted.
  EXPECT_TRUE(cholesky_lower(a, CholeskyTest::no_jitter(0.0)).has_value());
  // The floor scales with the diagonal: the same matrix times 1e-200 fails alike.
  EXPECT_FALSE(cholesky_lower(Matrix(a * 1e-200), CholeskyTest::relative_pivot(1e-13)).has_value());
  EXPECT_TRUE(cholesky_lower(Matrix(a * 1e-200), CholeskyTest::relative_pivot(1e-16)).has_value());
  // The absolute floor is the smallest normal double.
  const Matrix sub = mat({{1e-310, 0}, {0, 1}});
  // A subnormal pivot fails even with a relative floor of 0, yet positive_diagonal accepts it.
  EXPECT_FALSE(cholesky_lower(sub, CholeskyTest::relative_pivot(0.0)).has_value());
  EXPECT_TRUE(cholesky_lower(sub, CholeskyTest::positive_diagonal()).has_value());
}

TEST(StrictCholesky, NoJitterFactorsTheSymmetricPart) {
  // Symmetric part [[2, 0.5], [0.5, 2]]: L(1, 0) = 0.5 / sqrt 2. The other
  // tests read only the lower triangle, where a(1, 0) = 0.
  const Matrix a = mat({{2, 1}, {0, 2}});
  // L(1, 0) = s(1, 0) / L(0, 0) = 0.5 / sqrt 2.
  EXPECT_DOUBLE_EQ((*cholesky_lower(a, CholeskyTest::no_jitter(1e-13)))(1, 0), 0.5 / std::sqrt(2.0));
  // positive_diagonal sees a(1, 0) = 0, so L(1, 0) = 0 / sqrt 2 is exactly zero.
  EXPECT_EQ((*cholesky_lower(a, CholeskyTest::positive_diagonal()))(1, 0), 0.0);
  // Non-finite symmetric part: no factor, no error.
  EXPECT_FALSE(cholesky_lower(mat({{1, kInf}, {0, 1}}), CholeskyTest::no_jitter(1e-13)).has_value());
}

TEST(StrictCholesky, NoJitterIsTheFirstRungOfTheLadder) {
  // Both sides of the 16-row switch to Eigen's blocked factorisation.
  for (const std::string key : {"chol_sigma_u", "chol_big"}) {
    SCOPED_TRACE(key);
    const Matrix a = fixture(key);
    const JitteredCholesky ladder = jittered_cholesky(a);
    // Exact equality: an accepted no_jitter factor must carry the same bits as the ladder's
    // unshifted first attempt.
    EXPECT_EQ(*cholesky_lower(a, CholeskyTest::no_jitter(1e-13)), ladder.factor);
  }
  // A matrix that needs jitter has no strict factor.
  const Matrix needs_jitter = mat({{2.0 - 2e-10, 0.0}, {0.0, -2e-10}});
  EXPECT_GT(jittered_cholesky(needs_jitter).jitter, 0.0);
  EXPECT_FALSE(cholesky_lower(needs_jitter, CholeskyTest::no_jitter(0.0)).has_value());
}

TEST(StrictCholesky, RelativePivotKeepsTheSequentialOrder) {
  // The sequential loop of the ladder (up to 16 rows) and RelativePivot share
  // their arithmetic: the factors agree bit for bit.
  const Matrix a = symmetrize(fixture("chol_growth"));
  EXPECT_EQ(*cholesky_lower(a, CholeskyTest::relative_pivot(1e-13)), jittered_cholesky(a).factor);
}

TEST(StrictCholesky, EmptyAndShapeErrors) {
  for (const CholeskyTest& test : every_test()) {
    SCOPED_TRACE(name(test));
    const std::optional<Matrix> l = cholesky_lower(Matrix(0, 0), test);
    // The empty matrix is accepted with an empty factor by every kind except NoJitter, and its
    // log-determinant is 0.
    EXPECT_EQ(l.has_value(), test.kind != TestKind::NoJitter);
    if (l) EXPECT_EQ(l->size(), 0);
    if (test.kind != TestKind::NoJitter) EXPECT_EQ(*ln_det_spd(Matrix(0, 0), test), 0.0);
    try {
      (void)cholesky_lower(Matrix::Identity(2, 3), test);
      ADD_FAILURE() << "no error for a 2x3 matrix";
    } catch (const LinalgError& e) {
      EXPECT_EQ(e.kind(), LinalgError::Kind::NotSquare);
      // The message names the argument a and its shape.
      EXPECT_EQ(std::string(e.what()), "matrix must be square: a is 2x3");
    }
  }
  try {
    (void)solve_spd(Matrix::Identity(2, 2), Vector(Vector::Ones(3)), CholeskyTest::positive_diagonal());
    ADD_FAILURE() << "no error for a right-hand side of 3 rows";
  } catch (const LinalgError& e) {
    EXPECT_EQ(e.kind(), LinalgError::Kind::DimensionMismatch);
    EXPECT_EQ(std::string(e.what()), "dimension mismatch: b rows (expected 2, got 3)");
  }
}

TEST(LdlQuadraticForm, MatchesAnLuSolveAndRefusesNonPositivePivots) {
  const Matrix a = symmetrize(fixture("chol_sigma_u"));  // 5 x 5, positive definite
  const Index q = a.rows();
  // Row-major copy whose data() is passed to ldl_quadratic_form; a is symmetric, so its values
  // read the same in either order.
  const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> s = a;
  const Vector g = Vector::LinSpaced(q, -2.0, 3.0);
  // Reference value g^T a^-1 g from Eigen's partial-pivot LU.
  const double want = g.dot(Eigen::PartialPivLU<Matrix>(a).solve(g));
  // Scratch buffers sized q * q, q * q and q for q = 5.
  std::vector<double> l(25), ld(25), w(5);
  const std::optional<double> fixed = ldl_quadratic_form<5>(5, s.data(), g.data(), l.data(), ld.data(), w.data());
  ASSERT_TRUE(fixed.has_value());
  EXPECT_NEAR(*fixed, want, 1e-12 * std::abs(want));
  // The run-time size gives the same bits as the unrolled one.
  std::vector<double> l0(25, 7.0), ld0(25, 7.0), w0(5, 7.0);
  EXPECT_EQ(ldl_quadratic_form<0>(5, s.data(), g.data(), l0.data(), ld0.data(), w0.data()), fixed);

  struct Case {
    const char* what;
    Matrix m;
  };
  for (const Case& c : {Case{"singular", mat({{1, 1}, {1, 1}})}, Case{"indefinite", mat({{1, 2}, {2, 1}})},
                        Case{"negative", mat({{-1, 0}, {0, 1}})}, Case{"NaN pivot", mat({{1, 0}, {0, kNaN}})}}) {
    SCOPED_TRACE(c.what);
    const Eigen::Matrix<double, 2, 2, Eigen::RowMajor> m2 = c.m;
    const double gg[2] = {1.0, 1.0};
    double l2[4] = {}, ld2[4] = {}, w2[2] = {};
    // Each matrix has a zero, negative or NaN pivot, and every one must be refused.
    EXPECT_FALSE(ldl_quadratic_form<2>(2, m2.data(), gg, l2, ld2, w2).has_value());
  }
}
