// Library paths no Python function reaches: differencing, unpack, the ARMA
// state-space form, the parameter transform, the starting-value rules and the
// two-stage selection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "velkor_arima/diff.hpp"
#include "velkor_arima/error.hpp"
#include "velkor_arima/estimate.hpp"
#include "velkor_arima/spec.hpp"
#include "velkor_arima/ssm.hpp"
#include "velkor_optim/error.hpp"
#include "velkor_optim/tests/support.hpp"
#include "velkor_ssm/tests/reference.hpp"

namespace velkor::arima {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a Vector from a braced list of values.
Vector vec(std::initializer_list<double> v) {
  Vector out(static_cast<Index>(v.size()));
  Index i = 0;
  for (double x : v) out[i++] = x;
  return out;
}

// Returns the message of a velkor::Error thrown by f, or an empty string when f returns normally;
// other exception types propagate.
template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const velkor::Error& e) {
    return e.what();
  }
  return "";
}

TEST(ArimaDifference, TailsAndErrors) {
  // Squares {1, 4, 9, 16} differenced once give {3, 5, 7} and twice give {2, 2}; tails keep the
  // last y (16) and the last first difference (7).
  const Differenced two = difference(vec({1, 4, 9, 16}), 2);
  EXPECT_EQ(two.w, vec({2, 2}));
  EXPECT_EQ(two.tails, (std::vector<double>{16, 7}));
  const Differenced zero = difference(vec({3, 1}), 0);
  EXPECT_EQ(zero.w, vec({3, 1}));
  EXPECT_TRUE(zero.tails.empty());
  EXPECT_EQ(error_of([] { difference(vec({1, 2, 3}), 3); }),
            "insufficient observations: need at least 4 usable observations, got 3");
  EXPECT_EQ(error_of([] { difference(Vector(0), 0); }),
            "insufficient observations: need at least 1 usable observations, got 0");
  // Two observations with d = 5 would also be too few, so finiteness is checked before length.
  EXPECT_EQ(error_of([] { difference(vec({1, kNaN}), 5); }), "non-finite value (NaN or infinity) in y");
}

TEST(ArimaSpec, NamesAndUnpack) {
  const ArimaSpec s{2, 0, 1, true};
  EXPECT_EQ(s.param_names(), (std::vector<std::string>{"const", "ar.L1", "ar.L2", "ma.L1", "sigma2"}));
  EXPECT_EQ((ArimaSpec{0, 1, 0, false}.param_names()), (std::vector<std::string>{"sigma2"}));
  EXPECT_EQ((ArimaSpec{0, 0, 0, true}.param_names()), (std::vector<std::string>{"const", "sigma2"}));

  const Vector theta = vec({0.5, 0.3, -0.2, 0.4, 2.0});
  const ArimaParams prm = s.unpack(theta);
  EXPECT_EQ(prm.constant, 0.5);
  ASSERT_EQ(prm.ar.size(), 2u);
  EXPECT_EQ(prm.ar[1], -0.2);
  EXPECT_EQ(prm.ma[0], 0.4);
  EXPECT_EQ(prm.sigma2, 2.0);
  // Length is checked first: this 4-vector holds a NaN but fails on its size.
  EXPECT_EQ(error_of([&] { s.unpack(vec({kNaN, 0, 0, 0})); }),
            "dimension mismatch: params must be [const?, ar.., ma.., sigma2] (expected 5, got 4)");
  // NaN is reported ahead of the negative sigma2 in the same vector.
  EXPECT_EQ(error_of([&] { s.unpack(vec({0, kNaN, 0, 0, -1})); }), "non-finite value (NaN or infinity) in params");
  EXPECT_EQ(error_of([&] { s.unpack(vec({0, 0, 0, 0, 0})); }), "invalid argument: sigma2 must be strictly positive");
}

TEST(ArimaSsm, Shapes) {
  const std::vector<double> ar3{0.5, 0.1, -0.2}, none, ma2{0.3, -0.4};
  // p = 3, q = 0 gives m = max(3, 0 + 1) = 3, with R = e_1 and phi down the first column of T.
  const auto m30 = arma_ssm(ar3, none, 1.0, 0.0);
  EXPECT_EQ(m30.m(), 3u);
  EXPECT_EQ(m30.R(), (Matrix(3, 1) << 1, 0, 0).finished());
  EXPECT_EQ(m30.T().col(0), vec({0.5, 0.1, -0.2}));
  // p = 0, q = 2 also gives m = 3, with a zero first column and R = (1, 0.3, -0.4)'.
  const auto m02 = arma_ssm(none, ma2, 1.0, 0.0);
  EXPECT_EQ(m02.m(), 3u);
  EXPECT_EQ(m02.T().col(0), Vector::Zero(3));
  EXPECT_EQ(m02.T()(0, 1), 1.0);
  EXPECT_EQ(m02.T()(1, 2), 1.0);
  EXPECT_EQ(m02.R(), (Matrix(3, 1) << 1, 0.3, -0.4).finished());
  // White noise has m = 1 and T = 0, so the stationary mean equals the intercept 1.5 and the
  // stationary variance equals sigma2 = 2.0.
  const auto m00 = arma_ssm(none, none, 2.0, 1.5);
  EXPECT_EQ(m00.m(), 1u);
  EXPECT_EQ(m00.T()(0, 0), 0.0);
  EXPECT_EQ(m00.initial_state().a1[0], 1.5);
  EXPECT_EQ(m00.initial_state().p_star(0, 0), 2.0);

  const std::vector<double> bad{kInf};
  // The bad MA coefficient is reported even though the intercept is also NaN, since coefficients
  // are checked first.
  EXPECT_EQ(error_of([&] { arma_ssm(none, bad, 1.0, kNaN); }), "non-finite value (NaN or infinity) in ARMA coefficients");
  EXPECT_EQ(error_of([&] { arma_ssm(none, none, -1.0, kNaN); }), "non-finite value (NaN or infinity) in intercept");
  EXPECT_EQ(error_of([&] { arma_ssm(none, none, kInf, 0.0); }),
            "invalid argument: sigma2 must be strictly positive and finite");
}

TEST(ArimaTransform, RoundTripAndErrors) {
  const ArimaTransform tr{{}, 2, 2, true};
  const Vector theta = vec({0.7, 0.5, 0.2, 0.4, -0.3, 1.7});
  const Vector z = tr.inverse_vec(theta);
  const Vector back = tr.forward_vec(z);
  for (Index i = 0; i < theta.size(); ++i) EXPECT_NEAR(back[i], theta[i], 1e-14);
  // The intercept passes through unchanged and sigma2 maps to its logarithm.
  EXPECT_EQ(z[0], 0.7);
  EXPECT_DOUBLE_EQ(z[5], std::log(1.7));

  Vector out5(5), out6(6);
  // forward checks the length of z before the length of the output theta.
  EXPECT_EQ(error_of([&] { tr.forward(Vector::Zero(5), out5); }),
            "dimension mismatch in `ARIMA working vector z`: expected 6, got 5");
  EXPECT_EQ(error_of([&] { tr.forward(Vector::Zero(6), out5); }),
            "dimension mismatch in `ARIMA parameter vector theta`: expected 6, got 5");
  EXPECT_EQ(error_of([&] { tr.forward(vec({0, 0, kNaN, 0, 0, 0}), out6); }), "input `z` contains NaN or infinity");
  EXPECT_EQ(error_of([&] { tr.inverse(theta, out5); }),
            "dimension mismatch in `ARIMA working vector z`: expected 6, got 5");
  EXPECT_EQ(error_of([&] { tr.inverse(Vector::Zero(5), out6); }),
            "dimension mismatch in `ARIMA parameter vector theta`: expected 6, got 5");
  EXPECT_EQ(error_of([&] { tr.inverse(vec({0, 0, 0, 0, 0, kInf}), out6); }),
            "input `theta` contains NaN or infinity");
  EXPECT_EQ(error_of([&] { tr.inverse(vec({0, 1.2, 0, 0, 0, 1}), out6); }),
            "AR coefficients are not stationary: partial autocorrelation at lag 1 is 1.2 (modulus must be < 1)");
  // A non-invertible MA: 1 + 1.5 L.
  EXPECT_EQ(error_of([&] { tr.inverse(vec({0, 0, 0, 1.5, 0, 1}), out6); }),
            "AR coefficients are not stationary: partial autocorrelation at lag 1 is -1.5 (modulus must be < 1)");
  EXPECT_EQ(error_of([&] { tr.inverse(vec({0, 0, 0, 0, 0, 0}), out6); }),
            "argument `sigma2` = 0 outside domain: requires sigma2 > 0");
  EXPECT_EQ(error_of([&] { tr.log_jacobian(Vector::Zero(4)); }),
            "dimension mismatch in `ARIMA working vector z`: expected 6, got 4");
  EXPECT_EQ(error_of([&] { tr.log_jacobian(vec({0, 0, 0, 0, 0, kNaN})); }), "input `z` contains NaN or infinity");
}

TEST(ArimaTransform, LogJacobianMatchesFiniteDifferences) {
  const ArimaTransform tr{{}, 3, 2, true};
  const Vector z = vec({0.3, 0.8, -0.4, 1.1, 0.2, -0.6, 0.5});
  // The analytic log-determinant must agree with a numerically differentiated Jacobian at a
  // mixed-sign point.
  EXPECT_NEAR(tr.log_jacobian(z), optim::testing::numerical_log_jacobian(tr, z), 1e-7);
}

TEST(ArimaStartingValues, HannanRissanenAgainstReference) {
  const auto ref = velkor::ssm::testing::reference("libs/velkor_arima/tests/reference_values.txt");
  // n = 100 gives L = min(50, max(2, ceil(10 * 2))) = 20.
  const Vector y = ref.at("hr_y").row(0).transpose();  // n = 100: long autoregression of order 20
  const Vector start = starting_values(y, 1, 1, false);
  ASSERT_EQ(start.size(), 3);
  EXPECT_NEAR(start[0], ref.at("hr_ar")(0, 0), 1e-12);
  EXPECT_NEAR(start[1], ref.at("hr_ma")(0, 0), 1e-12);
  const double rows = ref.at("hr_rows")(0, 0);
  // The reference variance divides the residual sum of squares by rows - 2 (two regressors),
  // whereas the start divides by rows, hence the rescaling.
  EXPECT_NEAR(start[2], ref.at("hr_sigma2")(0, 0) * (rows - 2) / rows, 1e-12);
}

TEST(ArimaStartingValues, FallbacksFloorsAndShrinking) {
  // n = 10, p = q = 1 with constant: L = 5 and 10 < 2 + 1 + 1 + 5 + 2, so the fallback.
  const Vector y = vec({1, 3, 2, 5, 4, 6, 5, 8, 7, 9});
  // The ten values sum to 50.
  const double mean = 5.0;
  double ss = 0.0;
  for (Index i = 0; i < y.size(); ++i) ss += (y[i] - mean) * (y[i] - mean);
  const Vector fb = starting_values(y, 1, 1, true);
  EXPECT_EQ(fb, vec({mean, 0, 0, ss / 10}));
  // White noise: (mean, variance); without a constant the mean square.
  EXPECT_EQ(starting_values(y, 0, 0, true), vec({mean, ss / 10}));
  EXPECT_DOUBLE_EQ(starting_values(y, 0, 0, false)[0], y.squaredNorm() / 10);
  // A constant series: variance floor (mean^2 + 1) 1e-8; the mean-square floor 1e-8.
  const Vector flat = Vector::Constant(30, 3.0);
  // A zero variance is floored at (mean^2 + 1) 1e-8 = (9 + 1) 1e-8.
  EXPECT_EQ(starting_values(flat, 0, 0, true), vec({3.0, (9.0 + 1.0) * 1e-8}));
  EXPECT_EQ(starting_values(Vector::Zero(30), 0, 0, false), vec({1e-8}));
  // An explosive first estimate is shrunk by 0.9 until stationary.
  Vector trend(60);
  for (Index t = 0; t < 60; ++t) trend[t] = std::pow(1.08, static_cast<double>(t));
  const Vector shrunk = starting_values(trend, 1, 0, true);
  // Because the last 0.9 shrink began from a modulus of at least 1, the result lands in [0.9, 1).
  EXPECT_LT(std::fabs(shrunk[1]), 1.0);
  EXPECT_GE(std::fabs(shrunk[1]), 0.9);
}

// Objectives for the two-stage selection.
struct Quadratic {
  // Minimum 3 at x = (1, 1).
  double value(const Vector& x) const { return (x.array() - 1.0).square().sum() + 3.0; }
};
struct Flat {
  double value(const Vector&) const { return 2.0; }
};
struct Nowhere {
  double value(const Vector&) const { return kInf; }
};
struct HoleAtStart {  // +inf at the start only: L-BFGS cannot begin, Nelder-Mead can
  // Exactly zero, the start, is the only infinite point; elsewhere the minimum is 0 at (0.5, 0.5).
  double value(const Vector& x) const { return x.isZero(0.0) ? kInf : (x.array() - 0.5).square().sum(); }
};

TEST(ArimaTwoStage, SelectionAndConvergedRules) {
  const Vector z0 = Vector::Zero(2);
  const optim::OptimResult q = optimize_two_stage(Quadratic{}, z0);
  EXPECT_NEAR(q.f, 3.0, 1e-12);
  EXPECT_TRUE(q.converged);

  // Equal values: the Nelder-Mead point is reported.
  const optim::OptimResult flat = optimize_two_stage(Flat{}, vec({0.3, -0.2}));
  const optim::OptimResult nm = optim::nelder_mead(Flat{}, vec({0.3, -0.2}), nelder_mead_options());
  // Both stages return f = 2, and ties go to Nelder-Mead, so its point must match a standalone
  // Nelder-Mead run from the same start.
  EXPECT_EQ(flat.x, nm.x);
  EXPECT_EQ(flat.f, 2.0);

  // L-BFGS cannot produce a finite result from the hole, so it is dropped and Nelder-Mead, started
  // from z0, carries the fit alone.
  const optim::OptimResult hole = optimize_two_stage(HoleAtStart{}, z0);
  EXPECT_TRUE(std::isfinite(hole.f));
  EXPECT_NEAR(hole.x[0], 0.5, 1e-3);

  EXPECT_EQ(error_of([&] { optimize_two_stage(Nowhere{}, z0); }),
            "estimation failed: the objective was non-finite at every point visited by both optimization stages");
}

}  // namespace
}  // namespace velkor::arima
