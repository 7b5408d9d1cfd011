/*
 * Fits ARIMA models by exact Gaussian likelihood: the series is differenced, a start is chosen
 * from a Hannan-Rissanen regression or a mean-and-variance fallback, and the negated state-space
 * log-likelihood is minimised in an unconstrained space. ArimaTransform maps between that space
 * and the parameters, passing AR and negated MA coefficients through optim::StationaryAr and
 * sigma2 through exp. Starting values are shrunk until that map's inverse accepts them.
 * ExactNegLoglik turns every failure into +inf so the optimiser treats bad points as worst, and
 * fit_mle_core maps the optimum back and derives AIC and BIC.
 */
#include "velkor_arima/estimate.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "velkor_arima/diff.hpp"
#include "velkor_arima/results.hpp"
#include "velkor_arima/ssm.hpp"
#include "velkor_linalg/error.hpp"
#include "velkor_linalg/hygiene.hpp"
#include "velkor_linalg/levinson.hpp"
#include "velkor_optim/transform/monahan.hpp"
#include "velkor_ssm/error.hpp"

namespace velkor::arima {

namespace {

// Up to 80 rounds, each scaling the AR and MA starts by 0.9, so the last round leaves them at
// about 0.9^80 = 2.2e-4 of their first size.
constexpr int kMaxShrink = 80;
constexpr double kShrink = 0.9;

// Mean of w in index order; 0 when empty.
double mean_of(const Eigen::Ref<const Vector>& w) {
  if (w.size() == 0) return 0.0;
  double s = 0.0;
  for (Index i = 0; i < w.size(); ++i) s += w[i];
  return s / static_cast<double>(w.size());
}

}  // namespace

// Zeros for all AR and MA terms, the sample mean as constant, and the biased variance (divided by
// n) as sigma2, floored at (mean^2 + 1) * 1e-8. For example, w = [1, 3] with a constant and p = q
// = 1 gives [2, 0, 0, 1].
Vector fallback_values(const Eigen::Ref<const Vector>& w, std::uint64_t p, std::uint64_t q, bool constant) {
  const auto n = static_cast<std::uint64_t>(w.size());
  const Index k = static_cast<Index>((constant ? 1 : 0) + p + q + 1);
  // max(n, 1) keeps an empty w from dividing by zero; then mean and ss are 0 and sigma2 falls to
  // the floor 1e-8.
  const double nd = static_cast<double>(std::max<std::uint64_t>(n, 1));
  const double mean = mean_of(w);
  double ss = 0.0;
  for (Index i = 0; i < w.size(); ++i) ss += (w[i] - mean) * (w[i] - mean);
  const double s = ss / nd;
  const double floor = (mean * mean + 1.0) * 1e-8;
  Vector fallback = Vector::Zero(k);
  if (constant) fallback[0] = mean;
  // A NaN, zero or tiny variance is replaced by the floor, so sigma2 always passes the sigma2 > 0
  // check in ArimaTransform::inverse.
  fallback[k - 1] = std::isfinite(s) && s > floor ? s : floor;
  return fallback;
}

// Returns parameters on their natural scale in the [constant?, phi, theta, sigma2] order, never
// the transformed vector.
Vector starting_values(const Eigen::Ref<const Vector>& w, std::uint64_t p, std::uint64_t q, bool constant) {
  const auto n = static_cast<std::uint64_t>(w.size());
  const std::uint64_t c = constant ? 1 : 0;
  const Index k = static_cast<Index>(c + p + q + 1);
  const double nd = static_cast<double>(std::max<std::uint64_t>(n, 1));
  const Vector fallback = fallback_values(w, p, q, constant);
  const double mean = mean_of(w);
  const double var_rule = fallback[k - 1];

  Vector cand;
  if (p + q == 0) {
    if (constant) {
      cand = fallback;
    } else {
      // Without a constant the model has zero mean, so the variance start is the mean square about
      // zero, not about the sample mean.
      double s0 = 0.0;
      for (Index i = 0; i < w.size(); ++i) s0 += w[i] * w[i];
      s0 /= nd;
      cand = Vector::Constant(1, std::isfinite(s0) && s0 > 1e-12 ? s0 : 1e-8);
    }
  } else {
    // Hannan-Rissanen.
    const auto ten_log = static_cast<std::uint64_t>(std::ceil(10.0 * std::log10(static_cast<double>(n))));
    // Long-AR order L = min(n/2, max(p + q, ceil(10 log10 n))); for example n = 100 and p = q = 1
    // give min(50, max(2, 20)) = 20.
    const std::uint64_t big_l = std::min(n / 2, std::max(p + q, n > 0 ? ten_log : 0));
    // The regression needs L >= p and enough rows past the q + L start; n = 100, p = q = 1 with a
    // constant asks for n >= 26.
    if (big_l < p || n < (p + q) + c + q + big_l + 2) return fallback;
    const Vector x = w.array() - mean;
    Vector a;
    try {
      const Vector acov = linalg::autocovariances_biased(x, big_l);
      // phis.back() is the coefficient vector of the order-L fit from the Levinson-Durbin
      // recursion on the biased autocovariances of the demeaned series.
      a = linalg::levinson_durbin(acov, big_l).phis.back();
    } catch (const linalg::LinalgError&) {
      return fallback;
    }
    const auto L = static_cast<Index>(big_l);
    const auto nn = static_cast<Index>(n);
    Vector e = Vector::Zero(nn);
    // e holds the long-AR residuals; entries before L stay zero and are never read, because the
    // regression starts at q + L.
    for (Index t = L; t < nn; ++t) {
      double v = x[t];
      for (Index i = 1; i <= L; ++i) v -= a[i - 1] * x[t - i];
      e[t] = v;
    }
    // With a constant, raw w is regressed on an intercept; without one, the demeaned x is used.
    const Vector& target = constant ? static_cast<const Vector&>(w) : x;
    const auto pi = static_cast<Index>(p);
    const auto qi = static_cast<Index>(q);
    const Index nb = static_cast<Index>(c) + pi + qi;
    Matrix xtx = Matrix::Zero(nb, nb);
    Vector xtz = Vector::Zero(nb);
    Vector row(nb);
    auto fill_row = [&](Index t) {
      Index j = 0;
      if (constant) row[j++] = 1.0;
      for (Index i = 1; i <= pi; ++i) row[j++] = target[t - i];
      for (Index i = 1; i <= qi; ++i) row[j++] = e[t - i];
    };
    // Starting at q + L makes every lagged residual e[t - i] with i <= q a computed one.
    for (Index t = qi + L; t < nn; ++t) {
      fill_row(t);
      for (Index jj = 0; jj < nb; ++jj) {
        // The normal equations X'X and X'z are accumulated row by row in full, not just one
        // triangle.
        for (Index ii = 0; ii < nb; ++ii) xtx(ii, jj) += row[ii] * row[jj];
        xtz[jj] += row[jj] * target[t];
      }
    }
    Vector beta;
    try {
      // X'X is solved through its Cholesky factor: first L y = X'z, then L' beta = y; a failed
      // factorisation falls back.
      const Matrix chol = linalg::jittered_cholesky(xtx).factor;
      beta = chol.triangularView<Eigen::Lower>().solve(xtz);
      chol.transpose().triangularView<Eigen::Upper>().solveInPlace(beta);
    } catch (const linalg::LinalgError&) {
      return fallback;
    }
    double rss = 0.0;
    for (Index t = qi + L; t < nn; ++t) {
      fill_row(t);
      double fit = 0.0;
      for (Index j = 0; j < nb; ++j) fit += row[j] * beta[j];
      rss += (target[t] - fit) * (target[t] - fit);
    }
    // The divisor is the number of regression rows, n - q - L.
    double s2 = rss / static_cast<double>(nn - qi - L);
    if (!(std::isfinite(s2) && s2 > 0.0)) s2 = var_rule;
    cand = Vector(k);
    cand.head(nb) = beta;
    cand[k - 1] = s2;
    if (!cand.allFinite()) return fallback;
  }

  const ArimaTransform tr{{}, p, q, constant};
  Vector z(k);
  const Index first = static_cast<Index>(c);
  const Index count = static_cast<Index>(p + q);
  // If the inverse transform rejects the candidate, only the AR and MA entries (indices c to c + p
  // + q - 1) are shrunk; the constant and sigma2 stay as they are. z is discarded, since only the
  // acceptance matters.
  for (int attempt = 0; attempt < kMaxShrink; ++attempt) {
    try {
      tr.inverse(cand, z);
      return cand;
    } catch (const optim::OptimError&) {
    }
    for (Index i = first; i < first + count; ++i) cand[i] *= kShrink;
  }
  return fallback;
}

double ExactNegLoglik::value(const Vector& theta) const {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  try {
    const ArimaParams prm = spec.unpack(theta);
    const ssm::LinearGaussianSSM model = arma_ssm(prm.ar, prm.ma, prm.sigma2, prm.constant);
    const double ll = model.loglike(y);
    // A non-finite log-likelihood and any velkor::Error both give +inf, so a failed point never
    // looks better than a valid one.
    return std::isfinite(ll) ? -ll : kInf;
  } catch (const velkor::Error&) {
    return kInf;
  }
}

namespace {

// Offsets of the parameter vector [constant?, phi (p), theta (q), sigma2]:
// c the constant's width, k the full length.
struct Layout {
  // Offsets into [constant?, phi, theta, sigma2]; for example a constant with p = 2 and q = 1
  // gives c = 1 and k = 5.
  Index c;
  Index p;
  Index q;
  Index k;
};

Layout layout_of(const ArimaTransform& tr) {
  const auto c = static_cast<Index>(tr.constant ? 1 : 0);
  const auto p = static_cast<Index>(tr.p);
  const auto q = static_cast<Index>(tr.q);
  return Layout{c, p, q, c + p + q + 1};
}

void check_z_size(const Layout& l, Index z_size) {
  if (z_size != l.k) throw optim::OptimError::dimension_mismatch("ARIMA working vector z", l.k, z_size);
}

void check_sizes(const Layout& l, Index z_size, Index theta_size) {
  check_z_size(l, z_size);
  if (theta_size != z_size)
    throw optim::OptimError::dimension_mismatch("ARIMA parameter vector theta", z_size, theta_size);
}

}  // namespace

void ArimaTransform::forward(const Eigen::Ref<const Vector>& z, Eigen::Ref<Vector> theta) const {
  const Layout l = layout_of(*this);
  check_sizes(l, z.size(), theta.size());
  if (!z.allFinite()) throw optim::OptimError::non_finite("z");
  const optim::StationaryAr ar;
  if (constant) theta[0] = z[0];
  ar.forward(z.segment(l.c, l.p), theta.segment(l.c, l.p));
  ar.forward(z.segment(l.c + l.p, l.q), theta.segment(l.c + l.p, l.q));
  // The MA entries are stored negated, and inverse negates them back before its StationaryAr step,
  // so forward and inverse undo each other.
  for (Index i = l.c + l.p; i < l.c + l.p + l.q; ++i) theta[i] = -theta[i];
  theta[l.k - 1] = std::exp(z[l.k - 1]);
}

void ArimaTransform::inverse(const Eigen::Ref<const Vector>& theta, Eigen::Ref<Vector> z) const {
  const Layout l = layout_of(*this);
  check_sizes(l, z.size(), theta.size());
  if (!theta.allFinite()) throw optim::OptimError::non_finite("theta");
  const optim::StationaryAr ar;
  if (constant) z[0] = theta[0];
  ar.inverse(theta.segment(l.c, l.p), z.segment(l.c, l.p));
  const Vector psi = -theta.segment(l.c + l.p, l.q);
  ar.inverse(psi, z.segment(l.c + l.p, l.q));
  const double sigma2 = theta[l.k - 1];
  // NaN was already rejected by the finiteness check, so this only catches zero or negative
  // variances.
  if (!(sigma2 > 0.0)) throw optim::OptimError::out_of_domain("sigma2", sigma2, "sigma2 > 0");
  z[l.k - 1] = std::log(sigma2);
}

double ArimaTransform::log_jacobian(const Eigen::Ref<const Vector>& z) const {
  const Layout l = layout_of(*this);
  check_z_size(l, z.size());
  if (!z.allFinite()) throw optim::OptimError::non_finite("z");
  const optim::StationaryAr ar;
  // The constant's identity map adds nothing, and sigma2 = exp(z) adds log(exp(z)) = z.
  return ar.log_jacobian(z.segment(l.c, l.p)) + ar.log_jacobian(z.segment(l.c + l.p, l.q)) + z[l.k - 1];
}

optim::LbfgsOptions lbfgs_options() {
  return optim::LbfgsOptions{std::nullopt, std::nullopt, 10, 1e-8, 0.0, 0.0,
                             optim::LineSearchOptions{1e-4, 0.9, 30, 1e10}};
}

optim::NelderMeadOptions nelder_mead_options() {
  return optim::NelderMeadOptions{std::nullopt, std::nullopt, 1e-8, 1e-8, 0, 0.05, true};
}

ArimaResults ArimaSpec::fit(const Eigen::Ref<const Vector>& y) const {
  Differenced dw = difference(y, d);
  Vector theta0 = starting_values(dw.w, p, q, constant);
  // A Hannan-Rissanen start can sit in the basin of a near-cancelling AR/MA
  // pair far below the optimum (monthly CO2, ARIMA(1,1,1)); start from the
  // fallback instead when its likelihood is higher.
  if (p + q > 0 && static_cast<std::uint64_t>(dw.w.size()) >= p + q + (constant ? 1 : 0) + 2) {
    Matrix ym(dw.w.size(), 1);
    ym.col(0) = dw.w;
    const ExactNegLoglik nll{std::move(ym), *this};
    Vector fb = fallback_values(dw.w, p, q, constant);
    // Because value returns +inf on any failure, a start the model cannot evaluate always loses
    // this comparison.
    if (nll.value(fb) < nll.value(theta0)) theta0 = std::move(fb);
  }
  return fit_mle_core(std::move(dw.w), std::move(dw.tails), theta0);
}

ArimaResults ArimaSpec::fit_mle_core(Vector w, std::vector<double> tails, const Vector& theta0) const {
  const auto n = static_cast<std::uint64_t>(w.size());
  const std::uint64_t need = p + q + (constant ? 1 : 0) + 2;
  // For example, p = q = 1 with a constant needs at least 5 differenced values.
  if (n < need) throw ArimaError::insufficient_obs(need, n);
  const ArimaTransform tr{{}, p, q, constant};
  Vector z0;
  try {
    // Transform errors are rewrapped as ArimaError of kind Optim, both here and when mapping the
    // optimum back.
    z0 = tr.inverse_vec(theta0);
  } catch (const optim::OptimError& e) {
    throw ArimaError::optim(e);
  }
  Matrix y(w.size(), 1);
  y.col(0) = w;
  const optim::TransformedObjective<ExactNegLoglik, ArimaTransform> objective{ExactNegLoglik{std::move(y), *this},
                                                                            tr, false};
  const optim::OptimResult best = optimize_two_stage(objective, z0);
  Vector theta;
  try {
    theta = tr.forward_vec(best.x);
  } catch (const optim::OptimError& e) {
    throw ArimaError::optim(e);
  }
  const double f = best.f;
  const auto k = static_cast<double>(n_params());
  ArimaResults r;
  r.params = std::move(theta);
  r.param_names = param_names();
  r.differenced = std::move(w);
  r.tails = std::move(tails);
  r.spec = *this;
  r.loglik = -f;
  // f is the minimised negated log-likelihood, so aic = -2 loglik + 2k and bic = -2 loglik + k log
  // n, with n the differenced length.
  r.aic = 2.0 * f + 2.0 * k;
  r.bic = 2.0 * f + std::log(static_cast<double>(n)) * k;
  // nobs counts the differenced values, d fewer than the length of y.
  r.nobs = n;
  r.n_params = n_params();
  r.converged = best.converged;
  return r;
}

}  // namespace velkor::arima
