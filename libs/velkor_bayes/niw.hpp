// The Minnesota prior in normal-inverse-Wishart form, its closed-form
// posterior with the marginal likelihood, exact posterior draws and Cholesky
// impulse responses (Kadiyala and Karlsson 1997; Giannone, Lenza and
// Primiceri 2015, sec. 2 and appendix).
//
// Coefficient matrices are k x n with k = 1 + n p: row 0 the intercepts, row
// 1 + (l - 1) n + j the coefficient on variable j lagged l periods, column i
// the equation of variable i.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_rng/stream.hpp"

namespace velkor::bayes {

// One posterior draw: coefficients (k x n) and error covariance (n x n).
struct NiwDraw {
  Matrix coefs;
  Matrix sigma;
};

// Cross-products of the VAR(p) regression with intercept on data rows p..T-1:
// X'X (k x k), X'Y (k x n), Y'Y (n x n). Only the prior's tightness changes
// between posteriors of one sample, so these can be formed once and reused.
struct NiwMoments {
  Matrix xtx;
  Matrix xty;
  Matrix yty;
  std::uint64_t t_eff = 0;  // T - p rows
  std::uint64_t lags = 0;

  // Requires T >= p + 1 (a broken invariant throws InternalError); data
  // values are not checked.
  static NiwMoments from_data(const Eigen::Ref<const Matrix>& data, std::uint64_t p);
};

// The conjugate posterior. Immutable once built; safe to read concurrently.
struct NiwPosterior {
  Matrix b_bar;           // k x n posterior mean of the coefficients
  Matrix omega_bar;       // k x k, (X'X + Omega0^-1)^-1
  Matrix s_bar;           // n x n inverse-Wishart scale
  Matrix omega_bar_chol;  // lower (jittered) Cholesky factor of omega_bar
  Matrix s_bar_chol;      // lower (jittered) Cholesky factor of s_bar
  double vbar = 0.0;      // v0 + T - p
  double log_ml = 0.0;    // log marginal likelihood of rows p..T-1 given the presample
  std::uint64_t lags = 0;
  std::uint64_t n_vars = 0;

  // S_bar / (vbar - n - 1). Throws BayesError when vbar <= n + 1.
  Matrix sigma_posterior_mean() const;

  // Sigma ~ IW(s_bar, vbar) by the Bartlett decomposition, then coefs given
  // Sigma ~ MN(b_bar, omega_bar, Sigma). Per draw the stream gives n chi-square
  // uniforms interleaved with the n(n-1)/2 below-diagonal normals (column by
  // column), then k n normals row by row; one word per uniform plus one per
  // rejected zero. Throws BayesError.
  NiwDraw draw(rng::Stream& stream) const;
  // The same draw into out, reusing its storage.
  void draw_into(rng::Stream& stream, NiwDraw& out) const;

  // n_draws draws on the one stream, each turned into H + 1 Cholesky
  // responses (cholesky_irf). Nothing is returned when a draw fails.
  std::vector<std::vector<Matrix>> irf_draws(std::uint64_t n_draws, std::uint64_t horizon,
                                             rng::Stream& stream) const;
  // The same draws handed to sink one by one, in draw order; the responses
  // may be modified by sink and are overwritten by the next draw.
  void irf_draws_each(std::uint64_t n_draws, std::uint64_t horizon, rng::Stream& stream,
                      const std::function<void(std::vector<Matrix>&)>& sink) const;
};

// Minnesota prior: vec(B) | Sigma ~ N(vec(B0), Sigma (x) diag(omega0)),
// Sigma ~ IW(diag(sigma2), n + 2), with sigma2 the AR(4) residual variances.
struct MinnesotaNiwPrior {
  Vector omega0;  // k prior variances of the coefficient rows, intercept first
  Vector sigma2;  // n AR(4) residual variances, the diagonal of S0
  Matrix b0;      // k x n prior mean: delta on each own first lag
  double v0 = 0.0;
  std::uint64_t lags = 0;
  std::uint64_t n_vars = 0;

  // lambda0 intercept tightness, lambda1 overall tightness, lambda3 lag decay,
  // delta own-first-lag prior mean; data is T x n (T >= 10). Throws BayesError.
  static MinnesotaNiwPrior build(const Eigen::Ref<const Matrix>& data, std::uint64_t p, double lambda0,
                                 double lambda1, double lambda3, double delta);
  // The prior from AR(4) variances already computed; no checks.
  static MinnesotaNiwPrior from_variances(const Vector& sigma2, std::uint64_t p, double lambda0, double lambda1,
                                          double lambda3, double delta);

  // Closed-form posterior given data (normally the data the prior was built
  // from; only its width and finiteness are checked). Throws BayesError.
  NiwPosterior posterior(const Eigen::Ref<const Matrix>& data) const;
  // The same from cross-products of the same lag order. Throws BayesError.
  NiwPosterior posterior(const NiwMoments& moments) const;
  // posterior(moments).log_ml, the same number, without forming omega_bar and
  // its factor, which the marginal likelihood does not use (so only their
  // factorisation failing, never seen in practice, would tell the two
  // apart). Throws BayesError.
  double log_ml(const NiwMoments& moments) const;
};

// The checks of MinnesotaNiwPrior::build on p and the hyperparameters, in
// its order. Throws BayesError.
void check_minnesota_hyperparameters(std::uint64_t p, double lambda0, double lambda1, double lambda3,
                                     double delta);

// The checks of MinnesotaNiwPrior::build on data, then each column's AR(4)
// residual variance (intercept and four lags by OLS, divisor T - 9). Throws
// BayesError, also when a variance is not positive.
Vector ar4_variances(const Eigen::Ref<const Matrix>& data);

// MinnesotaNiwPrior::build(data, ...).posterior(data) in one call, with the
// same errors; a lag order the sample cannot hold is refused before any
// p-sized allocation. Throws BayesError.
NiwPosterior fit_minnesota(const Eigen::Ref<const Matrix>& data, std::uint64_t p, double lambda0, double lambda1,
                           double lambda3, double delta);

// ln Gamma_n(a), the log multivariate gamma function. Throws BayesError
// unless a is finite and a > (n - 1) / 2.
double ln_multigamma(std::uint64_t n, double a);

// Cholesky-orthogonalised responses Theta_0..Theta_H (n x n each; entry (i, j)
// the response of variable i to shock j) of coefficients b (k x n) and error
// covariance sigma: Theta_h = (top-left block of F^h) L with F the companion
// matrix and L the lower Cholesky factor of sigma. Throws BayesError.
std::vector<Matrix> cholesky_irf(const Eigen::Ref<const Matrix>& b, const Eigen::Ref<const Matrix>& sigma,
                                 std::uint64_t p, std::uint64_t horizon);
// The same into out, reusing its storage.
void cholesky_irf_into(const Eigen::Ref<const Matrix>& b, const Eigen::Ref<const Matrix>& sigma, std::uint64_t p,
                       std::uint64_t horizon, std::vector<Matrix>& out);

}  // namespace velkor::bayes
