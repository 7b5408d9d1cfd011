/*
 * Fits a dynamic probit whose index follows pi_t = rho pi_{t-1} + omega + x_t' beta.
 * static_warm_start builds the starting point. DynNegLogLik exposes the negative log-likelihood
 * with atanh(rho) as the last coordinate, so Nelder-Mead searches without bounds.
 * fit_dynamic_probit maps the optimum back and takes standard errors from a finite-difference
 * Hessian of loglik_natural in natural coordinates. index_path reruns the recursion for the fitted
 * index and probabilities.
 */
#include "velkor_recession/dynamic.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velkor_optim/minimize.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::recession {
namespace {

// Each probability is floored before the log, so a probability of 0 adds about -690.8 instead of
// -inf.
constexpr double kFloor = 1e-300;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kAtanhRho0 = 0.2027325540540822;  // rho0 = 0.2
constexpr double kHessianStep = 0.0001220703125;   // 2^-13

// Sum of ln Phi(+-pi_t) along the recursion, with xb_t = x_t' beta given;
// prob is working memory of y's length (the logarithms are taken in one
// vectorised pass).
double loglik_path(const Eigen::Ref<const Vector>& y, const Eigen::Ref<const Vector>& xb, double omega, double rho,
                   Vector& prob) {
  // Any |rho| >= 1, or a NaN rho, returns -inf, which the minimiser sees as +inf through value.
  if (std::isnan(rho) || !(std::fabs(rho) < 1.0)) return -kInf;
  // The recursion starts from omega / (1 - rho), its fixed point without regressors. Example:
  // omega = 0.4 and rho = 0.2 give 0.5.
  double pi = omega / (1.0 - rho);
  for (Index t = 0; t < y.size(); ++t) {
    pi = rho * pi + omega + xb[t];
    prob[t] = y[t] > 0.5 ? norm_cdf(pi) : norm_sf(pi);
  }
  return prob.array().max(kFloor).log().sum();
}

Matrix stack(const std::vector<Vector>& x, Index n) {
  Matrix m(n, static_cast<Index>(x.size()));
  for (std::size_t j = 0; j < x.size(); ++j) m.col(static_cast<Index>(j)) = x[j];
  return m;
}

}  // namespace

Vector index_path(const std::vector<Vector>& x, const Eigen::Ref<const Vector>& beta, double omega, double rho,
                  std::size_t n) {
  const Vector xb = linear_index(x, beta, n);
  Vector pi(static_cast<Index>(n));
  double prev = omega / (1.0 - rho);
  for (Index t = 0; t < pi.size(); ++t) {
    prev = rho * prev + omega + xb[t];
    pi[t] = prev;
  }
  return pi;
}

double loglik_natural(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& x,
                      const Eigen::Ref<const Vector>& theta, std::size_t n, std::size_t k) {
  const double rho = theta[static_cast<Index>(k) + 1];
  if (std::isnan(rho) || !(std::fabs(rho) < 1.0)) return -kInf;
  const Vector xb = linear_index(x, theta.segment(1, static_cast<Index>(k)), n);
  Vector prob(static_cast<Index>(n));
  return loglik_path(y, xb, theta[0], rho, prob);
}

DynNegLogLik::DynNegLogLik(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& x)
    : y_(y), x_(stack(x, y.size())), xb_(y.size()), prob_(y.size()) {}

// Only the last entry changes; omega and beta pass through. tanh maps it into [-1, 1] in floating
// point, and a value that rounds to ±1 scores -inf in loglik_path.
Vector DynNegLogLik::to_natural(const Eigen::Ref<const Vector>& theta, std::size_t k) {
  Vector out = theta;
  out[static_cast<Index>(k) + 1] = std::tanh(theta[static_cast<Index>(k) + 1]);
  return out;
}

double DynNegLogLik::value(const Vector& theta) const {
  const Index k = x_.cols();
  // xb_ and prob_ are held by the object and overwritten on every call, so every call on one
  // object shares them.
  xb_.noalias() = x_ * theta.segment(1, k);
  return -loglik_path(y_, xb_, theta[0], std::tanh(theta[k + 1]), prob_);
}

DynamicWarmStart static_warm_start(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& x, std::size_t n,
                                   std::size_t k) {
  const double nd = static_cast<double>(n);
  const double ybar = y.sum() / nd;
  DynamicWarmStart w;
  w.beta.resize(static_cast<Index>(k));
  double shift = 0.0;
  for (std::size_t j = 0; j < k; ++j) {
    const double xbar = x[j].sum() / nd;
    const double sxx = (x[j].array() - xbar).square().sum();
    const double sxy = ((x[j].array() - xbar) * (y.array() - ybar)).sum();
    // A column with almost no spread gets slope 0 instead of a division by a near-zero sum.
    const double slope = sxx > 1e-12 ? sxy / sxx : 0.0;
    w.beta[static_cast<Index>(j)] = 2.5 * slope;
    shift += w.beta[static_cast<Index>(j)] * xbar;
  }
  // omega is set so that the static index at the column means equals the probit of ybar. Example:
  // ybar = 0.2 gives about -0.8416 - shift. The clamp keeps the quantile finite.
  w.omega = stats::inv_norm_cdf(std::clamp(ybar, 0.001, 0.999)) - shift;
  return w;
}

Matrix neg_hessian(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& x,
                   const Eigen::Ref<const Vector>& theta, std::size_t n, std::size_t k) {
  const Index m = theta.size();
  Vector h(m);
  // Steps scale with |theta_i| but never fall below 2^-13, so parameters near zero still move.
  for (Index i = 0; i < m; ++i) h[i] = kHessianStep * std::max(std::fabs(theta[i]), 1.0);
  auto ll = [&](Index i, double si, Index j, double sj) {
    Vector p = theta;
    p[i] += si * h[i];
    if (j >= 0) p[j] += sj * h[j];
    return loglik_natural(y, x, p, n, k);
  };
  const double l0 = loglik_natural(y, x, theta, n, k);
  Matrix out(m, m);
  for (Index i = 0; i < m; ++i) {
    // This is the central second difference, negated so the matrix is the observed information.
    out(i, i) = -((ll(i, 1, -1, 0) + ll(i, -1, -1, 0) - 2.0 * l0) / (h[i] * h[i]));
    for (Index j = i + 1; j < m; ++j) {
      // This is the four-point mixed difference, written to both triangles, so each pair costs
      // four log-likelihood evaluations.
      const double v = (ll(i, 1, j, 1) - ll(i, 1, j, -1) - ll(i, -1, j, 1) + ll(i, -1, j, -1)) / (4.0 * h[i] * h[j]);
      out(i, j) = -v;
      out(j, i) = -v;
    }
  }
  return out;
}

DynamicProbitFit fit_dynamic_probit(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& x) {
  const std::size_t n = static_cast<std::size_t>(y.size());
  if (n == 0) throw RecessionError::empty_input("y");
  if (x.empty()) throw RecessionError::no_regressors();
  for (const Vector& col : x) {
    if (static_cast<std::size_t>(col.size()) != n)
      throw RecessionError::dimension_mismatch("an x covariate column", n, static_cast<std::uint64_t>(col.size()));
    if (!col.allFinite()) throw RecessionError::non_finite("x");
  }
  detail::check_response(y);
  const std::size_t k = x.size();
  // The model has k + 2 parameters (omega, beta, rho), so n must exceed k + 2.
  if (n <= k + 2) throw RecessionError::no_dof(n, k + 2);

  const DynamicWarmStart w = static_warm_start(y, x, n, k);
  const Index kk = static_cast<Index>(k);
  Vector theta0(kk + 2);
  theta0[0] = w.omega;
  theta0.segment(1, kk) = w.beta;
  // theta0 is laid out as [omega, beta_1..beta_k, atanh(rho)], the order that to_natural and
  // loglik_natural expect.
  theta0[kk + 1] = kAtanhRho0;

  const optim::NelderMeadOptions nm{20000, 40000, 1e-8, 1e-8, 2, 0.05, true};
  const DynNegLogLik objective(y, x);
  optim::OptimResult r;
  try {
    r = optim::minimize(objective, theta0, optim::Method{nm});
  } catch (const optim::OptimError& e) {
    throw RecessionError::optim(e);
  }

  DynamicProbitFit fit;
  fit.params = DynNegLogLik::to_natural(r.x, k);
  fit.omega = fit.params[0];
  fit.beta = fit.params.segment(1, kk);
  fit.rho = fit.params[kk + 1];
  fit.index_values = index_path(x, fit.beta, fit.omega, fit.rho, n);
  fit.probabilities = fit.index_values.unaryExpr([](double p) { return norm_cdf(p); });
  // The Hessian is taken at the natural parameters, so the standard error and z for rho refer to
  // rho itself, not atanh(rho).
  const Matrix cov = inv_spd_rowmajor(neg_hessian(y, x, fit.params, n, k));
  auto [se, z] = se_and_z(fit.params, cov);
  fit.bse = std::move(se);
  fit.zstats = std::move(z);
  fit.loglik = -r.f;
  fit.null_loglik = null_loglik(y);
  fit.pseudo_r2 = 1.0 - fit.loglik / fit.null_loglik;
  fit.nobs = n;
  // The fit is returned whether or not the minimiser converged; callers must read this flag.
  fit.converged = r.converged;
  return fit;
}

}  // namespace velkor::recession
