/*
 * Builds the conjugate normal-inverse-Wishart posterior of a VAR(p) with an intercept under a
 * Minnesota prior, along with its log marginal likelihood, posterior draws and Cholesky impulse
 * responses. Prior scales come from per-variable AR(4) residual variances. The data enter the
 * posterior only through NiwMoments (X'X, X'Y and Y'Y over the T - p usable rows), so one set of
 * moments serves many priors. posterior_core forms A, B_bar, S_bar and the log ML; posterior()
 * adds omega_bar = A^-1 and its factor for draw_into. The regressor order is row 0 for the
 * intercept, then n-row lag blocks, lag 1 first.
 */
#include "velkor_bayes/niw.hpp"

#include <cmath>
#include <limits>
#include <new>

#include "velkor_bayes/dense.hpp"
#include "velkor_bayes/error.hpp"
#include "velkor_common/saturate.hpp"
#include "velkor_linalg/companion.hpp"
#include "velkor_linalg/hygiene.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::bayes {
namespace {

constexpr double kLnPi = 1.1447298858494002;
// Each AR(4) has T - 4 equations and 5 coefficients. At T = 10 that leaves 1 degree of freedom.
constexpr std::uint64_t kMinRows = 10;  // AR(4) with intercept leaves T - 9 degrees of freedom
constexpr Index kArOrder = 4;
// Up to this many regressors the cross-products are formed column by column.
constexpr Index kSmallK = 24;

// Counts saturate instead of wrapping, so k = 1 + n p never comes out small.
using velkor::sat_add;
using velkor::sat_mul;

// A size that a dense buffer of doubles can have, or bad_alloc.
Index buffer_size(std::uint64_t count) {
  // This guard keeps count * sizeof(double) within Index. It throws bad_alloc, not BayesError, so
  // the error passes through the catch blocks in eval_log_ml and LogMlProfile.
  if (count > static_cast<std::uint64_t>(std::numeric_limits<Index>::max()) / sizeof(double))
    throw std::bad_alloc();
  return static_cast<Index>(count);
}

// Every factor here is lower triangular, and a LinalgError is rewrapped as a BayesError of kind
// Linalg.
linalg::JitteredCholesky chol(const Eigen::Ref<const Matrix>& m) {
  try {
    return linalg::jittered_cholesky(m);
  } catch (const linalg::LinalgError& e) {
    throw BayesError::linalg(e);
  }
}

void check_data(const Eigen::Ref<const Matrix>& data) {
  if (data.cols() == 0) throw BayesError::invalid_argument("data must have at least one column (variable)");
  if (!data.allFinite()) throw BayesError::non_finite("data");
}

void check_sample_holds_lags(std::uint64_t t, std::uint64_t p) {
  // sat_add keeps p = 2^64 - 1 from wrapping to 0, so a huge p still fails this test.
  const std::uint64_t needed = sat_add(p, 1);
  if (t < needed) throw BayesError::insufficient_observations(needed, t);
}

// Residual variance of y_t on [1, y_{t-1}, ..., y_{t-4}] by OLS, divisor T - 9.
double ar4_variance(const Eigen::Ref<const Vector>& y) {
  // lag(0) is y_t for t = 4 .. T-1, and lag(i) is the same window shifted back i steps.
  const Index rows = y.size() - kArOrder;
  // Regressor i >= 1 is y_{t-i}, a segment of y: G = X'X and g = X'y come
  // from (vectorised) sums and dot products of segments, nothing copied.
  auto lag = [&](Index i) { return y.segment(kArOrder - i, rows); };
  // g is the 5x5 matrix X'X, filled symmetrically, and gy is X'y.
  Eigen::Matrix<double, 5, 5> g;
  Eigen::Matrix<double, 5, 1> gy;
  g(0, 0) = static_cast<double>(rows);
  gy[0] = lag(0).sum();
  for (Index i = 1; i <= kArOrder; ++i) {
    g(i, 0) = g(0, i) = lag(i).sum();
    gy[i] = lag(i).dot(lag(0));
    for (Index j = 1; j <= i; ++j) g(i, j) = g(j, i) = lag(i).dot(lag(j));
  }
  // beta solves G beta = gy through a forward solve and then a backward solve with the factor.
  const linalg::JitteredCholesky l = chol(g);
  Vector beta = gy;
  dense::forward_solve_in_place(l.factor, beta, 5);
  dense::backward_solve_in_place(l.factor, beta, 5);
  const double rss = (lag(0).array() - (beta[0] + beta[1] * lag(1).array() + beta[2] * lag(2).array() +
                                        beta[3] * lag(3).array() + beta[4] * lag(4).array()))
                         .matrix()
                         .squaredNorm();
  // y.size() - 9 equals rows - 5, the equations minus the coefficients. kMinRows keeps it at least
  // 1.
  return rss / static_cast<double>(y.size() - 9);
}

}  // namespace

void check_minnesota_hyperparameters(std::uint64_t p, double lambda0, double lambda1, double lambda3,
                                     double delta) {
  // Checks run in this order: p, finiteness, positivity of lambda0 and lambda1, then lambda3 >= 0.
  // delta may be any finite value, and lambda3 = 0 means the lags do not decay.
  if (p == 0) throw BayesError::invalid_argument("lag length p must be at least 1");
  if (!(std::isfinite(lambda0) && std::isfinite(lambda1) && std::isfinite(lambda3) && std::isfinite(delta)))
    throw BayesError::non_finite("Minnesota hyperparameters (lambda0, lambda1, lambda3, delta)");
  if (!(lambda0 > 0.0 && lambda1 > 0.0))
    throw BayesError::invalid_argument("lambda0 and lambda1 must be strictly positive");
  if (lambda3 < 0.0) throw BayesError::invalid_argument("lambda3 (lag decay) must be nonnegative");
}

Vector ar4_variances(const Eigen::Ref<const Matrix>& data) {
  check_data(data);
  const auto t = static_cast<std::uint64_t>(data.rows());
  if (t < kMinRows) throw BayesError::insufficient_observations(kMinRows, t);
  const Index n = data.cols();
  Vector sigma2(n);
  // A column whose Cholesky fails throws Linalg here, before the positivity test below.
  for (Index i = 0; i < n; ++i) sigma2[i] = ar4_variance(data.col(i));
  // A column without variation (or one an AR(4) fits exactly) would give an
  // infinite prior precision and a log marginal likelihood of -inf or NaN.
  for (Index i = 0; i < n; ++i) {
    // !(x > 0) also rejects NaN.
    if (!(sigma2[i] > 0.0))
      throw BayesError::invalid_argument(
          "AR(4) residual variance is not positive for some variable (constant or perfectly predictable column)");
  }
  return sigma2;
}

MinnesotaNiwPrior MinnesotaNiwPrior::from_variances(const Vector& sigma2, std::uint64_t p, double lambda0,
                                                    double lambda1, double lambda3, double delta) {
  const auto n = static_cast<std::uint64_t>(sigma2.size());
  // k = 1 + n p saturates. The next two lines check that b0's k n doubles and omega0's k doubles
  // are valid buffer sizes.
  const std::uint64_t k_count = sat_add(sat_mul(n, p), 1);
  buffer_size(sat_mul(k_count, n));
  const Index k = buffer_size(k_count);
  const auto nn = static_cast<Index>(n);

  MinnesotaNiwPrior prior;
  prior.sigma2 = sigma2;
  prior.b0 = Matrix::Zero(k, nn);
  // Row 1 + j holds variable j's own first lag in equation j, the only nonzero entry of b0.
  for (Index j = 0; j < nn; ++j) prior.b0(1 + j, j) = delta;
  prior.omega0.resize(k);
  // omega0 is the diagonal of the coefficient prior covariance. The intercept gets lambda0^2,
  // which is 1e4 for the default lambda0 = 100.
  prior.omega0[0] = lambda0 * lambda0;
  const double l1_sq = lambda1 * lambda1;
  for (std::uint64_t l = 1; l <= p; ++l) {
    // Here w = lambda1^2 / l^(2 lambda3). For lambda1 = 0.2, lambda3 = 1 and l = 2 this is 0.04 /
    // 4 = 0.01, divided by sigma2 of the regressor's variable j.
    const double w = l1_sq / std::pow(static_cast<double>(l), lambda3 + lambda3);
    const Index base = 1 + static_cast<Index>(l - 1) * nn;
    for (Index j = 0; j < nn; ++j) prior.omega0[base + j] = w / sigma2[j];
  }
  // v0 = n + 2 is the smallest integer with v0 > n + 1, the bound that sigma_posterior_mean also
  // applies. S0 = diag(sigma2) enters in posterior_core.
  prior.v0 = static_cast<double>(n) + 2.0;
  prior.lags = p;
  prior.n_vars = n;
  return prior;
}

MinnesotaNiwPrior MinnesotaNiwPrior::build(const Eigen::Ref<const Matrix>& data, std::uint64_t p, double lambda0,
                                           double lambda1, double lambda3, double delta) {
  check_minnesota_hyperparameters(p, lambda0, lambda1, lambda3, delta);
  const Vector sigma2 = ar4_variances(data);
  return from_variances(sigma2, p, lambda0, lambda1, lambda3, delta);
}

NiwMoments NiwMoments::from_data(const Eigen::Ref<const Matrix>& data, std::uint64_t p) {
  const auto t = static_cast<std::uint64_t>(data.rows());
  // t >= 1 is tested first so that t - 1 cannot wrap.
  check_invariant(t >= 1 && p <= t - 1, "NiwMoments::from_data: needs T >= p + 1");
  const Index n = data.cols();
  const auto pp = static_cast<Index>(p);
  const Index t_eff = data.rows() - pp;
  const Index k = 1 + n * pp;
  const auto y = data.bottomRows(t_eff);
  NiwMoments m;
  m.xtx.resize(k, k);
  m.xty.resize(k, n);
  m.yty.resize(n, n);
  if (k <= kSmallK) {
    // Column c of X is a segment of a data column; dot products need no copy.
    auto col = [&](Index c) { return data.col((c - 1) % n).segment(pp - 1 - (c - 1) / n, t_eff); };
    m.xtx(0, 0) = static_cast<double>(t_eff);
    for (Index c = 1; c < k; ++c) m.xtx(c, 0) = col(c).sum();
    for (Index c = 1; c < k; ++c)
      for (Index r = c; r < k; ++r) m.xtx(r, c) = col(r).dot(col(c));
    for (Index j = 0; j < n; ++j) {
      m.xty(0, j) = y.col(j).sum();
      for (Index c = 1; c < k; ++c) m.xty(c, j) = col(c).dot(y.col(j));
      for (Index i = j; i < n; ++i) m.yty(i, j) = y.col(i).dot(y.col(j));
    }
  } else {
    // Regressor row t = [1, y_{t+p-1}', ..., y_{t}'], formed once.
    Matrix x(t_eff, k);
    x.col(0).setOnes();
    for (Index l = 1; l <= pp; ++l) x.middleCols(1 + (l - 1) * n, n) = data.middleRows(pp - l, t_eff);
    m.xtx.setZero();
    // rankUpdate(X') adds X'X into the lower triangle only.
    m.xtx.selfadjointView<Eigen::Lower>().rankUpdate(x.transpose());
    m.xty.noalias() = x.transpose() * y;
    m.yty.setZero();
    m.yty.selfadjointView<Eigen::Lower>().rankUpdate(y.transpose());
  }
  // The mirroring gives both branches full symmetric matrices.
  m.xtx.triangularView<Eigen::StrictlyUpper>() = m.xtx.transpose();
  m.yty.triangularView<Eigen::StrictlyUpper>() = m.yty.transpose();
  m.t_eff = static_cast<std::uint64_t>(t_eff);
  m.lags = p;
  return m;
}

// ln Gamma_n(a) = n(n-1)/4 ln pi + sum over i of ln Gamma(a + (1 - i)/2). The bound a > (n - 1)/2
// keeps every argument positive, and non-finite a, NaN included, is rejected.
double ln_multigamma(std::uint64_t n, double a) {
  const double nd = static_cast<double>(n);
  if (!std::isfinite(a) || a <= (nd - 1.0) / 2.0)
    throw BayesError::invalid_argument("multivariate gamma requires a > (n - 1)/2");
  double s = (nd - 1.0) * nd * 0.25 * kLnPi;
  for (std::uint64_t i = 1; i <= n; ++i) s += stats::ln_gamma(a + (1.0 - static_cast<double>(i)) * 0.5);
  return s;
}

NiwPosterior MinnesotaNiwPrior::posterior(const Eigen::Ref<const Matrix>& data) const {
  // This overload checks the data itself. The moments overload relies only on the invariant in
  // posterior_core.
  check_data(data);
  const auto cols = static_cast<std::uint64_t>(data.cols());
  if (cols != n_vars)
    throw BayesError::dimension_mismatch("data must have the same number of variables as the prior", n_vars, cols);
  check_sample_holds_lags(static_cast<std::uint64_t>(data.rows()), lags);
  return posterior(NiwMoments::from_data(data, lags));
}

namespace {

// Everything of the posterior but omega_bar and its factor, in the order of
// the checks: the factor of A, then of S_bar, then the multivariate gammas.
struct PosteriorCore {
  linalg::JitteredCholesky la;
  Matrix b_bar;
  Matrix s_bar;
  Matrix s_bar_chol;
  double vbar = 0.0;
  double log_ml = 0.0;
};

PosteriorCore posterior_core(const MinnesotaNiwPrior& prior, const NiwMoments& mo) {
  const Vector& omega0 = prior.omega0;
  const Vector& sigma2 = prior.sigma2;
  const Matrix& b0 = prior.b0;
  const Index k = omega0.size();
  const Index n = sigma2.size();
  check_invariant(mo.lags == prior.lags && mo.xtx.rows() == k && mo.xty.cols() == n,
                  "MinnesotaNiwPrior::posterior: moments of another lag order or width");

  // A = X'X + Omega0^-1.
  Matrix a = mo.xtx;
  // A adds the prior precisions 1/omega0 to the diagonal of X'X.
  for (Index i = 0; i < k; ++i) a(i, i) += 1.0 / omega0[i];
  dense::symmetrize_in_place(a);
  PosteriorCore c;
  c.la = chol(a);

  // R = X'Y + Omega0^-1 B0.
  Matrix r = mo.xty;
  for (Index i = 0; i < n; ++i)
    for (Index j = 0; j < k; ++j) r(j, i) += b0(j, i) / omega0[j];
  // Each column of B_bar = A^-1 R comes from two triangular solves with A's factor.
  c.b_bar = dense::chol_solve_mat(c.la.factor, r);

  // S_bar = Y'Y + S0 + B0' Omega0^-1 B0 - B_bar' A B_bar.
  Matrix s = mo.yty;
  for (Index i = 0; i < n; ++i) s(i, i) += sigma2[i];
  // The term B0' Omega0^-1 B0 is summed entry by entry, since Omega0 is diagonal.
  for (Index bcol = 0; bcol < n; ++bcol) {
    for (Index acol = 0; acol < n; ++acol) {
      double add = 0.0;
      for (Index j = 0; j < k; ++j) add += b0(j, acol) * b0(j, bcol) / omega0[j];
      s(acol, bcol) += add;
    }
  }
  const Matrix ab = a * c.b_bar;
  // Subtracting B_bar' A B_bar can leave rounding asymmetry, so S_bar is symmetrised before its
  // Cholesky.
  s.noalias() -= c.b_bar.transpose() * ab;
  dense::symmetrize_in_place(s);
  c.s_bar = std::move(s);
  linalg::JitteredCholesky ls = chol(c.s_bar);

  const double ld_a = c.la.log_det();
  double ld_omega0 = 0.0;
  // Omega0 and S0 are diagonal, so their log determinants are sums of logs.
  for (Index i = 0; i < k; ++i) ld_omega0 += std::log(omega0[i]);
  double ld_s0 = 0.0;
  for (Index j = 0; j < n; ++j) ld_s0 += std::log(sigma2[j]);
  const double ld_s = ls.log_det();

  const auto nu = static_cast<std::uint64_t>(n);
  const double nd = static_cast<double>(n);
  const double t_eff = static_cast<double>(mo.t_eff);
  const double v0 = prior.v0;
  c.vbar = v0 + t_eff;
  // With v0 = n + 2, both multigamma arguments exceed (n - 1)/2, and vbar adds t_eff >= 1.
  const double lmg_bar = ln_multigamma(nu, c.vbar / 2.0);
  const double lmg_0 = ln_multigamma(nu, v0 / 2.0);
  c.s_bar_chol = std::move(ls.factor);
  // The log ML is -(nT/2) ln pi - (n/2)(ld_a + ld_omega0) + (v0/2) ln|S0| - (vbar/2) ln|S_bar| +
  // ln Gamma_n(vbar/2) - ln Gamma_n(v0/2).
  c.log_ml = -(nd * t_eff / 2.0) * kLnPi - (nd / 2.0) * (ld_a + ld_omega0) + (v0 / 2.0) * ld_s0 -
             (c.vbar / 2.0) * ld_s + lmg_bar - lmg_0;
  return c;
}

}  // namespace

NiwPosterior MinnesotaNiwPrior::posterior(const NiwMoments& mo) const {
  PosteriorCore c = posterior_core(*this, mo);
  NiwPosterior post;
  // omega_bar = A^-1 is formed from A's factor and then factored again for the coefficient draws.
  post.omega_bar = dense::chol_inverse(c.la.factor);
  post.omega_bar_chol = chol(post.omega_bar).factor;
  post.b_bar = std::move(c.b_bar);
  post.s_bar = std::move(c.s_bar);
  post.s_bar_chol = std::move(c.s_bar_chol);
  post.vbar = c.vbar;
  post.log_ml = c.log_ml;
  post.lags = lags;
  post.n_vars = n_vars;
  return post;
}

// log_ml skips the inverse and its refactorisation, which are the extra k^3 work of posterior().
// LogMlProfile relies on this for its repeated evaluations.
double MinnesotaNiwPrior::log_ml(const NiwMoments& moments) const { return posterior_core(*this, moments).log_ml; }

NiwPosterior fit_minnesota(const Eigen::Ref<const Matrix>& data, std::uint64_t p, double lambda0, double lambda1,
                           double lambda3, double delta) {
  check_minnesota_hyperparameters(p, lambda0, lambda1, lambda3, delta);
  const Vector sigma2 = ar4_variances(data);
  // The posterior's only remaining check on the same data.
  check_sample_holds_lags(static_cast<std::uint64_t>(data.rows()), p);
  const MinnesotaNiwPrior prior = MinnesotaNiwPrior::from_variances(sigma2, p, lambda0, lambda1, lambda3, delta);
  return prior.posterior(NiwMoments::from_data(data, p));
}

Matrix NiwPosterior::sigma_posterior_mean() const {
  const double nd = static_cast<double>(n_vars);
  // The inverse-Wishart mean S_bar / (vbar - n - 1) exists only for vbar > n + 1.
  if (vbar <= nd + 1.0) throw BayesError::invalid_argument("inverse-Wishart mean requires vbar > n + 1");
  return s_bar / (vbar - nd - 1.0);
}

void NiwPosterior::draw_into(rng::Stream& stream, NiwDraw& out) const {
  const Index n = s_bar_chol.rows();
  const Index k = b_bar.rows();

  // Bartlett factor: A(c, c)^2 ~ chi2(vbar - c), A(r, c) ~ N(0, 1) below.
  Matrix a = Matrix::Zero(n, n);
  // Stream words are used column by column: one positive uniform for the diagonal entry, then n -
  // 1 - c normals below it. After that come k n normals for Z, row by row. This order fixes the
  // draw for a given stream state.
  for (Index c = 0; c < n; ++c) {
    const double df = vbar - static_cast<double>(c);
    if (!(df > 0.0 && df < std::numeric_limits<double>::infinity()))
      throw BayesError::stats(stats::StatsError::invalid_parameter("df", df, "0 < df < inf"));
    const double u = dense::positive_uniform(stream);
    double x;
    try {
      // The inverse of P(df/2, x) gives Gamma(df/2, 1), and 2x is chi-square with df degrees of
      // freedom.
      x = stats::inv_gamma_p(df / 2.0, u);
    } catch (const stats::StatsError& e) {
      throw BayesError::stats(e);
    }
    a(c, c) = std::sqrt(2.0 * x);
    for (Index r = c + 1; r < n; ++r) a(r, c) = dense::std_normal(stream);
  }

  // M = A^-1 L_S', T = M'; Sigma = T T' = L_S (A A')^-1 L_S'.
  Matrix t(n, n);
  Vector v(n);
  // Row j of T is (A^-1 l_j)', where l_j is row j of L_S, so T = L_S A^-T.
  for (Index j = 0; j < n; ++j) {
    v = s_bar_chol.row(j).transpose();
    dense::forward_solve_in_place(a, v, n);
    t.row(j) = v.transpose();
  }
  out.sigma.resize(n, n);
  out.sigma.noalias() = t * t.transpose();
  dense::symmetrize_in_place(out.sigma);

  Matrix z(k, n);
  for (Index r = 0; r < k; ++r)
    for (Index c = 0; c < n; ++c) z(r, c) = dense::std_normal(stream);
  // coefs = B_bar + L_omega Z T' is matrix normal with row covariance Omega_bar and column
  // covariance T T' = Sigma.
  const Matrix lz = omega_bar_chol * z;
  out.coefs.resize(k, n);
  out.coefs.noalias() = lz * t.transpose();
  out.coefs += b_bar;
}

NiwDraw NiwPosterior::draw(rng::Stream& stream) const {
  NiwDraw d;
  draw_into(stream, d);
  return d;
}

void NiwPosterior::irf_draws_each(std::uint64_t n_draws, std::uint64_t horizon, rng::Stream& stream,
                                  const std::function<void(std::vector<Matrix>&)>& sink) const {
  NiwDraw d;
  std::vector<Matrix> responses;
  // d and responses are reused, and sink receives a reference that the next draw overwrites, so a
  // sink must copy whatever it keeps, as irf_draws does.
  for (std::uint64_t i = 0; i < n_draws; ++i) {
    draw_into(stream, d);
    cholesky_irf_into(d.coefs, d.sigma, lags, horizon, responses);
    sink(responses);
  }
}

std::vector<std::vector<Matrix>> NiwPosterior::irf_draws(std::uint64_t n_draws, std::uint64_t horizon,
                                                         rng::Stream& stream) const {
  std::vector<std::vector<Matrix>> out;
  irf_draws_each(n_draws, horizon, stream, [&](std::vector<Matrix>& r) { out.push_back(r); });
  return out;
}

void cholesky_irf_into(const Eigen::Ref<const Matrix>& b, const Eigen::Ref<const Matrix>& sigma, std::uint64_t p,
                       std::uint64_t horizon, std::vector<Matrix>& out) {
  const auto n = static_cast<std::uint64_t>(sigma.rows());
  if (sigma.rows() != sigma.cols())
    throw BayesError::dimension_mismatch("sigma must be square", n, static_cast<std::uint64_t>(sigma.cols()));
  if (p == 0) throw BayesError::invalid_argument("lag length p must be at least 1");
  const std::uint64_t k = sat_add(sat_mul(n, p), 1);
  if (static_cast<std::uint64_t>(b.rows()) != k)
    throw BayesError::dimension_mismatch("b must have 1 + n*p rows (intercept plus lag blocks)", k,
                                         static_cast<std::uint64_t>(b.rows()));
  if (static_cast<std::uint64_t>(b.cols()) != n)
    throw BayesError::dimension_mismatch("b must have one column per variable", n,
                                         static_cast<std::uint64_t>(b.cols()));
  if (!b.allFinite()) throw BayesError::non_finite("b");

  const auto nn = static_cast<Index>(n);
  const Index pp = buffer_size(p);
  std::vector<Matrix> lag_mats(static_cast<std::size_t>(pp));
  for (Index l = 0; l < pp; ++l) lag_mats[static_cast<std::size_t>(l)] = b.middleRows(1 + l * nn, nn).transpose();
  Matrix f;
  try {
    f = linalg::companion_from_var(lag_mats);
  } catch (const linalg::LinalgError& e) {
    throw BayesError::linalg(e);
  }
  // theta_h = Psi_h L, where L is the lower factor of sigma, so theta_0 = L.
  const Matrix l = chol(sigma).factor;

  if (horizon >= out.max_size()) throw std::bad_alloc();
  // The output holds horizon + 1 matrices, one for each h = 0 .. horizon; horizon 0 gives only L.
  out.resize(static_cast<std::size_t>(horizon) + 1);
  // Only the first n columns of P = F^h are read. Below its first block row F
  // only shifts blocks down, so each step forms the new first block and moves
  // the others.
  const Index np = nn * pp;
  // pw holds the first n columns of F^h, stacked as p blocks of n rows.
  Matrix pw = Matrix::Identity(np, nn);
  Matrix top(nn, nn);
  for (std::uint64_t h = 0; h <= horizon; ++h) {
    Matrix& theta = out[static_cast<std::size_t>(h)];
    theta.resize(nn, nn);
    theta.noalias() = pw.topRows(nn) * l;
    // Breaking here avoids a product that no response uses.
    if (h == horizon) break;
    top.noalias() = f.topRows(nn) * pw;
    // The copy runs from the last block up, so each block is moved before it is overwritten.
    for (Index blk = pp - 1; blk >= 1; --blk) pw.middleRows(blk * nn, nn) = pw.middleRows((blk - 1) * nn, nn);
    pw.topRows(nn) = top;
  }
}

std::vector<Matrix> cholesky_irf(const Eigen::Ref<const Matrix>& b, const Eigen::Ref<const Matrix>& sigma,
                                 std::uint64_t p, std::uint64_t horizon) {
  std::vector<Matrix> out;
  cholesky_irf_into(b, sigma, p, horizon, out);
  return out;
}

}  // namespace velkor::bayes
