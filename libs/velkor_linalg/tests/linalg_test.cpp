/*
 * Tests the linear-algebra routines against reference tables from NumPy, SciPy and statsmodels,
 * read once from a text file, and against hand-worked cases. Covered are the jittered Cholesky
 * ladder and symmetrisation, VAR companion matrices and spectral radius, the doubling Lyapunov
 * solver, autocovariances and Durbin-Levinson, and the strict Cholesky routines under every
 * CholeskyTest kind. Errors are checked through expect_error for both their kind and their exact
 * message. Fixtures are read by key through R and row, so a missing key throws and fails the test
 * instead of yielding an empty matrix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "velkor_linalg/cholesky.hpp"
#include "velkor_linalg/companion.hpp"
#include "velkor_linalg/error.hpp"
#include "velkor_linalg/hygiene.hpp"
#include "velkor_linalg/levinson.hpp"
#include "velkor_linalg/lyapunov.hpp"

using namespace velkor;
using namespace velkor::linalg;
using Kind = LinalgError::Kind;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Reference values written by make_fixture.py (NumPy, SciPy, statsmodels).
const std::map<std::string, Matrix>& ref() {
  // Parsed once on first use by the static initialiser. Blank lines and lines starting with '#'
  // are skipped, and a repeated key keeps the last matrix read.
  static const std::map<std::string, Matrix> table = [] {
    std::map<std::string, Matrix> t;
    std::ifstream in(std::string(VELKOR_SOURCE_DIR) + "/libs/velkor_linalg/tests/reference.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream ss(line);
      std::string key;
      Index rows, cols;
      ss >> key >> rows >> cols;
      // Values follow in row-major order, rows times cols of them.
      Matrix m(rows, cols);
      for (Index r = 0; r < rows; ++r)
        for (Index c = 0; c < cols; ++c) ss >> m(r, c);
      t[key] = m;
    }
    return t;
  }();
  return table;
}

const Matrix& R(const std::string& key) {
  auto it = ref().find(key);
  // The uncaught std::runtime_error makes gtest fail the running test.
  if (it == ref().end()) throw std::runtime_error("missing fixture key " + key);
  return it->second;
}

// First row of a fixture as a column vector, used for series and sequences stored as 1 x n.
Vector row(const std::string& key) { return R(key).row(0).transpose(); }

Matrix mat(std::initializer_list<std::initializer_list<double>> rows) {
  Matrix m(static_cast<Index>(rows.size()), static_cast<Index>(rows.begin()->size()));
  Index r = 0;
  for (auto rw : rows) {
    Index c = 0;
    for (double v : rw) m(r, c++) = v;
    ++r;
  }
  return m;
}

// Largest absolute difference relative to the largest absolute reference entry.
double rel_err(const Matrix& got, const Matrix& want) {
  // A shape mismatch is reported as a failure and also returns infinity, so the caller's bound
  // fails as well.
  EXPECT_EQ(got.rows(), want.rows());
  EXPECT_EQ(got.cols(), want.cols());
  if (got.rows() != want.rows() || got.cols() != want.cols()) return kInf;
  return (got - want).cwiseAbs().maxCoeff() / want.cwiseAbs().maxCoeff();
}

// Runs f, expecting a LinalgError of the given kind and exact text.
void expect_error(const std::function<void()>& f, Kind kind, const std::string& message) {
  try {
    f();
    // Reached only when f returns normally; an exception of any other type escapes and fails the
    // test.
    ADD_FAILURE() << "no error; expected: " << message;
  } catch (const LinalgError& e) {
    EXPECT_EQ(e.kind(), kind) << message;
    EXPECT_EQ(std::string(e.what()), message);
  }
}

}  // namespace

// ---------------------------------------------------------------- hygiene

TEST(JitteredCholesky, MatchesNumpyCholesky) {
  // chol_big is asymmetric: the reference factors (m + m^T) * 0.5.
  for (const std::string key : {"chol_sigma_u", "chol_growth", "chol_big"}) {
    SCOPED_TRACE(key);
    const JitteredCholesky c = jittered_cholesky(R(key));
    // These reference matrices are positive definite, so the first, unshifted attempt succeeds.
    EXPECT_EQ(c.jitter, 0.0);
    EXPECT_EQ(c.attempts, 1u);
    EXPECT_LT(rel_err(c.factor, R(key + "_factor")), 1e-13);
    EXPECT_TRUE(c.factor.isLowerTriangular(0.0));
    EXPECT_NEAR(c.log_det(), R(key + "_logdet")(0, 0), 1e-12 * std::abs(R(key + "_logdet")(0, 0)));
  }
}

TEST(JitteredCholesky, SlightlyIndefiniteTakesThirdShift) {
  // Smallest eigenvalue -3e-11 times the scale: 1e-11 is too small, 1e-10 suffices.
  const JitteredCholesky c = jittered_cholesky(R("jit_s"));
  // Exact equality with the stored shift. The count of 4 is the unshifted try plus the shifts
  // 1e-12, 1e-11 and 1e-10.
  EXPECT_EQ(c.jitter, R("jit_expected")(0, 0));
  EXPECT_EQ(c.attempts, 4u);
  // The shifted matrix has an eigenvalue of 7e-11 that carries rounding of
  // about 1e-16 * |S|: its log, and so log_det, is known to ~1e-6 only.
  EXPECT_LT(rel_err(c.factor, R("jit_factor")), 1e-10);
  EXPECT_NEAR(c.log_det(), R("jit_logdet")(0, 0), 5e-6);
}

TEST(JitteredCholesky, LadderRungs) {
  // diag(2 - t, -t): scale exactly 1, so the shifts are the documented ladder
  // and the first shift above t succeeds.
  struct Case {
    double t;
    double jitter;
    std::uint64_t attempts;
  };
  // For t = 5e-12 the pivots are -t at shift 0, 1e-12 - t < 0 at 1e-12, and 5e-12 > 0 at 1e-11, so
  // 3 attempts. Later rungs come from repeated multiplication by 10, hence 9.999999999999999e-11
  // rather than 1e-10.
  const Case cases[] = {
      {0.0, 1e-12, 2},  // a zero pivot is not strictly positive
      {5e-13, 1e-12, 2},
      {5e-12, 1e-11, 3},
      {5e-11, 9.999999999999999e-11, 4},
      {5e-10, 9.999999999999999e-10, 5},
      {5e-9, 9.999999999999999e-9, 6},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.t);
    const JitteredCholesky c = jittered_cholesky(mat({{2.0 - k.t, 0.0}, {0.0, -k.t}}));
    EXPECT_EQ(c.jitter, k.jitter);
    EXPECT_EQ(c.attempts, k.attempts);
    // factor(1, 1) is the square root of the shifted second pivot jitter - t; for t = 0 that is
    // sqrt(1e-12) = 1e-6.
    EXPECT_DOUBLE_EQ(c.factor(1, 1), std::sqrt(k.jitter - k.t));
  }
  // t = 2e-8 lies above the top rung of about 1e-8, so all six attempts fail and the message shows
  // the last shift tried.
  expect_error([] { jittered_cholesky(mat({{2.0 - 2e-8, 0.0}, {0.0, -2e-8}})); }, Kind::CholeskyFailed,
               "Cholesky failed after 6 attempts with jitter up to 9.999999999999999e-9; matrix is too far "
               "from positive definite");
}

TEST(JitteredCholesky, DocumentedCases) {
  // The identity needs no shift, factors to itself and has log-determinant exactly 0.
  const JitteredCholesky id = jittered_cholesky(Matrix::Identity(2, 2));
  EXPECT_EQ(id.factor, Matrix(Matrix::Identity(2, 2)));
  EXPECT_EQ(id.jitter, 0.0);
  EXPECT_EQ(id.attempts, 1u);
  EXPECT_EQ(id.log_det(), 0.0);

  const JitteredCholesky zero = jittered_cholesky(Matrix::Zero(2, 2));
  EXPECT_EQ(zero.jitter, 1e-12);
  EXPECT_EQ(zero.attempts, 2u);
  EXPECT_DOUBLE_EQ(zero.factor(0, 0), 1e-6);
  EXPECT_DOUBLE_EQ(zero.factor(1, 1), 1e-6);
  EXPECT_EQ(zero.factor(1, 0), 0.0);
  EXPECT_NEAR(zero.log_det(), std::log(1e-24), 1e-12);

  // Only the symmetric part [[2, 0.5], [0.5, 2]] is factored.
  const JitteredCholesky asym = jittered_cholesky(mat({{2, 1}, {0, 2}}));
  EXPECT_DOUBLE_EQ(asym.factor(0, 0), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(asym.factor(1, 0), 0.5 / std::sqrt(2.0));
  // L(1, 1) = sqrt(2 - (0.5 / sqrt 2)^2) = sqrt(2 - 0.125).
  EXPECT_DOUBLE_EQ(asym.factor(1, 1), std::sqrt(2.0 - 0.125));
  EXPECT_EQ(asym.factor(0, 1), 0.0);
}

TEST(JitteredCholesky, IndefiniteAlwaysReportsSixAttempts) {
  // Scale 1e-6: scale * 1e-12 times 10 four times rounds above scale * 1e-8.
  for (double s : {1.0, 1e-6, 3.0, 7.3e5}) {
    SCOPED_TRACE(s);
    try {
      // The eigenvalues are 3s and -s with scale s, so no shift up to about s * 1e-8 helps. Each
      // scale must still end after exactly six attempts, which is what kBoundSlack guarantees.
      jittered_cholesky(mat({{s, 2 * s}, {2 * s, s}}));
      ADD_FAILURE();
    } catch (const LinalgError& e) {
      EXPECT_EQ(e.kind(), Kind::CholeskyFailed);
      EXPECT_EQ(std::string(e.what()).rfind("Cholesky failed after 6 attempts with jitter up to ", 0), 0u);
    }
  }
  expect_error([] { jittered_cholesky(mat({{1, 2}, {2, 1}})); }, Kind::CholeskyFailed,
               "Cholesky failed after 6 attempts with jitter up to 9.999999999999999e-9; matrix is too far "
               "from positive definite");
}

TEST(JitteredCholesky, OverflowInsideFactorisationFails) {
  // L(2, 0) = 1e300 / 1e-150 overflows, L(2, 1) = 0 - inf * 0 is NaN and so is
  // the last pivot: a failed pivot, never a factor full of NaN.
  try {
    // The scale is (1e-300 + 1 + 1) / 3, about 2/3, so the last shift is about 6.67e-9, the prefix
    // matched below.
    jittered_cholesky(mat({{1e-300, 0, 1e300}, {0, 1, 0}, {1e300, 0, 1}}));
    ADD_FAILURE();
  } catch (const LinalgError& e) {
    EXPECT_EQ(e.kind(), Kind::CholeskyFailed);
    EXPECT_EQ(std::string(e.what()).rfind("Cholesky failed after 6 attempts with jitter up to 6.6666666666", 0), 0u)
        << e.what();
  }
}

TEST(JitteredCholesky, WorkspaceFormMatchesAcrossSizesAndCalls) {
  // One workspace and one result reused for a small (scalar column
  // algorithm) and a large (blocked) matrix, a jittered one, and a failure.
  JitteredCholesky out;
  CholeskyWorkspace work;
  // 20 rows puts this above the 16-row switch named in the strict tests. The off-diagonal 0.3
  // keeps the tridiagonal matrix positive definite.
  Matrix big = Matrix::Identity(20, 20);
  for (Index i = 0; i + 1 < 20; ++i) big(i, i + 1) = big(i + 1, i) = 0.3;
  // Rows 0 and 1 are equal, so this matrix needs a shift. It runs last, which leaves out.jitter
  // positive for the check after the loop.
  const Matrix singular = mat({{1, 1, 0}, {1, 1, 0}, {0, 0, 2}});
  for (const Matrix& m : {mat({{4, 1, 0.5}, {1, 3, 0.2}, {0.5, 0.2, 2}}), big, singular}) {
    const JitteredCholesky fresh = jittered_cholesky(m);
    jittered_cholesky_into(m, out, work);
    EXPECT_EQ(out.factor, fresh.factor);
    EXPECT_EQ(out.jitter, fresh.jitter);
    EXPECT_EQ(out.attempts, fresh.attempts);
    EXPECT_TRUE(out.factor.isLowerTriangular(0.0));
    Matrix shifted = symmetrize(m);
    shifted.diagonal().array() += out.jitter;
    // The factor times its transpose must reproduce the shifted symmetric part.
    EXPECT_LT((out.factor * out.factor.transpose() - shifted).cwiseAbs().maxCoeff(), 1e-14);
  }
  EXPECT_GT(out.jitter, 0.0);
  // A failure after reusing the same out and work still throws the usual error.
  expect_error([&] { jittered_cholesky_into(mat({{1, 2}, {2, 1}}), out, work); }, Kind::CholeskyFailed,
               "Cholesky failed after 6 attempts with jitter up to 9.999999999999999e-9; matrix is too far "
               "from positive definite");
}

TEST(Symmetrize, ValuesAndErrors) {
  const Matrix s = symmetrize(mat({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}));
  // Each entry is the mean of a mirrored pair, for example s(0, 1) = (2 + 4) / 2 = 3.
  EXPECT_EQ(s, mat({{1, 3, 5}, {3, 5, 7}, {5, 7, 9}}));
  EXPECT_EQ(symmetrize(Matrix(0, 0)).size(), 0);
  // A strided view (every other column of a wider matrix).
  Matrix wide = mat({{1, 0, 2, 0}, {4, 0, 5, 0}});
  // An outer stride of 4 over 2 rows steps two columns at a time, so the view is [[1, 2], [4, 5]]
  // and its symmetric part is [[1, 3], [3, 5]].
  Eigen::Map<const Matrix, 0, Eigen::OuterStride<>> view(wide.data(), 2, 2, Eigen::OuterStride<>(4));
  EXPECT_EQ(symmetrize(view), mat({{1, 3}, {3, 5}}));

  expect_error([] { symmetrize(Matrix::Zero(3, 2)); }, Kind::NotSquare, "matrix must be square: m is 3x2");
  // 1e308 + 1e308 overflows before halving, so finite input throws NonFinite. The next case shows
  // the same for a diagonal entry, which is summed with itself.
  expect_error([] { symmetrize(mat({{1, 1e308}, {1e308, 1}})); }, Kind::NonFinite,
               "non-finite value (NaN or infinity) in m");
  expect_error([] { symmetrize(mat({{1e308, 0}, {0, 1}})); }, Kind::NonFinite,
               "non-finite value (NaN or infinity) in m");
  // A NaN only in the upper triangle is caught too, since both triangles are read.
  expect_error([] { symmetrize(mat({{1, kNaN}, {0, 1}})); }, Kind::NonFinite,
               "non-finite value (NaN or infinity) in m");
}

TEST(JitteredCholesky, Errors) {
  expect_error([] { jittered_cholesky(Matrix::Zero(3, 2)); }, Kind::NotSquare, "matrix must be square: m is 3x2");
  // An empty matrix is rejected here, although symmetrize returns 0 x 0 for it.
  expect_error([] { jittered_cholesky(Matrix(0, 0)); }, Kind::EmptyInput, "empty input: m");
  expect_error([] { jittered_cholesky(mat({{1, kInf}, {0, 1}})); }, Kind::NonFinite,
               "non-finite value (NaN or infinity) in m");
}

// ---------------------------------------------------------------- companion

TEST(Companion, MatchesStatsmodelsAndNumpyEigvals) {
  const std::vector<Matrix> coefs = {R("var_coef_1"), R("var_coef_2"), R("var_coef_3")};
  const Matrix f = companion_from_var(coefs);
  // The companion matrix is compared exactly; only the eigenvalue-based radius gets a tolerance.
  EXPECT_EQ(f, R("var_companion"));
  EXPECT_NEAR(spectral_radius(f), R("var_radius")(0, 0), 1e-12 * R("var_radius")(0, 0));
  for (const std::string key : {"eig_1", "eig_6", "eig_25", "lyap_a"}) {
    SCOPED_TRACE(key);
    // lyap_a has no stored radius, so 0.95 is given here.
    const double want = key == "lyap_a" ? 0.95 : R(key + "_radius")(0, 0);
    EXPECT_NEAR(spectral_radius(R(key)), want, 1e-12 * want);
  }
}

TEST(Companion, LayoutAndSmallCases) {
  const Matrix a1 = mat({{1, 2}, {3, 4}});
  const Matrix a2 = mat({{5, 6}, {7, 8}});
  // Coefficient blocks sit side by side in the top block row, with an identity block below the
  // diagonal.
  EXPECT_EQ(companion_from_var({a1, a2}),
            mat({{1, 2, 5, 6}, {3, 4, 7, 8}, {1, 0, 0, 0}, {0, 1, 0, 0}}));
  // A single lag yields its own matrix.
  EXPECT_EQ(companion_from_var({a1}), a1);
  // A 90-degree rotation has eigenvalues +-i, of modulus 1.
  EXPECT_NEAR(spectral_radius(mat({{0, -1}, {1, 0}})), 1.0, 1e-15);
  EXPECT_EQ(spectral_radius(mat({{-0.5}})), 0.5);
}

TEST(Companion, Errors) {
  const Matrix a2 = Matrix::Zero(2, 2);
  expect_error([] { companion_from_var({}); }, Kind::EmptyInput, "empty input: coefs");
  expect_error([] { companion_from_var({Matrix(0, 0)}); }, Kind::EmptyInput, "empty input: coefs[0]");
  expect_error([&] { companion_from_var({a2, Matrix::Zero(3, 3)}); }, Kind::DimensionMismatch,
               "dimension mismatch: all VAR coefficient matrices must share one dimension (expected 2, got 3)");
  expect_error([&] { companion_from_var({a2, Matrix::Zero(2, 3)}); }, Kind::NotSquare,
               "matrix must be square: VAR coefficient matrix is 2x3");
  // Each matrix is checked fully before the next one.
  expect_error([&] { companion_from_var({mat({{kNaN, 0}, {0, 0}}), Matrix::Zero(3, 3)}); }, Kind::NonFinite,
               "non-finite value (NaN or infinity) in coefs");

  expect_error([] { spectral_radius(Matrix::Zero(2, 3)); }, Kind::NotSquare, "matrix must be square: a is 2x3");
  expect_error([] { spectral_radius(Matrix(0, 0)); }, Kind::EmptyInput, "empty input: a");
  expect_error([] { spectral_radius(mat({{-kInf}})); }, Kind::NonFinite, "non-finite value (NaN or infinity) in a");
  // Only the message format of eigen_failed is checked, by throwing it directly.
  expect_error([] { throw LinalgError::eigen_failed("VAR roots"); }, Kind::EigenFailed,
               "eigenvalue decomposition failed to converge in VAR roots");
}

TEST(MaxModulus, SkipsNaN) {
  using C = std::complex<double>;
  // An empty list gives 0, and an entry whose modulus is NaN is skipped, so {3+4i, NaN, -1} gives
  // 5.
  EXPECT_EQ(max_modulus(std::vector<C>{}), 0.0);
  EXPECT_EQ(max_modulus(std::vector<C>{{3, 4}, {kNaN, 0}, {-1, 0}}), 5.0);
  EXPECT_EQ(max_modulus(std::vector<C>{{kNaN, 1}, {0, -2}}), 2.0);
  EXPECT_EQ(max_modulus(std::vector<C>{{kInf, kNaN}}), kInf);  // hypot(inf, NaN) = inf
}

// ---------------------------------------------------------------- lyapunov

TEST(Lyapunov, MatchesScipy) {
  const Matrix x = solve_discrete_lyapunov(R("var_companion"), R("var_q"));
  EXPECT_LT(rel_err(x, R("var_lyap")), 1e-12);
  // With a symmetric q the result must be exactly symmetric, which the final symmetrisation
  // ensures.
  EXPECT_TRUE(is_symmetric(x));
  // Asymmetric q, radius 0.95: X is not symmetrised.
  EXPECT_LT(rel_err(solve_discrete_lyapunov(R("lyap_a"), R("lyap_q")), R("lyap_x")), 1e-12);
}

TEST(Lyapunov, UnitModulusBelowOneInFloatingPoint) {
  // Eigenvalues exactly +-1, and A^2 = I exactly: X doubles every step.
  const Matrix a = mat({{0, 2}, {0.5, 0}});
  // If rounding puts the computed radius at or above 1, Unstable would be thrown instead, so the
  // test is skipped.
  if (!(spectral_radius(a) < 1.0)) GTEST_SKIP() << "eigenvalues computed as >= 1 here";
  expect_error([&] { solve_discrete_lyapunov(a, Matrix::Identity(2, 2)); }, Kind::NoConvergence,
               "no convergence after 100 iterations (last relative update 1e0)");
}

TEST(Lyapunov, SmallCases) {
  const Matrix q = mat({{2, 1}, {1, 3}});
  // With a zero a the first update is zero, so q comes back exactly.
  EXPECT_EQ(solve_discrete_lyapunov(Matrix::Zero(2, 2), q), q);
  // x = 0.25 x + 1 gives x = 4/3.
  EXPECT_DOUBLE_EQ(solve_discrete_lyapunov(mat({{0.5}}), mat({{1}}))(0, 0), 4.0 / 3.0);
  // With a zero q, X stays zero and kTiny stops the loop after one step.
  EXPECT_EQ(solve_discrete_lyapunov(mat({{0.9, 0.2}, {0, 0.5}}), Matrix::Zero(2, 2)), Matrix(Matrix::Zero(2, 2)));
}

TEST(Lyapunov, Errors) {
  const Matrix a = mat({{0.5, 0}, {0, 0.5}});
  const std::string shape = "dimension mismatch: q must be square with the same dimension as a ";
  expect_error([] { solve_discrete_lyapunov(Matrix::Zero(2, 3), Matrix::Zero(2, 2)); }, Kind::NotSquare,
               "matrix must be square: a is 2x3");
  expect_error([&] { solve_discrete_lyapunov(a, Matrix::Zero(3, 3)); }, Kind::DimensionMismatch,
               shape + "(expected 2, got 3)");
  expect_error([&] { solve_discrete_lyapunov(a, Matrix::Zero(2, 4)); }, Kind::DimensionMismatch,
               shape + "(expected 2, got 4)");
  expect_error([] { solve_discrete_lyapunov(Matrix(0, 0), Matrix(0, 0)); }, Kind::EmptyInput, "empty input: a");
  expect_error([&] { solve_discrete_lyapunov(a, mat({{1, kNaN}, {0, 1}})); }, Kind::NonFinite,
               "non-finite value (NaN or infinity) in a / q");
  expect_error([] { solve_discrete_lyapunov(mat({{1}}), mat({{1}})); }, Kind::Unstable,
               "transition matrix is not stable: spectral radius 1 >= 1; the discrete Lyapunov equation has no "
               "stationary solution");
  // Shape errors come before the radius check, whatever the radius of a.
  expect_error([] { solve_discrete_lyapunov(mat({{0, 1.0000000000000002}, {1, 0}}), mat({{1}})); },
               Kind::DimensionMismatch, shape + "(expected 2, got 1)");
  // A radius one ulp above 1 is printed in full precision.
  expect_error([] { solve_discrete_lyapunov(mat({{-1.0000000000000002}}), mat({{1}})); }, Kind::Unstable,
               "transition matrix is not stable: spectral radius 1.0000000000000002 >= 1; the discrete Lyapunov "
               "equation has no stationary solution");
  // Stable, but X + U overflows in the first step, so the second A X A^T is not finite.
  expect_error([] { solve_discrete_lyapunov(mat({{0.495, 0.495}, {0.495, -0.495}}), Matrix::Constant(2, 2, 1e308)); },
               Kind::NonFinite, "non-finite value (NaN or infinity) in doubling iterate (intermediate overflow)");
  // Only the message format of no_convergence is checked here.
  expect_error([] { throw LinalgError::no_convergence(100, 2.5e-3); }, Kind::NoConvergence,
               "no convergence after 100 iterations (last relative update 2.5e-3)");
}

TEST(IsSymmetric, ExactComparison) {
  EXPECT_TRUE(is_symmetric(Matrix(0, 0)));
  EXPECT_FALSE(is_symmetric(Matrix::Zero(2, 3)));
  EXPECT_TRUE(is_symmetric(mat({{1, 2}, {2, 5}})));
  EXPECT_FALSE(is_symmetric(mat({{1, 2}, {std::nextafter(2.0, 3.0), 5}})));
  // NaN never equals itself, so a NaN pair off the diagonal is asymmetric.
  EXPECT_FALSE(is_symmetric(mat({{1, kNaN}, {kNaN, 1}})));
  // Diagonal entries are never compared, so NaN there passes.
  EXPECT_TRUE(is_symmetric(mat({{kNaN, 1}, {1, kNaN}})));
  // -0.0 == 0.0 holds, so the pair counts as symmetric.
  EXPECT_TRUE(is_symmetric(mat({{1, 0.0}, {-0.0, 1}})));
}

// ---------------------------------------------------------------- levinson

TEST(Autocovariances, MatchStatsmodelsAcovf) {
  const Vector g = autocovariances_biased(row("acov_y"), 12);
  EXPECT_LT(rel_err(g, row("acov_gamma")), 1e-13);
  // nlags = n - 1 is the longest allowed.
  const Vector s = autocovariances_biased(row("acov_short"), 7);
  EXPECT_LT(rel_err(s, row("acov_short_gamma")), 1e-13);
}

TEST(Autocovariances, ConstantAndErrors) {
  const Vector c = Vector::Constant(5, 3.25);
  // A constant series centres to zero, so every lag is exactly 0.
  EXPECT_EQ(autocovariances_biased(c, 4), Vector(Vector::Zero(5)));
  // The zero gamma(0) is then refused by levinson_durbin.
  expect_error([&] { levinson_durbin(autocovariances_biased(c, 2), 2); }, Kind::NotPositiveDefinite,
               "not positive definite: gamma(0) must be strictly positive");
  expect_error([] { autocovariances_biased(Vector(0), 0); }, Kind::EmptyInput, "empty input: y");
  // nlags 5 needs 6 observations, and the series has only 5.
  expect_error([&] { autocovariances_biased(c, 5); }, Kind::DimensionMismatch,
               "dimension mismatch: series must have at least nlags + 1 observations (expected 6, got 5)");
  Vector bad = c;
  bad[3] = kNaN;
  // One NaN anywhere in the series is rejected, even when only lag 1 is asked for.
  expect_error([&] { autocovariances_biased(bad, 1); }, Kind::NonFinite, "non-finite value (NaN or infinity) in y");
}

TEST(LevinsonDurbin, MatchesStatsmodels) {
  const Vector acov = row("acov_gamma");
  const LevinsonDurbin ld = levinson_durbin(acov, 12);
  const Matrix& phi = R("ld_phi");  // column k holds the order-k coefficients in rows 1..k
  ASSERT_EQ(ld.phis.size(), 12u);
  for (Index k = 1; k <= 12; ++k) {
    SCOPED_TRACE(k);
    // phis[k-1] is compared with rows 1..k of column k of the reference.
    EXPECT_LT(rel_err(ld.phis[static_cast<std::size_t>(k - 1)], phi.col(k).segment(1, k)), 1e-12);
  }
  EXPECT_LT(rel_err(ld.pacf, row("ld_pacf")), 1e-12);
  // sigma2[0] must be gamma(0) exactly, and only the other 12 entries are compared with the
  // reference.
  EXPECT_EQ(ld.sigma2[0], acov[0]);
  EXPECT_LT(rel_err(ld.sigma2.tail(12), row("ld_sigma").tail(12)), 1e-12);
}

TEST(LevinsonDurbin, SmallCasesAndErrors) {
  // With gamma = (1, 0.5): phi_11 = 0.5 / 1 and sigma2[1] = 1 * (1 - 0.25) = 0.75.
  const LevinsonDurbin one = levinson_durbin(mat({{1, 0.5}}).row(0).transpose(), 1);
  ASSERT_EQ(one.phis.size(), 1u);
  EXPECT_EQ(one.phis[0], Vector::Constant(1, 0.5));
  EXPECT_EQ(one.pacf, Eigen::Vector2d(1, 0.5));
  EXPECT_EQ(one.sigma2, Eigen::Vector2d(1, 0.75));

  // Order 0 ignores every entry after gamma(0), even a NaN.
  const LevinsonDurbin zero = levinson_durbin(Eigen::Vector2d(2.5, kNaN), 0);
  EXPECT_TRUE(zero.phis.empty());
  EXPECT_EQ(zero.pacf, Vector::Constant(1, 1.0));
  EXPECT_EQ(zero.sigma2, Vector::Constant(1, 2.5));

  const std::string pd = "not positive definite: ";
  expect_error([] { levinson_durbin(Vector(0), 0); }, Kind::EmptyInput, "empty input: acov");
  expect_error([] { levinson_durbin(Eigen::Vector2d(1, 0.5), 2); }, Kind::DimensionMismatch,
               "dimension mismatch: acov must have at least order + 1 entries (expected 3, got 2)");
  // A non-finite value inside gamma(0..p) is rejected.
  expect_error([] { levinson_durbin(Eigen::Vector3d(1, kInf, 0), 2); }, Kind::NonFinite,
               "non-finite value (NaN or infinity) in acov");
  expect_error([] { levinson_durbin(Eigen::Vector2d(-1, 0.5), 1); }, Kind::NotPositiveDefinite,
               pd + "gamma(0) must be strictly positive");
  // With gamma = (1, 1, 1), phi_11 = 1 / 1 already reaches magnitude 1 at order 1.
  expect_error([] { levinson_durbin(Eigen::Vector3d(1, 1, 1), 2); }, Kind::NotPositiveDefinite,
               pd +
                   "partial autocorrelation reached magnitude 1 during the Levinson-Durbin recursion "
                   "(autocovariance sequence is not positive definite at this order)");
}

// ---------------------------------------------------------------- strict Cholesky

namespace {

using TestKind = CholeskyTest::Kind;

const std::vector<CholeskyTest>& every_test() {
  // One of each kind, with 1e-13 as the floor of the two parameterised ones; the order matches the
  // boolean columns of the failure table below.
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
    // Symmetrised first, so kinds that read only the lower triangle match the reference factor of
    // the symmetric part.
    const Matrix a = symmetrize(R(key));
    const Matrix want = R(key + "_factor");
    const double want_logdet = R(key + "_logdet")(0, 0);
    for (const CholeskyTest& test : every_test()) {
      SCOPED_TRACE(key + " " + name(test));
      const std::optional<Matrix> l = cholesky_lower(a, test);
      ASSERT_TRUE(l.has_value());
      EXPECT_LT(rel_err(*l, want), 1e-13);
      EXPECT_TRUE(l->isLowerTriangular(0.0));
      const std::optional<Matrix> r = cholesky_upper(a, test);
      ASSERT_TRUE(r.has_value());
      // The upper factor must be the exact transpose of the lower one.
      EXPECT_EQ(*r, l->transpose());

      const std::optional<double> logdet = ln_det_spd(a, test);
      ASSERT_TRUE(logdet.has_value());
      EXPECT_NEAR(*logdet, want_logdet, 1e-12 * std::abs(want_logdet));

      const Index n = a.rows();
      const std::optional<Matrix> inv = inv_spd(a, test);
      ASSERT_TRUE(inv.has_value());
      // a times the inverse is checked against the identity, with a looser bound than the factor.
      EXPECT_LT(rel_err(a * *inv, Matrix::Identity(n, n)), 1e-9);

      const Vector x = Vector::LinSpaced(n, -1.0, 2.0);
      // The right-hand side is a times a known x, so the solve has a known answer; the matrix
      // overload is checked the same way.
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
    // Dereferenced unchecked, because every kind must accept this positive definite matrix.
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
    // Expected has_value per kind, in every_test order.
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
      // The lower and upper factors, the log-determinant, the inverse and the solve must all agree
      // for each kind and case.
      EXPECT_EQ(cholesky_lower(c.a, test).has_value(), want[i]);
      EXPECT_EQ(cholesky_upper(c.a, test).has_value(), want[i]);
      EXPECT_EQ(ln_det_spd(c.a, test).has_value(), want[i]);
      EXPECT_EQ(inv_spd(c.a, test).has_value(), want[i]);
      // A 2-row right-hand side fits every 2 x 2 case.
      EXPECT_EQ(solve_spd(c.a, Vector(Vector::Ones(2)), test).has_value(), want[i]);
    }
  }
}

TEST(StrictCholesky, FloorIsAParameter) {
  const Matrix a = mat({{1, 1}, {1, 1.0 + 1e-15}});  // second pivot about 1.1e-15
  // A pivot of about 1.1e-15 against a diagonal near 1 fails a relative floor of 1e-13 and passes
  // one of 1e-16.
  EXPECT_FALSE(cholesky_lower(a, CholeskyTest::relative_pivot(1e-13)).has_value());
  EXPECT_TRUE(cholesky_lower(a, CholeskyTest::relative_pivot(1e-16)).has_value());
  EXPECT_FALSE(cholesky_lower(a, CholeskyTest::no_jitter(1e-13)).has_value());
  // A floor of 0 accepts this strictly positive pivot.
  EXPECT_TRUE(cholesky_lower(a, CholeskyTest::no_jitter(0.0)).has_value());
  // The floor scales with the diagonal: the same matrix times 1e-200 fails alike.
  EXPECT_FALSE(cholesky_lower(Matrix(a * 1e-200), CholeskyTest::relative_pivot(1e-13)).has_value());
  EXPECT_TRUE(cholesky_lower(Matrix(a * 1e-200), CholeskyTest::relative_pivot(1e-16)).has_value());
  // The absolute floor is the smallest normal double.
  const Matrix sub = mat({{1e-310, 0}, {0, 1}});
  // A subnormal pivot fails even with a relative floor of 0, while positive_diagonal accepts it.
  EXPECT_FALSE(cholesky_lower(sub, CholeskyTest::relative_pivot(0.0)).has_value());
  EXPECT_TRUE(cholesky_lower(sub, CholeskyTest::positive_diagonal()).has_value());
}

TEST(StrictCholesky, NoJitterFactorsTheSymmetricPart) {
  // Symmetric part [[2, 0.5], [0.5, 2]]: L(1, 0) = 0.5 / sqrt 2. The other
  // tests read only the lower triangle, where a(1, 0) = 0.
  const Matrix a = mat({{2, 1}, {0, 2}});
  // L(1, 0) = 0.5 / sqrt 2, from the symmetric part's off-diagonal 0.5.
  EXPECT_DOUBLE_EQ((*cholesky_lower(a, CholeskyTest::no_jitter(1e-13)))(1, 0), 0.5 / std::sqrt(2.0));
  // positive_diagonal reads a(1, 0) = 0, so L(1, 0) is exactly zero.
  EXPECT_EQ((*cholesky_lower(a, CholeskyTest::positive_diagonal()))(1, 0), 0.0);
  // Non-finite symmetric part: no factor, no error.
  EXPECT_FALSE(cholesky_lower(mat({{1, kInf}, {0, 1}}), CholeskyTest::no_jitter(1e-13)).has_value());
}

TEST(StrictCholesky, NoJitterIsTheFirstRungOfTheLadder) {
  // Both sides of the 16-row switch to Eigen's blocked factorisation.
  for (const std::string key : {"chol_sigma_u", "chol_big"}) {
    SCOPED_TRACE(key);
    const Matrix a = R(key);
    const JitteredCholesky ladder = jittered_cholesky(a);
    // Exact equality with the ladder's unshifted first attempt, on both the small and the 40-row
    // matrix.
    EXPECT_EQ(*cholesky_lower(a, CholeskyTest::no_jitter(1e-13)), ladder.factor);
  }
  // A matrix that needs jitter has no strict factor.
  const Matrix needs_jitter = mat({{2.0 - 2e-10, 0.0}, {0.0, -2e-10}});
  EXPECT_GT(jittered_cholesky(needs_jitter).jitter, 0.0);
  // The negative second diagonal entry gives a negative pivot without a shift, so even a floor of
  // 0 refuses it.
  EXPECT_FALSE(cholesky_lower(needs_jitter, CholeskyTest::no_jitter(0.0)).has_value());
}

TEST(StrictCholesky, RelativePivotKeepsTheSequentialOrder) {
  // The sequential loop of the ladder (up to 16 rows) and RelativePivot share
  // their arithmetic: the factors agree bit for bit.
  const Matrix a = symmetrize(R("chol_growth"));
  // Exact equality of the two factors on chol_growth.
  EXPECT_EQ(*cholesky_lower(a, CholeskyTest::relative_pivot(1e-13)), jittered_cholesky(a).factor);
}

TEST(StrictCholesky, EmptyAndShapeErrors) {
  for (const CholeskyTest& test : every_test()) {
    SCOPED_TRACE(name(test));
    const std::optional<Matrix> l = cholesky_lower(Matrix(0, 0), test);
    // Only NoJitter refuses the empty matrix; the others return an empty factor with
    // log-determinant 0.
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
  const Matrix a = symmetrize(R("chol_sigma_u"));  // 5 x 5, positive definite
  const Index q = a.rows();
  // Row-major copy whose data() is handed to ldl_quadratic_form; a is symmetric, so either storage
  // order holds the same values.
  const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> s = a;
  const Vector g = Vector::LinSpaced(q, -2.0, 3.0);
  // Reference g^T a^-1 g from Eigen's partial-pivot LU.
  const double want = g.dot(Eigen::PartialPivLU<Matrix>(a).solve(g));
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
    // Every 2 x 2 case has a zero, negative or NaN pivot and must be refused.
    EXPECT_FALSE(ldl_quadratic_form<2>(2, m2.data(), gg, l2, ld2, w2).has_value());
  }
}
