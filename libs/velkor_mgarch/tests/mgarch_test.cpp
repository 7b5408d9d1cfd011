// Library paths no Python function reaches: the helpers, the step-2
// region, DCC with a = b = 0, and the jitter inside ln|R|.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "velkor_linalg/hygiene.hpp"
#include "velkor_mgarch/ccc.hpp"
#include "velkor_mgarch/dcc.hpp"
#include "velkor_mgarch/error.hpp"
#include "velkor_mgarch/util.hpp"

namespace velkor::mgarch {
namespace {

// Three correlated GARCH(1, 1) series (Box-Muller on raw bits).
std::vector<Vector> simulate(Index n, unsigned seed = 5) {
  std::mt19937_64 gen(seed);
  // Adding 0.5 before scaling keeps the uniform value strictly inside (0, 1), so the log in the
  // Box-Muller step stays finite.
  auto uniform = [&] { return (static_cast<double>(gen() >> 11) + 0.5) * 0x1.0p-53; };
  auto normal = [&] { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); };
  std::vector<Vector> y(3, Vector(n));
  double s2[3] = {1.0, 1.0, 1.0};
  double prev[3] = {0.0, 0.0, 0.0};
  for (Index t = 0; t < n; ++t) {
    const double common = normal();
    for (int i = 0; i < 3; ++i) {
      // A GARCH(1, 1) recursion with omega 0.05, alpha 0.08 and beta 0.87, so persistence is 0.95.
      // It uses the previous value of the same series.
      s2[i] = 0.05 + 0.08 * prev[i] * prev[i] + 0.87 * s2[i];
      // 0.36 + 0.64 = 1 gives each z unit variance, and the shared term gives every pair a
      // correlation of 0.6 * 0.6 = 0.36.
      const double z = 0.6 * common + 0.8 * normal();
      prev[i] = std::sqrt(s2[i]) * z;
      y[static_cast<std::size_t>(i)][t] = prev[i];
    }
  }
  return y;
}

garch::GarchSpec garch11() { return garch::GarchSpec{garch::VolProcess::garch(1, 1), false, false}; }

TEST(Util, CorrelationHasAnExactUnitDiagonal) {
  Matrix s(3, 3);
  s << 2.7, 0.3, -0.1, 0.3, 0.11, 0.02, -0.1, 0.02, 7.3;
  const Matrix r = corr_from_cov(s);
  // The diagonal is compared exactly, because corr_from_cov writes 1.0 there instead of dividing
  // S_ii by d_i^2.
  for (Index i = 0; i < 3; ++i) EXPECT_EQ(r(i, i), 1.0);
  EXPECT_DOUBLE_EQ(r(0, 1), 0.3 / (std::sqrt(2.7) * std::sqrt(0.11)));
  EXPECT_EQ(r(0, 1), r(1, 0));
}

TEST(Util, QuadFormIsTheInverseQuadraticForm) {
  Matrix a(3, 3);
  a << 1.0, 0.4, 0.2, 0.4, 1.0, -0.3, 0.2, -0.3, 1.0;
  const Matrix l = Eigen::LLT<Matrix>(a).matrixL();
  const double x[3] = {0.7, -1.2, 0.4};
  const Vector xv = Eigen::Map<const Vector>(x, 3);
  // The forward-substitution result must match a direct solve of a x = b through an LDLT
  // factorisation.
  EXPECT_NEAR(quad_form(l, x), xv.dot(a.ldlt().solve(xv)), 1e-14);
}

TEST(Util, AdvanceQMixesTargetShockAndPast) {
  Matrix qbar(2, 2), q(2, 2);
  qbar << 1.0, 0.3, 0.3, 1.0;
  q << 1.2, 0.5, 0.5, 0.9;
  const double z[2] = {1.5, -0.5};
  // With c = 0.1 the off-diagonal becomes 0.03 - 0.075 + 0.4 = 0.355. Exact equality holds because
  // the expected expression multiplies in the same order as advance_q.
  advance_q(qbar, z, 0.1, 0.8, q);
  const double c = 1.0 - 0.1 - 0.8;
  EXPECT_EQ(q(0, 1), c * 0.3 + 0.1 * 1.5 * -0.5 + 0.8 * 0.5);
  EXPECT_EQ(q(1, 1), c * 1.0 + 0.1 * 0.25 + 0.8 * 0.9);
}

TEST(Dcc, StepTwoRegion) {
  EXPECT_TRUE(detail::admissible(0.0, 0.999999));
  // The smallest double above the bound is already rejected, which shows the bound is inclusive
  // and exact.
  EXPECT_FALSE(detail::admissible(0.0, std::nextafter(0.999999, 1.0)));
  EXPECT_TRUE(detail::admissible(-0.0, 0.5));
  // The sign check is exact: a tiny negative fails, but negative zero passes.
  EXPECT_FALSE(detail::admissible(-1e-300, 0.5));
  EXPECT_FALSE(detail::admissible(std::numeric_limits<double>::quiet_NaN(), 0.5));
  EXPECT_FALSE(detail::admissible(0.1, std::numeric_limits<double>::infinity()));
}

TEST(Dcc, ZeroParametersReproduceCcc) {
  const std::vector<Vector> y = simulate(400);
  const CccFit ccc = CccGarch{garch11()}.fit(y);
  const Matrix qbar = moment_matrix(ccc.stage.std_residuals, ccc.stage.t_count, ccc.stage.k);
  // With a = b = 0, every update gives Q = Qbar, so each date uses corr(Qbar). That is the CCC
  // correlation from the same moment matrix, so the two log-likelihoods agree.
  EXPECT_NEAR(dcc_full_loglik(ccc.stage, qbar, 0.0, 0.0), ccc.loglik, 1e-9 * std::fabs(ccc.loglik));
}

TEST(Ccc, LoglikIsUnivariatePlusCorrelationPart) {
  const std::vector<Vector> y = simulate(300);
  const CccFit fit = CccGarch{garch11()}.fit(y);
  const linalg::JitteredCholesky chol = linalg::jittered_cholesky(fit.correlation);
  double expected = fit.stage.loglik;
  for (std::size_t t = 0; t < fit.stage.t_count; ++t) {
    // The row stride is 3 because there are three series stored row-major.
    const double* z = fit.stage.std_residuals.data() + 3 * t;
    const double zz = z[0] * z[0] + z[1] * z[1] + z[2] * z[2];
    // The CCC density minus the univariate one at a date is -0.5 (z^T R^-1 z - z^T z + ln|R|),
    // since the sum ln sigma2 and k ln 2 pi terms cancel.
    expected += -0.5 * (quad_form(chol.factor, z) - zz + chol.log_det());
  }
  EXPECT_NEAR(fit.loglik, expected, 1e-10 * std::fabs(expected));
}

TEST(Dcc, JitterEntersTheLogDeterminant) {
  // Qbar of ones gives R = [[1, 1], [1, 1]] exactly, which factors only with
  // jitter; with a = b = 0 every date uses it.
  std::vector<Vector> y = simulate(300);
  // Two series suffice for a singular 2 x 2 correlation.
  y.resize(2);
  const UnivariateStage stage = UnivariateStage::fit(y, garch11());
  const Matrix qbar = Matrix::Ones(2, 2);
  const linalg::JitteredCholesky chol = linalg::jittered_cholesky(corr_from_cov(qbar));
  ASSERT_GT(chol.jitter, 0.0);
  double expected = 0.0;
  for (std::size_t t = 0; t < stage.t_count; ++t) {
    const double* z = stage.std_residuals.data() + 2 * t;
    const double* s2 = stage.variances.data() + 2 * t;
    expected += -0.5 * (quad_form(chol.factor, z) + 2 * kLog2Pi + std::log(s2[0]) + std::log(s2[1]) +
                        chol.log_det());
  }
  EXPECT_NEAR(dcc_full_loglik(stage, qbar, 0.0, 0.0), expected, 1e-10 * std::fabs(expected));
  // The large negative log-determinant shows that the jittered factor, not the singular R, is what
  // enters ln|R|.
  EXPECT_LT(chol.log_det(), -20.0);
}

TEST(Stage, ErrorsInOrder) {
  auto message = [](const std::vector<Vector>& y) {
    try {
      (void)UnivariateStage::fit(y, garch11());
    } catch (const MgarchError& e) {
      return std::string(e.what());
    }
    return std::string("<no error>");
  };
  std::vector<Vector> y = simulate(50);
  // The count is checked before lengths. Among the ragged inputs, only the first mismatch, series
  // 1, is reported, even though series 2 is shorter.
  EXPECT_EQ(message({y[0]}), "a multivariate model needs at least 2 series, got 1");
  EXPECT_EQ(message({y[0], y[1].head(49), y[2].head(3)}), "ragged input: series 1 has length 49, expected 50");
}

}  // namespace
}  // namespace velkor::mgarch
