// Reduced-form and orthogonalised residuals and the historical
// decomposition on given matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "velkor_bayes/niw.hpp"
#include "velkor_ident/error.hpp"
#include "velkor_ident/histdecomp.hpp"
#include "velkor_ident/shocks.hpp"
#include "velkor_rng/stream.hpp"
#include "support.hpp"

namespace velkor::ident {
namespace {

// Each bad input is built to trip a single check. The messages are compared word for word, so
// rewording any error text in the library breaks these expectations.
TEST(Shocks, RegressorsAndResiduals) {
  EXPECT_EQ(message_of([] { build_regressors(Matrix(0, 2), 0); }),
            "invalid argument: lag length p must be at least 1");
  Matrix d(3, 2);
  // Three rows with p = 2 leave exactly one regression row. The NaN in the last row is only
  // reached once the row count passes.
  d << 1, 2, 3, 4, std::nan(""), 6;
  // Two rows are fewer than p + 1 = 3, so the row-count message is reported and the NaN is never
  // read.
  EXPECT_EQ(message_of([&] { build_regressors(d.topRows(2), 2); }),
            "dimension mismatch: data must have at least p + 1 rows to form one regression row (expected 3, got 2)");
  EXPECT_EQ(message_of([&] { build_regressors(d, 2); }), "non-finite value (NaN or infinity) in data");
  d(2, 0) = 5;
  // With d(2,0) = 5, y is row 2, (5, 6). x is 1 + n p = 5 wide: the intercept 1, lag 1 = row 1 (3,
  // 4), then lag 2 = row 0 (1, 2).
  const auto [y, x] = build_regressors(d, 2);
  ASSERT_EQ(y.rows(), 1);
  ASSERT_EQ(x.cols(), 5);
  EXPECT_EQ(x(0, 0), 1.0);
  EXPECT_EQ(x(0, 1), 3.0);  // lag 1 = row 1
  EXPECT_EQ(x(0, 4), 2.0);  // lag 2 = row 0
  EXPECT_EQ(y(0, 1), 6.0);

  Matrix u = sample(6, 2, 3);
  Matrix l = Matrix::Identity(2, 2) * 2.0;
  // With L = 2I, solving L e' = u' halves every residual, up to rounding.
  EXPECT_LT((orthogonalized_residuals(u, l) - u / 2.0).cwiseAbs().maxCoeff(), 1e-15);
  l(0, 1) = 7.0;  // above the diagonal: ignored
  EXPECT_LT((orthogonalized_residuals(u, l) - u / 2.0).cwiseAbs().maxCoeff(), 1e-15);
  // Negative zero compares equal to zero, so it is rejected like 0.0. NaN is rejected as
  // non-finite.
  for (double bad : {0.0, -0.0, std::nan("")}) {
    l(1, 1) = bad;
    EXPECT_EQ(message_of([&] { orthogonalized_residuals(u, l); }),
              "invalid argument: Cholesky factor has a zero or non-finite diagonal entry");
  }
  // A negative diagonal is accepted. With l(1,0) = 0, the second shock is (u(0,1) - 0 * e0) / -1,
  // which is exactly the negation.
  l(1, 1) = -1.0;
  EXPECT_EQ(orthogonalized_residuals(u, l)(0, 1), -(u(0, 1) - 0.0 * 1));
  // A 2 x 3 factor is rejected even though its row count matches the two residual columns.
  EXPECT_EQ(message_of([&] { orthogonalized_residuals(u, Matrix::Identity(2, 3)); }),
            "dimension mismatch: Cholesky factor must be n x n with n the residual column count (expected 2, got 2)");
}

// Data plus posterior point values (coefficient mean and posterior-mean covariance) shared by the
// decomposition tests.
struct Fit {
  Matrix data, b, sigma;
};

// Draws t x k data from seed 11 and fits the Minnesota posterior with lag p and the fixed
// hyperparameters shown.
Fit fit(Index t, Index k, std::uint64_t p) {
  Fit f;
  f.data = sample(t, k, 11);
  const auto post = bayes::fit_minnesota(f.data, p, 100.0, 0.2, 1.0, 0.0);
  f.b = post.b_bar;
  f.sigma = post.sigma_posterior_mean();
  return f;
}

TEST(HistDecomp, IdentityOnePeriodAndEpisodes) {
  // 40 rows and 2 lags give T_eff = 38.
  const Fit f = fit(40, 3, 2);
  Matrix q = Matrix::Identity(3, 3);
  // Horizon 37 = T_eff - 1 is the smallest horizon accepted; 36 is rejected just below.
  const HistoricalDecomposition hd = decompose(f.data, f.b, f.sigma, q, 2, 37);
  // Baseline plus the sum of all shock contributions must reproduce the data, offset by p = 2
  // because the first two rows serve only as lags.
  for (std::uint64_t t = 0; t < hd.t_eff; ++t)
    for (Index i = 0; i < 3; ++i)
      EXPECT_NEAR(hd.baseline(static_cast<Index>(t), i) + hd.contributions[t].row(i).sum(),
                  f.data(2 + static_cast<Index>(t), i), 1e-10);
  EXPECT_EQ(message_of([&] { decompose(f.data, f.b, f.sigma, q, 2, 36); }),
            "invalid argument: horizon must be at least T_eff - 1 for a complete decomposition");
  // n is 3 here, so a 2 x 2 rotation is reported.
  EXPECT_EQ(message_of([&] { decompose(f.data.topRows(2), f.b, f.sigma, Matrix::Identity(2, 2), 2, 5); }),
            "dimension mismatch: rotation Q must be n x n (expected 3, got 2)");

  // T = p + 1: one period.
  const HistoricalDecomposition one = decompose(f.data.topRows(3), f.b, f.sigma, q, 2, 0);
  // T = p + 1 = 3 rows give a single period, and horizon 0 = T_eff - 1 is then enough.
  ASSERT_EQ(one.t_eff, 1u);
  for (Index j = 0; j < 3; ++j)
    EXPECT_NEAR(one.contributions[0](1, j), one.irfs[0](1, j) * one.shocks(0, j), 1e-15);

  // Episode cells for variable 1 ending at period 5. Starting at 5 or at 0 must both give the full
  // period-5 contribution, and starting at 3 must give the period-5 contribution less the period-2
  // one.
  const auto c55 = episode_contribution_cells(hd.irfs, hd.shocks, 1, 5, 5);
  const auto c05 = episode_contribution_cells(hd.irfs, hd.shocks, 1, 0, 5);
  const auto c35 = episode_contribution_cells(hd.irfs, hd.shocks, 1, 3, 5);
  for (Index j = 0; j < 3; ++j) {
    EXPECT_EQ(c55[j], c05[j]);
    EXPECT_NEAR(c55[j], hd.contributions[5](1, j), 1e-14);
    EXPECT_NEAR(c35[j], hd.contributions[5](1, j) - hd.contributions[2](1, j), 1e-14);
  }
  // Three IRF matrices cover horizons 0..2, but T_eff = 38 needs horizons 0..37.
  EXPECT_EQ(message_of([&] { hd_recursion(std::span<const Matrix>(hd.irfs).first(3), hd.shocks); }),
            "dimension mismatch: structural IRF must reach horizon T_eff - 1 for the decomposition (expected 38, "
            "got 3)");
  // The intercept has length 2, so three data columns do not match.
  EXPECT_EQ(message_of([&] { baseline_path({}, Vector::Zero(2), f.data, 2); }),
            "dimension mismatch: data columns must equal the number of variables (expected 2, got 3)");
  // With no lag matrices the baseline is the intercept in every period: 40 - 2 = 38 rows of ones.
  const Matrix flat = baseline_path({}, Vector::Ones(3), f.data, 2);
  EXPECT_EQ(flat, Matrix::Ones(38, 3));
}

}  // namespace
}  // namespace velkor::ident
