/*
 * Fits the static probit or logit model by BFGS from zero coefficients, then derives the
 * covariance and fit statistics. NegLogLik holds y and the design as an n x k matrix. It caches
 * the index and outcome probabilities at the last point, so a value call followed by a gradient
 * call at the same point costs one matrix product. After the minimiser returns, fit_static
 * recomputes the fitted probabilities and rejects a perfect fit as separation. It then builds the
 * observed information X'WX and inverts it for standard errors, z statistics and McFadden's pseudo
 * R-squared.
 */
#include "velkor_recession/static_model.hpp"

#include <algorithm>
#include <cmath>

#include "velkor_optim/quasinewton.hpp"

namespace velkor::recession {
namespace {

// Lower bound applied before a log or a division: an outcome probability that underflows to 0
// costs about 690 in the log-likelihood instead of infinity.
constexpr double kFloor = 1e-300;

// Probability of the observed outcome at index eta.
double outcome_probability(Link link, bool one, double eta) {
  // For y = 0 it uses logistic(-eta) or the survival function rather than forming 1 - p, which
  // loses all precision when p is near 1.
  if (link == Link::Logit) return one ? logistic(eta) : logistic(-eta);
  return one ? norm_cdf(eta) : norm_sf(eta);
}

// Probit generalised residual lambda_t = q phi(eta) / Phi(q eta), q = 2y - 1.
double probit_lambda(bool one, double eta) {
  const double q = one ? 1.0 : -1.0;
  // The floor keeps lambda finite where Phi(q eta) underflows far in the tail.
  return q * norm_pdf(eta) / std::max(one ? norm_cdf(eta) : norm_sf(eta), kFloor);
}

}  // namespace

NegLogLik::NegLogLik(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& x, Link link)
    : y_(y), x_(y.size(), static_cast<Index>(x.size())), link_(link), eta_(y.size()), prob_(y.size()),
      score_(y.size()) {
  for (std::size_t j = 0; j < x.size(); ++j) x_.col(static_cast<Index>(j)) = x[j];
}

void NegLogLik::evaluate(const Vector& b) const {
  // Eigen's == needs equal sizes, so the size test comes first; at_ starts empty, so the first
  // call always evaluates.
  if (at_.size() == b.size() && at_ == b) return;
  eta_.noalias() = x_ * b;
  for (Index t = 0; t < eta_.size(); ++t) prob_[t] = outcome_probability(link_, y_[t] > 0.5, eta_[t]);
  at_ = b;
}

double NegLogLik::value(const Vector& b) const {
  evaluate(b);
  return -prob_.array().max(kFloor).log().sum();
}

std::optional<Vector> NegLogLik::gradient(const Vector& b) const {
  evaluate(b);
  for (Index t = 0; t < eta_.size(); ++t) {
    const bool one = y_[t] > 0.5;
    if (link_ == Link::Logit) {
      // Logit score y - p; the probit branch below is the same lambda as probit_lambda, reusing
      // the cached outcome probability.
      score_[t] = y_[t] - logistic(eta_[t]);
    } else {
      score_[t] = (one ? 1.0 : -1.0) * norm_pdf(eta_[t]) / std::max(prob_[t], kFloor);
    }
  }
  // The gradient of the negative log-likelihood is -X' score.
  return Vector(-(x_.transpose() * score_));
}

RecessionFit fit_static(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& x, Link link) {
  const DesignShape shape = validate(y, x);
  const Index n = static_cast<Index>(shape.n), k = static_cast<Index>(shape.k);
  const NegLogLik objective(y, x, link);
  const optim::BfgsOptions options{std::nullopt, std::nullopt, 1e-8, 1e-12, 0.0, {1e-4, 0.9, 30, 1e10}};
  optim::OptimResult r;
  try {
    r = optim::bfgs(objective, Vector::Zero(k), options);
  } catch (const optim::OptimError& e) {
    throw RecessionError::optim(e);
  }

  RecessionFit fit;
  fit.params = r.x;
  const Vector eta = linear_index(x, fit.params, shape.n);
  fit.probabilities.resize(n);
  // Starts true and stays true only while every fitted probability lies within 1e-6 of its 0/1
  // outcome.
  bool separated = true;
  Matrix info = Matrix::Zero(k, k);
  Matrix xm(n, k);
  for (Index j = 0; j < k; ++j) xm.col(j) = x[static_cast<std::size_t>(j)];
  Vector wgt(n);
  for (Index t = 0; t < n; ++t) {
    const bool one = y[t] > 0.5;
    const double p = link == Link::Logit ? logistic(eta[t]) : norm_cdf(eta[t]);
    fit.probabilities[t] = p;
    separated = separated && std::fabs(p - y[t]) < 1e-6;
    if (link == Link::Logit) {
      wgt[t] = p * (1.0 - p);
    } else {
      const double lam = probit_lambda(one, eta[t]);
      // Probit observed-information weight lambda (lambda + eta); the logit weight p (1 - p) does
      // not depend on y.
      wgt[t] = lam * (lam + eta[t]);
    }
  }
  if (separated) throw RecessionError::separation();
  // Observed information sum_t w_t x_t x_t' (the negative Hessian).
  const Matrix xw = xm.array().colwise() * wgt.array();
  // Only the upper triangle comes from the product and is then mirrored, so info is exactly
  // symmetric for the inversion.
  info.triangularView<Eigen::Upper>() = xm.transpose() * xw;
  info.triangularView<Eigen::StrictlyLower>() = info.transpose();
  fit.cov = inv_spd_rowmajor(info);
  auto [se, z] = se_and_z(fit.params, fit.cov);
  fit.bse = std::move(se);
  fit.zstats = std::move(z);
  fit.loglik = -r.f;
  fit.null_loglik = null_loglik(y);
  // McFadden's ratio: for example, loglik -20 against null_loglik -40 gives 0.5.
  fit.pseudo_r2 = 1.0 - fit.loglik / fit.null_loglik;
  fit.nobs = shape.n;
  fit.nparams = shape.k;
  fit.link = link;
  fit.converged = r.converged;
  return fit;
}

}  // namespace velkor::recession
