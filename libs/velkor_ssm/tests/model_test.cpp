// Model building, check_psd, initial states and solve_i_minus_t: the paths no
// Python function reaches (ar_loglik and local_level_smooth build only the
// two ready-made models).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "velkor_ssm/error.hpp"
#include "velkor_ssm/model.hpp"
#include "reference.hpp"

namespace velkor::ssm {
namespace {

// Non-finite values used to trip the finiteness checks; a NaN or infinity in any matrix or vector
// must be reported before any PSD check.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using testing::reference;

// Fills a rows x cols matrix from a row-major list, which must hold rows * cols values: mat(2, 2,
// {0.5, 0.1, 0.0, 0.3}) puts 0.1 at (0, 1).
Matrix mat(Index rows, Index cols, std::initializer_list<double> row_major) {
  Matrix m(rows, cols);
  auto it = row_major.begin();
  for (Index i = 0; i < rows; ++i)
    for (Index j = 0; j < cols; ++j) m(i, j) = *it++;
  return m;
}

// A valid p = 2, m = 2, r = 1 builder.
SsmBuilder valid() {
  // Each matrix fits its slot and T is upper triangular with eigenvalues 0.5 and 0.3, so the model
  // builds and has a stationary start; tests copy it and spoil one piece so any error must come
  // from that piece.
  SsmBuilder b(2, 2, 1);
  b.design(Matrix::Identity(2, 2))
      .obs_cov(Matrix::Identity(2, 2))
      .transition(mat(2, 2, {0.5, 0.1, 0.0, 0.3}))
      .selection(Matrix::Ones(2, 1))
      .state_cov(Matrix::Ones(1, 1));
  return b;
}

// Returns the SsmError text thrown by build(), or an empty string when build succeeds; an
// exception of another type propagates and fails the test.
std::string build_error(const SsmBuilder& b) {
  try {
    (void)b.build();
  } catch (const SsmError& e) {
    return e.what();
  }
  return "";
}

// Rebuilds a dimension-mismatch message from its sizes, e.g. mismatch("Z must be p x m", 2, 3)
// gives "dimension mismatch: Z must be p x m (expected 2, got 3)".
std::string mismatch(const char* what, int expected, int got) {
  return std::string("dimension mismatch: ") + what + " (expected " + std::to_string(expected) + ", got " +
         std::to_string(got) + ")";
}

TEST(SsmBuild, DimensionsAndMissingMatrices) {
  SsmBuilder zero_p(0, 1, 1);
  zero_p.design(Matrix::Ones(1, 1));  // nothing else: the dimensions are checked first
  EXPECT_EQ(build_error(zero_p), "invalid argument: model dimensions p, m, r must all be at least 1");
  // r = 0 with no matrices at all still reports the dimensions, not a missing Z.
  EXPECT_EQ(build_error(SsmBuilder(1, 1, 0)), "invalid argument: model dimensions p, m, r must all be at least 1");
  SsmBuilder no_rq(1, 1, 1);
  no_rq.design(Matrix::Ones(1, 1)).obs_cov(Matrix::Ones(1, 1)).transition(Matrix::Ones(1, 1));
  // Z, H and T are set but R and Q are not; R is named, so among absent matrices R is reported
  // before Q.
  EXPECT_EQ(build_error(no_rq), "system matrix R was not supplied to the builder");
  EXPECT_EQ(build_error(SsmBuilder(1, 1, 1)), "system matrix Z was not supplied to the builder");
}

// The ten shape tests in order: each row breaks one dimension of a valid model
// while every later matrix is broken too, so only the first test may report.
TEST(SsmBuild, ShapeChecksInOrder) {
  // breakit spoils one dimension of one matrix; message is the only text build may report for that
  // row.
  struct Case {
    std::function<void(SsmBuilder&)> breakit;
    std::string message;
  };
  // A 3 x 3 matrix fits no slot of the p = 2, m = 2, r = 1 model, so any shape check it reaches
  // would fail.
  const Matrix bad = Matrix::Ones(3, 3);
  const std::vector<Case> cases = {
      {[](SsmBuilder& b) { b.design(Matrix::Ones(3, 2)); }, mismatch("Z must be p x m", 2, 3)},
      {[](SsmBuilder& b) { b.design(Matrix::Ones(2, 3)); }, mismatch("Z must be p x m", 2, 3)},
      {[](SsmBuilder& b) { b.obs_cov(Matrix::Ones(3, 2)); }, mismatch("H must be p x p", 2, 3)},
      {[](SsmBuilder& b) { b.obs_cov(Matrix::Ones(2, 1)); }, mismatch("H must be p x p", 2, 1)},
      {[](SsmBuilder& b) { b.transition(Matrix::Ones(1, 2)); }, mismatch("T must be m x m", 2, 1)},
      {[](SsmBuilder& b) { b.transition(Matrix::Ones(2, 4)); }, mismatch("T must be m x m", 2, 4)},
      {[](SsmBuilder& b) { b.selection(Matrix::Ones(3, 1)); }, mismatch("R must be m x r", 2, 3)},
      {[](SsmBuilder& b) { b.selection(Matrix::Ones(2, 2)); }, mismatch("R must be m x r", 1, 2)},
      {[](SsmBuilder& b) { b.state_cov(Matrix::Ones(2, 1)); }, mismatch("Q must be r x r", 1, 2)},
      {[](SsmBuilder& b) { b.state_cov(Matrix::Ones(1, 3)); }, mismatch("Q must be r x r", 1, 3)},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SsmBuilder b = valid();
    cases[k].breakit(b);
    // Later matrices get a wrong shape and a NaN too.
    Matrix nan_bad = bad;
    nan_bad(0, 0) = kNaN;
    // Rows 2i and 2i + 1 break matrix i in the order Z, H, T, R, Q, and each threshold spoils only
    // the matrices after it: row 4 (T) also spoils R and Q but leaves Z and H valid. The expected
    // text thus appears only if no shape or finiteness check on a later matrix runs first.
    if (k < 8) b.state_cov(nan_bad);
    if (k < 6) b.selection(nan_bad);
    if (k < 4) b.transition(nan_bad);
    if (k < 2) b.obs_cov(nan_bad);
    EXPECT_EQ(build_error(b), cases[k].message) << "row " << k;
  }
}

TEST(SsmBuild, FinitenessThenPsdThenInterceptsThenInitialization) {
  // Each row plants the named fault plus, where there is one, a fault a later check would catch,
  // so the row passes only if checks run as listed: finiteness of Z, H, T, R, Q; PSD of H then Q;
  // length then finiteness of c, then of d; then the initialization's a1, P1 shape, finiteness and
  // PSD, or the mixed flag count.
  const std::vector<std::pair<std::function<void(SsmBuilder&)>, std::string>> cases = {
      {[](SsmBuilder& b) { b.design(mat(2, 2, {1, 0, 0, kInf})).obs_cov(-Matrix::Identity(2, 2)); },
       "non-finite value (NaN or infinity) in Z"},
      {[](SsmBuilder& b) { b.obs_cov(mat(2, 2, {1, kNaN, kNaN, 1})).transition(Matrix::Constant(2, 2, kNaN)); },
       "non-finite value (NaN or infinity) in H"},
      {[](SsmBuilder& b) { b.transition(Matrix::Constant(2, 2, kNaN)).selection(Matrix::Constant(2, 1, kInf)); },
       "non-finite value (NaN or infinity) in T"},
      {[](SsmBuilder& b) { b.selection(Matrix::Constant(2, 1, kInf)).state_cov(Matrix::Constant(1, 1, kNaN)); },
       "non-finite value (NaN or infinity) in R"},
      {[](SsmBuilder& b) { b.state_cov(Matrix::Constant(1, 1, -kInf)).obs_cov(-Matrix::Identity(2, 2)); },
       "non-finite value (NaN or infinity) in Q"},
      {[](SsmBuilder& b) { b.obs_cov(-Matrix::Identity(2, 2)).state_cov(-Matrix::Ones(1, 1)); },
       "H must be symmetric positive semidefinite (within the jitter-ladder tolerance)"},
      {[](SsmBuilder& b) { b.state_cov(-Matrix::Ones(1, 1)).state_intercept(Vector::Zero(3)); },
       "Q must be symmetric positive semidefinite (within the jitter-ladder tolerance)"},
      {[](SsmBuilder& b) { b.state_intercept(Vector::Zero(3)).obs_intercept(Vector::Zero(1)); },
       mismatch("state intercept c must have length m", 2, 3)},
      {[](SsmBuilder& b) { b.state_intercept(Vector::Constant(2, kNaN)).obs_intercept(Vector::Zero(1)); },
       "non-finite value (NaN or infinity) in state intercept c"},
      {[](SsmBuilder& b) {
         // The Known start also has a1 of length 1, which is wrong; d's length must still be
         // reported first.
         b.obs_intercept(Vector::Zero(1)).initialization(Initialization::known(Vector::Zero(1), Matrix::Zero(2, 2)));
       },
       mismatch("observation intercept d must have length p", 2, 1)},
      {[](SsmBuilder& b) {
         // One mixed flag for m = 2 is also wrong, so d's finiteness must be checked before the
         // initialization.
         b.obs_intercept(Vector::Constant(2, kInf)).initialization(Initialization::mixed({true}));
       },
       "non-finite value (NaN or infinity) in observation intercept d"},
      {[](SsmBuilder& b) { b.initialization(Initialization::known(Vector::Zero(3), Matrix::Zero(2, 2))); },
       mismatch("Known initialization a1 must have length m", 2, 3)},
      {[](SsmBuilder& b) { b.initialization(Initialization::known(Vector::Constant(2, kNaN), Matrix::Zero(1, 1))); },
       "non-finite value (NaN or infinity) in Known initialization a1"},
      {[](SsmBuilder& b) { b.initialization(Initialization::known(Vector::Zero(2), Matrix::Zero(1, 2))); },
       mismatch("Known initialization P1 must be m x m", 2, 1)},
      {[](SsmBuilder& b) { b.initialization(Initialization::known(Vector::Zero(2), Matrix::Zero(2, 3))); },
       mismatch("Known initialization P1 must be m x m", 2, 3)},
      {[](SsmBuilder& b) {
         // a1 and the shape of P1 are valid here, so only P1's values can fail.
         b.initialization(Initialization::known(Vector::Zero(2), Matrix::Constant(2, 2, kInf)));
       },
       "non-finite value (NaN or infinity) in Known initialization P1"},
      {[](SsmBuilder& b) { b.initialization(Initialization::known(Vector::Zero(2), -Matrix::Identity(2, 2))); },
       "P1 must be symmetric positive semidefinite (within the jitter-ladder tolerance)"},
      {[](SsmBuilder& b) { b.initialization(Initialization::mixed({true, false, true})); },
       mismatch("Mixed initialization diffuse flags must have length m", 2, 3)},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SsmBuilder b = valid();
    cases[k].first(b);
    EXPECT_EQ(build_error(b), cases[k].second) << "row " << k;
  }
}

// build stores H and P1 as the mean of each matrix and its transpose, and leaves unset intercepts
// as zero vectors of lengths m and p.
TEST(SsmBuild, StoresSymmetrisedCovariancesAndIntercepts) {
  SsmBuilder b = valid();
  b.obs_cov(mat(2, 2, {1.0, 0.5, 0.5 + 1e-9, 1.0}));
  b.initialization(Initialization::known(Vector::Ones(2), mat(2, 2, {2.0, 0.25, 0.25 + 2e-9, 1.0})));
  const LinearGaussianSSM m = b.build();
  // Computed the same way as the symmetrising average, so the exact EXPECT_EQ holds bit for bit.
  const double avg = (0.5 + (0.5 + 1e-9)) * 0.5;
  EXPECT_EQ(m.H()(0, 1), avg);
  EXPECT_EQ(m.H()(1, 0), avg);
  // The averaged off-diagonal 0.5 is nonzero, so H does not count as diagonal.
  EXPECT_FALSE(m.h_diagonal());
  EXPECT_EQ(m.initialization().p1(1, 0), (0.25 + (0.25 + 2e-9)) * 0.5);
  EXPECT_EQ(m.c(), Vector::Zero(2));
  EXPECT_EQ(m.d(), Vector::Zero(2));
}

// An asymmetry of 1e-9 passes and one of 1e-7 fails when the largest entry is 1, which puts the
// unit-scale tolerance between the two.
TEST(SsmCheckPsd, SymmetryToleranceIsAbsoluteAtUnitScale) {
  EXPECT_NO_THROW(check_psd(mat(2, 2, {1, 0.5, 0.5 + 1e-9, 1}), "H"));
  try {
    check_psd(mat(2, 2, {1, 0.5, 0.5 + 1e-7, 1}), "H");
    // Reached only when check_psd returns instead of throwing.
    ADD_FAILURE();
  } catch (const SsmError& e) {
    EXPECT_EQ(e.kind(), SsmError::Kind::NotPsd);
    EXPECT_STREQ(e.what(), "H must be symmetric positive semidefinite (within the jitter-ladder tolerance)");
  }
  // Scaled by the largest entry: 1e-5 off at scale 1e4 is within 1e-8 * 1e4.
  EXPECT_NO_THROW(check_psd(mat(2, 2, {1e4, 1.0, 1.0 + 1e-5, 1e4}), "Q"));
  // The zero matrix passes (the jitter ladder factors it); a negative one does not.
  EXPECT_EQ(check_psd(Matrix::Zero(1, 1), "H"), Matrix::Zero(1, 1));
  EXPECT_THROW(check_psd(-Matrix::Ones(1, 1), "Q"), SsmError);
  // The returned matrix is the unjittered average.
  EXPECT_EQ(check_psd(mat(2, 2, {1, 0.5, 0.5 + 1e-9, 1}), "H")(0, 1), (0.5 + (0.5 + 1e-9)) * 0.5);
}

// h_diagonal has no tolerance: an off-diagonal of 1e-300 is enough to make it false.
TEST(SsmBuild, HDiagonalIsExact) {
  SsmBuilder b = valid();
  EXPECT_TRUE(b.build().h_diagonal());
  b.obs_cov(mat(2, 2, {1, 1e-300, 1e-300, 1}));
  EXPECT_FALSE(b.build().h_diagonal());
}

// With coefficient 0.5 the stationary start gives p_star = 3 / (1 - 0.5^2) = 4 and a1 = 1 / (1 -
// 0.5) = 2; p_inf is zero since no state is diffuse.
TEST(SsmReadyMade, ArInitialStateAndLocalLevel) {
  const LinearGaussianSSM ar = LinearGaussianSSM::ar({0.5}, 3.0, 1.0);
  const InitialState s = ar.initial_state();
  EXPECT_DOUBLE_EQ(s.a1[0], 2.0);
  EXPECT_DOUBLE_EQ(s.p_star(0, 0), 3.0 / 0.75);
  EXPECT_EQ(s.p_inf(0, 0), 0.0);

  // Companion form: the coefficients fill T's first column with ones on the superdiagonal, and Z
  // and R both pick the first state only.
  const LinearGaussianSSM ar3 = LinearGaussianSSM::ar({0.5, 0.2, -0.1}, 1.0, 0.0);
  EXPECT_EQ(ar3.T(), mat(3, 3, {0.5, 1, 0, 0.2, 0, 1, -0.1, 0, 0}));
  EXPECT_EQ(ar3.Z(), mat(1, 3, {1, 0, 0}));
  EXPECT_EQ(ar3.R(), mat(3, 1, {1, 0, 0}));
  EXPECT_EQ(ar3.H()(0, 0), 0.0);

  // A unit root builds, but its stationary start fails.
  const LinearGaussianSSM unit = LinearGaussianSSM::ar({1.0}, 1.0, 0.0);
  try {
    (void)unit.initial_state();
    ADD_FAILURE();
  } catch (const SsmError& e) {
    EXPECT_EQ(e.kind(), SsmError::Kind::Linalg);
  }
  // The local level starts fully diffuse: a1 = 0, p_star = 0 and p_inf = 1.
  const LinearGaussianSSM ll = LinearGaussianSSM::local_level(2.0, 0.5);
  const InitialState l = ll.initial_state();
  EXPECT_EQ(l.a1[0], 0.0);
  EXPECT_EQ(l.p_star(0, 0), 0.0);
  EXPECT_EQ(l.p_inf(0, 0), 1.0);
}

// State 0 has a unit root, while states 1 and 2 form a stationary block (eigenvalues near 0.76 and
// -0.26) with column 0 of T zero below the top, so a mixed start with state 0 diffuse is allowed;
// the nonzero c gives that block a nonzero mean.
SsmBuilder mixed_model() {
  SsmBuilder b(1, 3, 2);
  b.design(mat(1, 3, {1, 0, 0}))
      .obs_cov(Matrix::Ones(1, 1))
      .transition(mat(3, 3, {1.0, 0.3, 0.0, 0.0, 0.5, 1.0, 0.0, 0.2, 0.0}))
      .selection(mat(3, 2, {1.0, 0.0, 0.0, 1.0, 0.0, 0.4}))
      .state_cov(mat(2, 2, {0.5, 0.1, 0.1, 1.2}))
      .state_intercept((Vector(3) << 0.1, 0.4, -0.2).finished());
  return b;
}

// Flags (true, false, false): state 0 gets a1 = 0, p_inf = 1 and a zero row and column of p_star,
// while the stationary mean and covariance of states 1 and 2 are placed at indices 1 and 2.
TEST(SsmMixedInitialization, StationaryBlockScatteredFromReference) {
  const auto ref = reference();
  SsmBuilder b = mixed_model();
  b.initialization(Initialization::mixed({true, false, false}));
  const InitialState s = b.build().initial_state();
  const Matrix& p_ss = ref.at("mixed_p_ss");
  const Matrix& a_ss = ref.at("mixed_a_ss");
  EXPECT_EQ(s.a1[0], 0.0);
  EXPECT_EQ(s.p_inf, mat(3, 3, {1, 0, 0, 0, 0, 0, 0, 0, 0}));
  for (Index i = 0; i < 3; ++i) {
    EXPECT_EQ(s.p_star(0, i), 0.0);
    EXPECT_EQ(s.p_star(i, 0), 0.0);
  }
  for (Index w = 0; w < 2; ++w) {
    EXPECT_NEAR(s.a1[w + 1], a_ss(0, w), 1e-14);
    // The tolerance is relative to the largest entry of the reference covariance.
    for (Index i = 0; i < 2; ++i) EXPECT_NEAR(s.p_star(w + 1, i + 1), p_ss(w, i), 1e-13 * p_ss.cwiseAbs().maxCoeff());
  }
}

TEST(SsmMixedInitialization, StationaryStatesMustNotBeDrivenByDiffuseOnes) {
  SsmBuilder b = mixed_model();
  Matrix t = mat(3, 3, {1.0, 0.3, 0.0, 0.3, 0.5, 1.0, 0.0, 0.2, 0.0});  // T[1, 0] != 0
  b.transition(t).initialization(Initialization::mixed({true, false, false}));
  const LinearGaussianSSM m = b.build();  // accepted by build, refused at the first initial_state
  try {
    (void)m.initial_state();
    ADD_FAILURE();
  } catch (const SsmError& e) {
    EXPECT_STREQ(e.what(),
                 "invalid argument: Mixed initialization requires T[stationary, diffuse] = 0: the stationary block "
                 "must not be driven by diffuse states");
  }
  // Two states, flags (true, false): T[1, 0] != 0 is refused, T[0, 1] != 0 is fine.
  SsmBuilder two(1, 2, 2);
  two.design(mat(1, 2, {1, 0}))
      .obs_cov(Matrix::Ones(1, 1))
      .transition(mat(2, 2, {1.0, 0.0, 0.3, 0.5}))
      .selection(Matrix::Identity(2, 2))
      .state_cov(Matrix::Identity(2, 2))
      .initialization(Initialization::mixed({true, false}));
  // T[1, 0] = 0.3 lets the diffuse state drive the stationary one, so initial_state throws.
  EXPECT_THROW((void)two.build().initial_state(), SsmError);
  two.transition(mat(2, 2, {1.0, 0.7, 0.0, 0.5}));  // diffuse state driven by the stationary one: fine
  const InitialState s = two.build().initial_state();
  // The stationary state alone has coefficient 0.5 and unit shock variance, so its variance is 1 /
  // (1 - 0.5^2).
  EXPECT_DOUBLE_EQ(s.p_star(1, 1), 1.0 / 0.75);
}

TEST(SsmMixedInitialization, AllTrueIsDiffuseAllFalseIsStationary) {
  SsmBuilder b = mixed_model();
  Matrix t = mat(3, 3, {0.9, 0.3, 0.0, 0.0, 0.5, 1.0, 0.0, 0.2, 0.0});  // stationary as a whole
  b.transition(t);
  // T(0, 0) = 0.9 makes the whole T stationary; each start is set on its own copy of b, so no
  // initialization carries over.
  const InitialState diffuse = SsmBuilder(b).initialization(Initialization::diffuse()).build().initial_state();
  const InitialState all_true =
      SsmBuilder(b).initialization(Initialization::mixed({true, true, true})).build().initial_state();
  EXPECT_EQ(all_true.a1, diffuse.a1);
  EXPECT_EQ(all_true.p_star, diffuse.p_star);
  EXPECT_EQ(all_true.p_inf, diffuse.p_inf);
  const InitialState stat = SsmBuilder(b).initialization(Initialization::stationary()).build().initial_state();
  const InitialState all_false =
      SsmBuilder(b).initialization(Initialization::mixed({false, false, false})).build().initial_state();
  EXPECT_EQ(all_false.a1, stat.a1);
  EXPECT_EQ(all_false.p_star, stat.p_star);
  // An all-false mixed start has no diffuse part, so p_inf is checked against zero directly.
  EXPECT_EQ(all_false.p_inf, Matrix::Zero(3, 3));
}

TEST(SsmSolveIMinusT, ZeroInterceptAndSingularSystem) {
  const Matrix unit = mat(2, 2, {1.0, 0.0, 0.0, 0.5});  // I - T singular
  // I - T = diag(0, 0.5) is singular, yet a zero intercept still yields the zero mean without an
  // error.
  EXPECT_EQ(solve_i_minus_t(unit, Vector::Zero(2)), Vector::Zero(2));
  try {
    (void)solve_i_minus_t(unit, (Vector(2) << 1.0, 0.0).finished());
    ADD_FAILURE();
  } catch (const SsmError& e) {
    EXPECT_STREQ(e.what(),
                 "linear algebra failure: not positive definite: I - T is singular: the state process has a unit "
                 "root, so no unconditional mean exists (use diffuse initialization for the nonstationary states)");
  }
  // A pivot swap: the first column of I - T is (0.1, 2).
  const Matrix t = mat(2, 2, {0.9, 0.5, -2.0, 0.3});
  const Vector c = (Vector(2) << 1.0, -1.0).finished();
  const Vector x = solve_i_minus_t(t, c);
  // Multiplying back by I - T must reproduce c to within 1e-14.
  const Vector back = (Matrix::Identity(2, 2) - t) * x;
  EXPECT_NEAR(back[0], c[0], 1e-14);
  EXPECT_NEAR(back[1], c[1], 1e-14);
}

}  // namespace
}  // namespace velkor::ssm
