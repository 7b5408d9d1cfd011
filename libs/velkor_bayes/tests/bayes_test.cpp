// Library paths no Python function reaches: the checks of cholesky_irf, the
// posterior given other data, the prior-only build, the vector form of the
// response draws, the guards of ln_multigamma and sigma_posterior_mean, the
// stand-alone diagnostics and the helpers of the SSVS sampler.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <string>

#include "velkor_bayes/convergence.hpp"
#include "velkor_bayes/dense.hpp"
#include "velkor_bayes/error.hpp"
#include "velkor_bayes/hierarchical.hpp"
#include "velkor_bayes/niw.hpp"
#include "velkor_bayes/ssvs.hpp"
#include "velkor_common/tests/sample.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::bayes {
namespace {

using test_support::sample;

// Runs f and returns the message of the BayesError it throws, or "no error" when f returns
// normally. Any other exception type escapes and fails the test, so each expected message also
// proves that the error was a BayesError.
template <class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const BayesError& e) {
    return e.what();
  }
  return "no error";
}

// Each call breaks one rule, so the expected message shows which check fires first when several
// inputs are passed together.
TEST(CholeskyIrf, ChecksInOrder) {
  const Matrix b = Matrix::Zero(5, 2);
  const Matrix sigma = Matrix::Identity(2, 2);
  // With n = 2 and p = 2, b already has the 1 + 2*2 = 5 rows it needs, so only the 2 x 3 sigma is
  // at fault.
  EXPECT_EQ(message_of([&] { cholesky_irf(b, Matrix::Zero(2, 3), 2, 3); }),
            "dimension mismatch: sigma must be square (expected 2, got 3)");
  EXPECT_EQ(message_of([&] { cholesky_irf(b, sigma, 0, 3); }), "invalid argument: lag length p must be at least 1");
  // With n = 2 and p = 3, b needs 1 + 2*3 = 7 rows, and only 5 are given.
  EXPECT_EQ(message_of([&] { cholesky_irf(b, sigma, 3, 3); }),
            "dimension mismatch: b must have 1 + n*p rows (intercept plus lag blocks) (expected 7, got 5)");
  // n comes from sigma here: 3 variables with p = 1 need 1 + 3 = 4 rows.
  EXPECT_EQ(message_of([&] { cholesky_irf(Matrix::Zero(5, 3), Matrix::Identity(3, 3), 1, 3); }),
            "dimension mismatch: b must have 1 + n*p rows (intercept plus lag blocks) (expected 4, got 5)");
  // The row count fits (5 = 1 + 2*2), but b has one column for two variables.
  EXPECT_EQ(message_of([&] { cholesky_irf(Matrix::Zero(5, 1), sigma, 2, 3); }),
            "dimension mismatch: b must have one column per variable (expected 2, got 1)");
  Matrix nan_intercept = b;
  nan_intercept(0, 1) = std::numeric_limits<double>::quiet_NaN();
  // A NaN in the intercept row alone is enough to be refused.
  EXPECT_EQ(message_of([&] { cholesky_irf(nan_intercept, sigma, 2, 3); }), "non-finite value (NaN or infinity) in b");
  // -sigma is not positive definite. Only the prefix of the message is compared, through rfind at
  // position 0.
  EXPECT_EQ(message_of([&] { cholesky_irf(b, -sigma, 2, 3); }).rfind("linear algebra failure: Cholesky failed", 0),
            0u);
  // A saturated row count is reported, never wrapped to a small k.
  EXPECT_EQ(message_of([&] { cholesky_irf(Matrix::Zero(1, 2), sigma, std::uint64_t{1} << 63, 0); }),
            "dimension mismatch: b must have 1 + n*p rows (intercept plus lag blocks) (expected "
            "18446744073709551615, got 1)");
}

TEST(CholeskyIrf, MatchesMovingAverageRecursion) {
  // VAR(2): Phi_h = A1 Phi_{h-1} + A2 Phi_{h-2}, Theta_h = Phi_h L.
  Matrix b(5, 2);
  // Row 0 is the intercept, rows 1-2 hold A1' and rows 3-4 hold A2'. The middleRows transposes
  // below recover A1 and A2.
  b << 0.3, -0.1, 0.5, 0.1, 0.2, 0.3, -0.2, 0.05, 0.0, 0.1;
  Matrix sigma(2, 2);
  sigma << 1.0, 0.3, 0.3, 0.5;
  const std::vector<Matrix> th = cholesky_irf(b, sigma, 2, 6);
  ASSERT_EQ(th.size(), 7u);
  const Matrix a1 = b.middleRows(1, 2).transpose();
  const Matrix a2 = b.middleRows(3, 2).transpose();
  // Theta_0 is the lower Cholesky factor of sigma itself.
  const Matrix l = sigma.llt().matrixL();
  // Phi_{-1} = 0 and Phi_0 = I, so the first step gives Phi_1 = A1.
  Matrix prev2 = Matrix::Zero(2, 2), prev = Matrix::Identity(2, 2);
  EXPECT_TRUE(th[0].isApprox(l, 1e-14));
  for (int h = 1; h <= 6; ++h) {
    const Matrix phi = a1 * prev + a2 * prev2;
    EXPECT_TRUE(th[h].isApprox(phi * l, 1e-12)) << h;
    prev2 = prev;
    prev = phi;
  }
}

TEST(Posterior, OtherDataChecks) {
  const Matrix y = sample(40, 2);
  // The prior holds the variable count; posterior() then takes other data and checks it against
  // the prior.
  const MinnesotaNiwPrior prior = MinnesotaNiwPrior::build(y, 2, 100.0, 0.2, 1.0, 0.0);
  EXPECT_EQ(message_of([&] { prior.posterior(Matrix::Zero(40, 0)); }),
            "invalid argument: data must have at least one column (variable)");
  Matrix bad = y;
  bad(3, 1) = std::numeric_limits<double>::infinity();
  EXPECT_EQ(message_of([&] { prior.posterior(bad); }), "non-finite value (NaN or infinity) in data");
  EXPECT_EQ(message_of([&] { prior.posterior(sample(40, 3)); }),
            "dimension mismatch: data must have the same number of variables as the prior (expected 2, got 3)");
  // With p = 2, two rows fail and three rows pass. This is the posterior's own minimum, separate
  // from the one-call fit.
  EXPECT_EQ(message_of([&] { prior.posterior(y.topRows(2)); }),
            "insufficient observations: need at least 3 usable rows, got 2");
  // Three rows suffice for the posterior alone.
  EXPECT_NO_THROW(prior.posterior(y.topRows(3)));
  // The one-call fit agrees bit for bit with prior then posterior.
  const NiwPosterior a = prior.posterior(y);
  const NiwPosterior b = fit_minnesota(y, 2, 100.0, 0.2, 1.0, 0.0);
  EXPECT_EQ(a.log_ml, b.log_ml);
  EXPECT_TRUE(a.b_bar == b.b_bar);
  // eval_log_ml returns exactly the log_ml of the full fit.
  EXPECT_EQ(a.log_ml, eval_log_ml(y, 2, 100.0, 0.2, 1.0, 0.0));
  // On the first nine rows, eval_log_ml returns minus infinity instead of throwing.
  EXPECT_EQ(eval_log_ml(y.topRows(9), 2, 100.0, 0.2, 1.0, 0.0), -std::numeric_limits<double>::infinity());
}

// The required row count p + 1 is computed without wrapping: for p = 2^63 it is 2^63 + 1, and for
// p = 2^64 - 1 it stays at the largest value.
TEST(Posterior, HugeLagOrderIsRefusedBeforeAllocating) {
  const Matrix y = sample(40, 2);
  EXPECT_EQ(message_of([&] { fit_minnesota(y, std::uint64_t{1} << 63, 100.0, 0.2, 1.0, 0.0); }),
            "insufficient observations: need at least 9223372036854775809 usable rows, got 40");
  EXPECT_EQ(message_of([&] { fit_minnesota(y, ~std::uint64_t{0}, 100.0, 0.2, 1.0, 0.0); }),
            "insufficient observations: need at least 18446744073709551615 usable rows, got 40");
  // The prior-only build has no row check for this p, so the failure is the allocation itself.
  EXPECT_THROW(MinnesotaNiwPrior::build(y, std::uint64_t{1} << 62, 100.0, 0.2, 1.0, 0.0), std::bad_alloc);
}

TEST(Guards, MultigammaAndInverseWishartMean) {
  // For n = 3 the rule needs a > 1, so a = 1.0 is refused.
  EXPECT_EQ(message_of([] { ln_multigamma(3, 1.0); }),
            "invalid argument: multivariate gamma requires a > (n - 1)/2");
  // An infinite a is refused as well.
  EXPECT_EQ(message_of([] { ln_multigamma(1, std::numeric_limits<double>::infinity()); }),
            "invalid argument: multivariate gamma requires a > (n - 1)/2");
  // For n = 1 the multivariate gamma reduces to lgamma.
  EXPECT_NEAR(ln_multigamma(1, 3.5), std::lgamma(3.5), 1e-13);
  // With n_vars = 2, vbar = 3 falls short of vbar > 3.
  NiwPosterior post;
  post.n_vars = 2;
  post.vbar = 3.0;
  EXPECT_EQ(message_of([&] { post.sigma_posterior_mean(); }),
            "invalid argument: inverse-Wishart mean requires vbar > n + 1");
}

// Two streams from the same seed show that irf_draws consumes its stream exactly as consecutive
// draw() calls do. Each of the 3 draws yields horizons 0..4, which is 5 matrices, matched bit for
// bit.
TEST(Draws, VectorFormReplaysAndDfCheck) {
  const Matrix y = sample(60, 2);
  const NiwPosterior post = fit_minnesota(y, 1, 100.0, 0.2, 1.0, 0.0);
  rng::Stream s1 = rng::Stream::from_seed(5);
  rng::Stream s2 = rng::Stream::from_seed(5);
  const auto v = post.irf_draws(3, 4, s1);
  ASSERT_EQ(v.size(), 3u);
  for (const auto& responses : v) {
    const NiwDraw d = post.draw(s2);
    const std::vector<Matrix> r = cholesky_irf(d.coefs, d.sigma, 1, 4);
    ASSERT_EQ(responses.size(), 5u);
    for (std::size_t h = 0; h < r.size(); ++h) EXPECT_TRUE(responses[h] == r[h]);
  }
  NiwPosterior bad = post;
  bad.vbar = 1.0;  // df = vbar - 1 = 0 for the second column
  rng::Stream s3 = rng::Stream::from_seed(5);
  EXPECT_EQ(message_of([&] { bad.draw(s3); }),
            "special-function failure: invalid parameter `df` = 0: requires 0 < df < inf");
}

// chol_solve_mat solves A X = R from the factor L alone, and chol_inverse returns an exactly
// symmetric inverse.
TEST(Dense, CholSolveAndInverse) {
  Matrix a(3, 3);
  a << 4, 1, 0.5, 1, 3, 0.2, 0.5, 0.2, 2;
  const Matrix l = a.llt().matrixL();
  const Matrix r = Matrix::Identity(3, 2) + Matrix::Ones(3, 2);
  EXPECT_TRUE((a * dense::chol_solve_mat(l, r)).isApprox(r, 1e-14));
  const Matrix inv = dense::chol_inverse(l);
  EXPECT_TRUE((a * inv).isApprox(Matrix::Identity(3, 3), 1e-14));
  EXPECT_TRUE(inv == inv.transpose());
}

TEST(Convergence, StandAloneFunctionsAgreeWithTheCombinedOne) {
  // Transposing gives 3 rows, one chain each, of 41 draws.
  const Matrix chains = sample(41, 3, 7).transpose();  // 3 chains, odd length
  const McmcDiagnostics all = mcmc_diagnostics(chains, 0.05, 0.95);
  EXPECT_DOUBLE_EQ(all.rhat, rhat_rank(chains));
  EXPECT_DOUBLE_EQ(all.ess_bulk, ess_bulk(chains));
  EXPECT_DOUBLE_EQ(all.ess_tail, ess_tail_prob(chains, 0.05, 0.95));
  // Each pair breaks 0 < lower < upper < 1: equal bounds, lower at 0, upper at 1, and a NaN lower
  // bound.
  for (const auto& [lo, hi] : {std::pair{0.5, 0.5}, std::pair{0.0, 0.9}, std::pair{0.1, 1.0},
                               std::pair{std::nan(""), 0.9}}) {
    EXPECT_EQ(message_of([&] { ess_tail_prob(chains, lo, hi); }),
              "invalid argument: tail probabilities must satisfy 0 < lower < upper < 1");
  }
  // One chain: the ESS values are defined, R-hat is not.
  EXPECT_GT(ess_bulk(chains.topRows(1)), 0.0);
  // With a single chain, rhat_rank refuses while ess_bulk still returns a positive value.
  EXPECT_EQ(message_of([&] { rhat_rank(chains.topRows(1)); }),
            "invalid argument: too few chains (rank-normalized R-hat needs >= 2, ESS >= 1)");
}

TEST(Convergence, AutocovariancesAndRanks) {
  Vector x(4);
  x << 1.0, 2.0, 4.0, 1.0;  // mean 2: deviations -1, 0, 2, -1
  const Vector acov = convergence::autocov_biased(x);
  // Every lag divides by n = 4. Lag 1 sums (-1)(0) + 0*2 + 2(-1) = -2, lag 2 sums (-1)(2) + 0(-1)
  // = -2, and lag 3 is (-1)(-1) = 1.
  EXPECT_DOUBLE_EQ(acov[0], 6.0 / 4.0);
  EXPECT_DOUBLE_EQ(acov[1], -2.0 / 4.0);
  EXPECT_DOUBLE_EQ(acov[2], -2.0 / 4.0);
  EXPECT_DOUBLE_EQ(acov[3], 1.0 / 4.0);
  // An empty input yields an empty result rather than an error.
  EXPECT_EQ(convergence::autocov_biased(Vector(0)).size(), 0);
  // Three equal smallest values share rank 2; -0.0 ties with 0.0.
  convergence::ChainSet set(5, 1);
  set << 0.0, -0.0, 0.0, 3.0, 1.0;
  const convergence::ChainSet z = convergence::rank_normalize(set);
  // Rank r of S = 5 values maps to inv_norm_cdf((r - 0.375) / (S + 0.25)). The three tied smallest
  // values take the average rank (1 + 2 + 3) / 3 = 2.
  const double z2 = stats::inv_norm_cdf((2.0 - 0.375) / 5.25);
  EXPECT_EQ(z(0, 0), z2);
  EXPECT_EQ(z(1, 0), z2);
  EXPECT_EQ(z(2, 0), z2);
  // The largest value, 3.0, takes rank 5.
  EXPECT_EQ(z(3, 0), stats::inv_norm_cdf((5.0 - 0.375) / 5.25));
}

TEST(Ssvs, Helpers) {
  std::vector<double> v;
  EXPECT_EQ(ssvs::median(v), 0.0);
  v = {3.0, -1.0, 2.0, 10.0};
  // For even length, the two middle values of the sorted -1, 2, 3, 10 are averaged: (2 + 3) / 2 =
  // 2.5.
  EXPECT_EQ(ssvs::median(v), 2.5);
  v = {3.0};
  EXPECT_EQ(ssvs::median(v), 3.0);
  const Matrix y = sample(12, 2);
  const auto [x, yy] = ssvs::build_xy(y, 3);
  // T = 12 and p = 3 leave 9 rows, with k = 1 + 2*3 = 7 columns.
  ASSERT_EQ(x.rows(), 9);
  ASSERT_EQ(x.cols(), 7);
  EXPECT_EQ(x(0, 0), 1.0);
  // Column 1 + n(lag - 1) + j = 1 + 2*2 + 1 = 6 is lag 3 of variable 1. Row 4 stands for time 4 +
  // 3 = 7, so its lag 3 is y(4, 1).
  EXPECT_EQ(x(4, 1 + 2 * 2 + 1), y(4 + 3 - 3, 1));
  EXPECT_TRUE(yy == y.bottomRows(9));
  // Its own guard: no residual degrees of freedom.
  EXPECT_EQ(message_of([&] { ssvs::ols_pieces(x.topRows(7), yy.topRows(7), 2, 7, 0.1, 10.0); }),
            "insufficient observations: need at least 8 usable rows, got 7");
}

}  // namespace
}  // namespace velkor::bayes
