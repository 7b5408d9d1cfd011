// The univariate filter on models no Python function builds: p = 2 with
// partly missing periods, a non-diagonal H, the input checks and the
// likelihood-only path.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "velkor_ssm/error.hpp"
#include "velkor_ssm/filter.hpp"
#include "velkor_ssm/model.hpp"

namespace velkor::ssm {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLog2Pi = 1.8378770664093453;

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const SsmError& e) {
    return e.what();
  }
  return "";
}

// Two noisy measurements of one AR(1) state with a known start.
LinearGaussianSSM two_sensor(double h01 = 0.0) {
  Matrix h(2, 2);
  h << 0.5, h01, h01, 2.0;
  SsmBuilder b(2, 1, 1);
  b.design((Matrix(2, 1) << 1.0, 2.0).finished())
      .obs_cov(h)
      .transition(Matrix::Constant(1, 1, 0.8))
      .selection(Matrix::Ones(1, 1))
      .state_cov(Matrix::Constant(1, 1, 1.5))
      .obs_intercept((Vector(2) << 0.1, -0.2).finished())
      .initialization(Initialization::known(Vector::Constant(1, 0.3), Matrix::Constant(1, 1, 2.0)));
  return b.build();
}

TEST(SsmFilter, PartlyMissingPeriodsByHand) {
  const LinearGaussianSSM model = two_sensor();
  Matrix y(3, 2);
  y << kNaN, 3.0,   // element 0 missing
      1.0, -0.5,    // both observed
      kNaN, kNaN;   // nothing observed
  const FilterOutput out = filter_univariate(model, y);
  ASSERT_EQ(out.num_steps(), 6u);
  EXPECT_FALSE(out.step(0).used);
  EXPECT_EQ(out.step(0).m_star.size(), 0);
  EXPECT_EQ(out.step(0).v, 0.0);
  EXPECT_TRUE(out.step(1).used);
  EXPECT_FALSE(out.step(4).used);
  EXPECT_FALSE(out.step(5).used);
  EXPECT_EQ(out.d_diffuse, 0u);

  // Period 0, element 1 alone: scalar Kalman update by hand.
  double a = 0.3, p = 2.0, ll = 0.0;
  auto update = [&](double yv, double d, double z, double h) {
    const double v = (yv - d) - z * a;
    const double f = z * p * z + h;
    const double k = p * z / f;
    a += v * k;
    p -= p * z * k;
    ll -= 0.5 * (v * v / f + std::log(f) + kLog2Pi);
    return std::pair{v, f};
  };
  auto [v1, f1] = update(3.0, -0.2, 2.0, 2.0);
  EXPECT_NEAR(out.step(1).v, v1, 1e-15);
  EXPECT_NEAR(out.step(1).f_star, f1, 1e-15);
  EXPECT_NEAR(out.filtered_states[0](0, 0), a, 1e-15);
  EXPECT_NEAR(out.filtered_pstar[0](0, 0), p, 1e-15);
  a = 0.8 * a;
  p = 0.8 * p * 0.8 + 1.5;
  EXPECT_NEAR(out.predicted_states[1](0, 0), a, 1e-15);
  update(1.0, 0.1, 1.0, 0.5);
  update(-0.5, -0.2, 2.0, 2.0);
  EXPECT_NEAR(out.filtered_states[1](0, 0), a, 1e-14);
  a = 0.8 * a;
  p = 0.8 * p * 0.8 + 1.5;
  // The empty period changes nothing but is still predicted through.
  EXPECT_NEAR(out.filtered_states[2](0, 0), a, 1e-14);
  EXPECT_NEAR(out.predicted_pstar[3](0, 0), 0.8 * p * 0.8 + 1.5, 1e-14);
  EXPECT_NEAR(out.loglik, ll, 1e-13);
  EXPECT_EQ(out.predicted_states.size(), 4u);
  EXPECT_EQ(out.filtered_pstar.size(), 3u);
  // The likelihood path runs the same arithmetic.
  EXPECT_EQ(model.loglike(y), out.loglik);
}

TEST(SsmFilter, InputChecksInOrder) {
  const LinearGaussianSSM nondiag = two_sensor(1e-300);
  const Matrix wrong_shape = Matrix::Ones(2, 3);
  const std::string nondiag_text =
      "the univariate filtering path requires a diagonal observation covariance H; pre-whiten the observations or "
      "use the matrix filter";
  EXPECT_EQ(error_of([&] { (void)filter_univariate(nondiag, wrong_shape); }), nondiag_text);
  EXPECT_EQ(error_of([&] { (void)nondiag.loglike(wrong_shape); }), nondiag_text);

  const LinearGaussianSSM model = two_sensor();
  EXPECT_EQ(error_of([&] { (void)filter_univariate(model, Matrix::Ones(0, 3)); }),
            "dimension mismatch: observations y must be n x p (one column per observation element) (expected 2, got 3)");
  EXPECT_EQ(error_of([&] { (void)filter_univariate(model, Matrix::Ones(0, 2)); }),
            "invalid argument: observations y must contain at least one time period");
  Matrix inf = Matrix::Ones(2, 2);
  inf(1, 1) = -std::numeric_limits<double>::infinity();
  EXPECT_EQ(error_of([&] { (void)model.loglike(inf); }),
            "non-finite value (NaN or infinity) in y (entries must be finite or NaN-for-missing)");
}

TEST(SsmFilter, LocalLevelOneObservationAndAllMissing) {
  const LinearGaussianSSM ll = LinearGaussianSSM::local_level(2.0, 0.5);
  const FilterOutput one = filter_univariate(ll, Matrix::Constant(1, 1, 4.0));
  EXPECT_EQ(one.d_diffuse, 1u);
  EXPECT_EQ(one.loglik, -0.5 * kLog2Pi);
  EXPECT_EQ(one.filtered_states[0](0, 0), 4.0);
  EXPECT_EQ(one.filtered_pstar[0](0, 0), 2.0);
  EXPECT_EQ(one.predicted_states[1](0, 0), 4.0);
  EXPECT_EQ(one.predicted_pstar[1](0, 0), 2.5);
  EXPECT_EQ(one.predicted_pinf[0](0, 0), 1.0);
  EXPECT_EQ(one.predicted_pinf[1](0, 0), 0.0);
  EXPECT_EQ(one.step(0).m_inf.size(), 1);
  EXPECT_EQ(one.step(0).f_inf, 1.0);

  const FilterOutput none = filter_univariate(ll, Matrix::Constant(4, 1, kNaN));
  EXPECT_EQ(none.loglik, 0.0);
  EXPECT_EQ(none.d_diffuse, 4u);
  for (std::size_t t = 0; t < 4; ++t) {
    EXPECT_FALSE(none.step(t).used);
    EXPECT_EQ(none.predicted_states[t](0, 0), 0.0);
    EXPECT_EQ(none.predicted_pinf[t](0, 0), 1.0);
    EXPECT_EQ(none.predicted_pstar[t](0, 0), 0.5 * static_cast<double>(t));
  }
}

TEST(SsmFilter, ExactlyKnownStateIsSkipped) {
  // H = 0 and a state known exactly: F* = 0, the element adds nothing.
  SsmBuilder b(1, 1, 1);
  b.design(Matrix::Ones(1, 1))
      .obs_cov(Matrix::Zero(1, 1))
      .transition(Matrix::Ones(1, 1))
      .selection(Matrix::Ones(1, 1))
      .state_cov(Matrix::Zero(1, 1))
      .initialization(Initialization::known(Vector::Ones(1), Matrix::Zero(1, 1)));
  const FilterOutput out = filter_univariate(b.build(), Matrix::Constant(3, 1, 5.0));
  EXPECT_EQ(out.loglik, 0.0);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_FALSE(out.step(k).used);
}

// The likelihood path hands the periods after the diffuse prefix to a
// fixed-size loop for small states, and replays the gains once P stops
// changing; it must give the recording filter's loglik to the bit. Two
// observation elements (one loading exactly zero), missing values that break
// the replay, known, stationary and diffuse starts, dimensions 1 to 6.
TEST(SsmFilter, LikelihoodPathMatchesTheRecordingFilterBitForBit) {
  std::mt19937_64 gen(7);
  std::normal_distribution<double> norm;
  for (Index m = 1; m <= 6; ++m) {
    for (int start = 0; start < 3; ++start) {
      Matrix t = Matrix::Zero(m, m);
      for (Index j = 0; j < m; ++j) t(0, j) = 0.4 / static_cast<double>(j + 1) * (j % 2 == 0 ? 1.0 : -1.0);
      for (Index i = 1; i < m; ++i) t(i, i - 1) = 1.0;
      if (start == 2) t(0, 0) = 1.0;  // a unit root: diffuse prefix
      Matrix z = Matrix::Zero(2, m);
      for (Index j = 0; j < m; ++j) z(0, j) = 1.0 / static_cast<double>(j + 1);
      z(1, 0) = 0.5;  // the other loadings exactly zero
      Matrix r = Matrix::Zero(m, 1);
      r(0, 0) = 1.0;
      if (m > 1) r(1, 0) = 0.3;
      Initialization init = start == 0 ? Initialization::known(Vector::Constant(m, 0.2), Matrix::Identity(m, m))
                            : start == 1 ? Initialization::stationary()
                                         : Initialization::diffuse();
      SsmBuilder b(2, static_cast<std::uint64_t>(m), 1);
      b.design(z)
          .obs_cov((Matrix(2, 2) << 0.7, 0.0, 0.0, 1.3).finished())
          .transition(t)
          .selection(r)
          .state_cov(Matrix::Constant(1, 1, 0.9))
          .obs_intercept((Vector(2) << 0.1, -0.3).finished())
          .state_intercept(Vector::Constant(m, start == 2 ? 0.0 : 0.05))
          .initialization(init);
      const LinearGaussianSSM model = b.build();
      Matrix y(240, 2);
      for (Index k = 0; k < y.size(); ++k) y.data()[k] = norm(gen);
      y(3, 0) = kNaN;
      y(10, 1) = kNaN;
      y(40, 0) = kNaN;
      y(40, 1) = kNaN;
      const FilterOutput out = filter_univariate(model, y);
      ASSERT_TRUE(std::isfinite(out.loglik));
      EXPECT_EQ(model.loglike(y), out.loglik) << "m = " << m << ", start " << start;
    }
  }
}

}  // namespace
}  // namespace velkor::ssm
