/*
 * Fits the weighted MIDAS model by nonlinear least squares. weighted_midas first checks its
 * inputs, forms the starting weights and gets the intercept and slope from an OLS of y on the
 * weighted lag sum. It then packs the lags into an n x K matrix and moves the Beta shapes to logs.
 * Nelder-Mead minimises SsrObjective, which evaluates the sum of squares from centred moments
 * computed once. The result is then mapped back to natural space and recomputed with the public
 * weight functions. weighted_midas_ssr is the same sum formed directly from the n x K product.
 */
#include "velkor_midas/weighted.hpp"

#include <cmath>
#include <limits>

#include "velkor_hac/ols.hpp"
#include "velkor_midas/umidas.hpp"
#include "velkor_midas/weights.hpp"
#include "velkor_optim/minimize.hpp"

namespace velkor::midas {
namespace {

// Returned for infeasible or overflowing points, so the minimiser ranks them below every finite
// sum.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The least-squares objective with its working memory. With the data centred
// once (y~ = y - ybar, X~ = X - xbar'), the sum of squares at (a, b, w) is
//   y~'y~ - 2 b w'(X~'y~) + b^2 w'(X~'X~) w + n (ybar - a - b xbar'w)^2,
// the same sum arranged differently, so one evaluation costs K exponentials
// and a K x K quadratic form instead of an n x K product.
class SsrObjective {
 public:
  SsrObjective(const Eigen::Ref<const Vector>& y, const Eigen::Ref<const Matrix>& x, WeightScheme scheme)
      : k_(x.cols()), scheme_(scheme), w_(x.cols()) {
    const Index n = y.size();
    n_ = static_cast<double>(n);
    // With no rows the means are set to zero rather than taken over an empty sample.
    ybar_ = n > 0 ? y.mean() : 0.0;
    xbar_ = n > 0 ? Vector(x.colwise().mean().transpose()) : Vector::Zero(k_);
    const Vector yc = y.array() - ybar_;
    const Matrix xc = x.rowwise() - xbar_.transpose();
    syy_ = yc.squaredNorm();
    xty_ = xc.transpose() * yc;
    xtx_ = xc.transpose() * xc;
    // The Beta grid depends on K alone, so it is built once here. For K < 2 it stays empty and
    // weights_at refuses every point.
    if (scheme_ == WeightScheme::Beta && k_ >= 2) grid_ = detail::beta_grid(static_cast<std::uint64_t>(k_));
  }

  double value(const Vector& p) const {
    // p[2] and p[3] are the weight coordinates. A point where the weights cannot be formed is
    // infeasible.
    if (!weights_at(p[2], p[3])) return kInf;
    const double a = p[0], b = p[1];
    const double level = ybar_ - a - b * xbar_.dot(w_);
    const double centred = syy_ - 2.0 * b * xty_.dot(w_) + b * b * w_.dot(xtx_ * w_);
    // Near a perfect fit, rounding in the rearranged form can push the centred part slightly below
    // zero. The clamp keeps the sum non-negative. The level term is the intercept misfit, n times
    // the squared mean residual.
    const double s = std::max(centred, 0.0) + n_ * level * level;
    return std::isfinite(s) ? s : kInf;
  }

 private:
  // Weights into w_ at searched coordinates (logs for Beta); false where the
  // weight function would fail.
  bool weights_at(double p1, double p2) const {
    if (scheme_ == WeightScheme::Beta) {
      if (k_ < 2) return false;
      // Searching in logs keeps both shapes positive. An exponential that overflows to inf or
      // underflows to 0 is rejected rather than passed to the grid.
      const double t1 = std::exp(p1), t2 = std::exp(p2);
      if (!(std::isfinite(t1) && t1 > 0.0 && std::isfinite(t2) && t2 > 0.0)) return false;
      detail::beta_log_weights(grid_, t1, t2, w_);
    } else {
      if (k_ < 1 || !std::isfinite(p1) || !std::isfinite(p2)) return false;
      detail::exp_almon_log_weights(p1, p2, w_);
    }
    return detail::normalize_in_place(w_);
  }

  Index k_;
  WeightScheme scheme_;
  double n_ = 0.0, ybar_ = 0.0, syy_ = 0.0;
  Vector xbar_, xty_;
  Matrix xtx_;
  detail::BetaGrid grid_;
  // Mutable so the const value() can reuse this buffer. Concurrent calls on one objective would
  // therefore write to the same w_.
  mutable Vector w_;
};

std::pair<double, double> default_start(WeightScheme scheme) {
  // Natural-space starts. For ExpAlmon (0, -0.1), w_k is proportional to exp(-0.1 k^2), e.g.
  // 0.905, 0.670, 0.407 before normalising. For Beta (1, 3), w_k is proportional to (1 - x_k)^2,
  // so the weights decline with the lag.
  return scheme == WeightScheme::Beta ? std::pair{1.0, 3.0} : std::pair{0.0, -0.1};
}

}  // namespace

Vector weights(WeightScheme scheme, std::pair<double, double> theta, std::uint64_t k) {
  return scheme == WeightScheme::Beta ? beta_weights(k, theta.first, theta.second)
                                      : exp_almon_weights(k, theta.first, theta.second);
}

Vector aggregate(const std::vector<Vector>& lags, const Eigen::Ref<const Vector>& w) {
  check_invariant(!lags.empty() && static_cast<Index>(lags.size()) == w.size(), "aggregate: one weight per lag column");
  Vector out = w[0] * lags[0];
  for (std::size_t c = 1; c < lags.size(); ++c) out += w[static_cast<Index>(c)] * lags[c];
  return out;
}

std::pair<double, double> linear_warm_start(const Eigen::Ref<const Vector>& y, const Eigen::Ref<const Vector>& agg) {
  try {
    const hac::OlsFit fit = hac::ols(y, std::vector<Vector>{Vector::Ones(y.size()), Vector(agg)});
    // The normal equations can overflow to non-finite coefficients without failing, so they are
    // checked here.
    check_ols_solution(fit.params, "OLS coefficients");
    return {fit.params[0], fit.params[1]};
  } catch (const hac::HacError& e) {
    throw MidasError::ols(e);
  }
}

double weighted_midas_ssr(const Eigen::Ref<const Vector>& y, const Eigen::Ref<const Matrix>& x, WeightScheme scheme,
                          const Vector& params) {
  check_invariant(params.size() == 4 && x.rows() == y.size(), "weighted_midas_ssr: four parameters, aligned rows");
  const std::uint64_t k = static_cast<std::uint64_t>(x.cols());
  // params hold search coordinates, so the Beta shapes are exponentiated to match SsrObjective.
  const std::pair<double, double> theta = scheme == WeightScheme::Beta ? std::pair{std::exp(params[2]), std::exp(params[3])}
                                                                     : std::pair{params[2], params[3]};
  Vector w;
  try {
    w = weights(scheme, theta, k);
  } catch (const MidasError&) {
    // A weight-function failure becomes +inf, the same value the objective gives at such points.
    return kInf;
  }
  // Direct n x K product, the reference against which the centred form agrees to rounding.
  const double s = (y.array() - (params[0] + params[1] * (x * w).array())).square().sum();
  return std::isfinite(s) ? s : kInf;
}

WeightedMidasFit weighted_midas(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& lags,
                                WeightScheme scheme, std::optional<std::pair<double, double>> start) {
  const std::uint64_t k = lags.size();
  if (k == 0) throw MidasError::too_few_lags("weighted MIDAS", 0, 1);
  if (scheme == WeightScheme::Beta && k == 1) throw MidasError::too_few_lags("weighted MIDAS (Beta scheme)", 1, 2);
  const Index n = y.size();
  for (Index t = 0; t < n; ++t)
    if (!std::isfinite(y[t])) throw MidasError::non_finite("weighted MIDAS target", y[t], static_cast<std::uint64_t>(t));
  for (std::uint64_t c = 0; c < k; ++c) {
    const Vector& col = lags[c];
    if (col.size() != n)
      throw MidasError::length_mismatch("weighted MIDAS lag column vs target", static_cast<std::uint64_t>(n),
                                        static_cast<std::uint64_t>(col.size()));
    for (Index t = 0; t < n; ++t)
      if (!std::isfinite(col[t]))
        throw MidasError::non_finite("weighted MIDAS lag column", col[t], static_cast<std::uint64_t>(t) * k + c);
  }

  const std::pair<double, double> psi = start.value_or(default_start(scheme));
  // A start the weight function rejects, such as a non-positive Beta shape, throws here. This
  // happens before the logs below are taken.
  const Vector w0 = weights(scheme, psi, k);
  const auto [a0, b0] = linear_warm_start(y, aggregate(lags, w0));

  Matrix x(n, static_cast<Index>(k));
  for (std::uint64_t c = 0; c < k; ++c) x.col(static_cast<Index>(c)) = lags[c];
  Vector x0(4);
  x0 << a0, b0, psi.first, psi.second;
  if (scheme == WeightScheme::Beta) {
    // Safe to take logs: weights() above has already required both Beta starts to be finite and
    // positive.
    x0[2] = std::log(psi.first);
    x0[3] = std::log(psi.second);
  }

  const optim::NelderMeadOptions nm{4000, 8000, 1e-8, 1e-8, 2, 0.1, true};
  const SsrObjective objective(y, x, scheme);
  optim::OptimResult r;
  try {
    r = optim::minimize(objective, x0, optim::Method{nm});
  } catch (const optim::OptimError& e) {
    throw MidasError::nls(e);
  }

  WeightedMidasFit out;
  out.scheme = scheme;
  out.intercept = r.x[0];
  out.slope = r.x[1];
  // Back to natural space: exp for Beta, unchanged for ExpAlmon.
  out.theta1 = scheme == WeightScheme::Beta ? std::exp(r.x[2]) : r.x[2];
  out.theta2 = scheme == WeightScheme::Beta ? std::exp(r.x[3]) : r.x[3];
  // Fitted values, residuals and ssr come from the direct product, so ssr can differ from the
  // minimised objective by rounding.
  out.weights = weights(scheme, {out.theta1, out.theta2}, k);
  out.fitted = (out.intercept + out.slope * (x * out.weights).array()).matrix();
  out.residuals = y - out.fitted;
  out.ssr = out.residuals.squaredNorm();
  out.rsquared = centred_rsquared(y, out.ssr);
  out.iterations = r.iterations;
  out.converged = r.converged;
  return out;
}

}  // namespace velkor::midas
