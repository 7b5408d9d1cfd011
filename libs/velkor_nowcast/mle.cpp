/*
 * Fits a one-factor dynamic factor model by maximum likelihood, starting from the two-step fit.
 * The panel is centred column by column. warm_start maps the two-step parameters to an
 * unconstrained vector theta made of n loadings, p transformed AR coefficients and n log
 * idiosyncratic variances. NegLoglik maps theta back to model parameters and scores it with the
 * state-space log-likelihood. Nelder-Mead refines the warm start, BFGS continues from its result,
 * and the better of the two is smoothed on the centred panel; fit_mle stores everything in a
 * Nowcaster with unit scales.
 */
#include "velkor_nowcast/mle.hpp"

#include <cmath>
#include <limits>

#include "velkor_nowcast/error.hpp"
#include "velkor_nowcast/twostep.hpp"
#include "velkor_optim/neldermead.hpp"
#include "velkor_optim/quasinewton.hpp"

namespace velkor::nowcast {

// Takes each column's mean over all rows; callers reject an empty panel first, so t_obs > 0.
std::pair<Vector, Matrix> center_columns(const Eigen::Ref<const Matrix>& panel) {
  const Index t_obs = panel.rows();
  Vector means(panel.cols());
  Matrix x(t_obs, panel.cols());
  for (Index j = 0; j < panel.cols(); ++j) {
    double acc = 0.0;
    for (Index t = 0; t < t_obs; ++t) acc += panel(t, j);
    means(j) = acc / static_cast<double>(t_obs);
    for (Index t = 0; t < t_obs; ++t) x(t, j) = panel(t, j) - means(j);
  }
  return {std::move(means), std::move(x)};
}

// phi_ and ar_ are scratch state that every params_of call overwrites; phi_ starts as p zeros.
NegLoglik::NegLoglik(const Eigen::Ref<const Matrix>& centred, std::uint64_t p)
    : panel_(centred), n_(centred.cols()), p_(static_cast<Index>(p)), phi_(Vector::Zero(static_cast<Index>(p))) {}

// Returns nullopt rather than throwing for any theta the model cannot use: a wrong length, an AR
// transform that fails or gives non-finite values, a variance that is NaN or infinite or
// underflows to 0, or non-finite loadings. The factor innovation variance is fixed at 1, so the
// loadings carry the factor's scale.
std::optional<DfmParams> NegLoglik::params_of(const Vector& theta) const {
  if (theta.size() != 2 * n_ + p_) return std::nullopt;
  try {
    ar_.forward(theta.segment(n_, p_), phi_);
  } catch (const optim::OptimError&) {
    return std::nullopt;
  }
  if (!phi_.allFinite()) return std::nullopt;
  DfmParams out;
  out.idiosyncratic.resize(n_);
  for (Index i = 0; i < n_; ++i) {
    // For example, theta = -800 gives exp = 0, which is rejected on the next line.
    const double s2 = std::exp(theta(n_ + p_ + i));
    if (std::isnan(s2) || std::isinf(s2) || s2 == 0.0) return std::nullopt;
    out.idiosyncratic(i) = s2;
  }
  if (!theta.head(n_).allFinite()) return std::nullopt;
  out.loadings = theta.head(n_);
  // A 1 x p row holding the single factor's AR coefficients.
  out.factor_ar = phi_.transpose();
  out.factor_cov = Matrix::Ones(1, 1);
  return out;
}

double NegLoglik::value(const Vector& theta) const {
  const double inf = std::numeric_limits<double>::infinity();
  const std::optional<DfmParams> params = params_of(theta);
  // Infeasible points score +inf, so the optimisers rank them below every finite point.
  if (!params) return inf;
  // The likelihood-only filter pass: the same arithmetic as the smoothing's
  // filter, without storing the per-period history.
  double ll;
  // Any velkor::Error from the panel check or from the filter also maps to +inf instead of
  // escaping into the optimiser.
  try {
    detail::check_panel(*params, panel_);
    ll = params->state_space().loglike(panel_);
  } catch (const velkor::Error&) {
    return inf;
  }
  if (!std::isfinite(ll)) return inf;
  return -ll;
}

// Inverts params_of's mapping for the two-step fit. Loadings are multiplied by the series scale
// and by the factor's standard deviation, so a unit-variance factor keeps the fitted loading. The
// AR coefficients go back through StationaryAr and fall back to zeros if that fails. Idiosyncratic
// variances are multiplied by scale^2 before the log is taken.
Vector warm_start(const DfmParams& params, const Eigen::Ref<const Vector>& scale, std::uint64_t p) {
  const Index n = params.loadings.rows();
  const Index pi = static_cast<Index>(p);
  Vector theta = Vector::Zero(2 * n + pi);
  const double s2 = params.factor_cov(0, 0);
  const double sf = std::isfinite(s2) && s2 > 0.0 ? std::sqrt(s2) : 1.0;
  for (Index i = 0; i < n; ++i) theta(i) = sf * scale(i) * params.loadings(i, 0);
  Vector z = Vector::Zero(pi);
  try {
    const Vector phi = params.factor_ar.row(0).transpose();
    optim::StationaryAr().inverse(phi, z);
    if (!z.allFinite()) z.setZero();
  } catch (const optim::OptimError&) {
    z.setZero();
  }
  theta.segment(n, pi) = z;
  for (Index i = 0; i < n; ++i) {
    const double v = scale(i) * scale(i) * params.idiosyncratic(i);
    // A variance that is zero, negative or non-finite gets a fixed finite log value, so theta0
    // stays finite.
    theta(n + pi + i) = std::isfinite(v) && v > 0.0 ? std::log(v) : -9.210340371976182;
  }
  return theta;
}

MleFit fit_mle_single_factor(const Eigen::Ref<const Matrix>& panel, std::uint64_t p) {
  if (panel.rows() == 0 || panel.cols() == 0) throw NowcastError::empty_input("training panel is empty");
  if (p == 0) throw NowcastError::invalid_argument("factor_order must be at least 1");
  // Requires p < T; for example, T = 4 allows p up to 3.
  if (p >= static_cast<std::uint64_t>(panel.rows()))
    throw NowcastError::invalid_argument("training panel must have more observations than factor_order");
  if (!mat_is_finite(panel)) throw NowcastError::non_finite("training panel (must be balanced and finite)");

  auto [means, x] = center_columns(panel);
  // Two-step fit on the raw panel with one factor of order p; its params and scale seed the
  // search.
  const Nowcaster two = Nowcaster::fit_two_step(panel, 1, p);
  const NegLoglik objective(x, p);
  const Vector theta0 = warm_start(two.params(), two.scale(), p);
  // The warm start must score finite, otherwise the optimisers have no valid starting value.
  const double g0 = objective.value(theta0);
  if (!std::isfinite(g0)) throw NowcastError::non_finite("two-step warm-start log-likelihood");

  const std::uint64_t k = static_cast<std::uint64_t>(theta0.size());
  optim::OptimResult nm, bf;
  try {
    // The first two limits scale with k = 2n + p; for example, n = 10 and p = 2 give k = 22 and
    // 3300 each.
    const optim::NelderMeadOptions nmo{150 * k, 150 * k, 1e-8, 1e-8, 1, 0.05, true};
    nm = optim::nelder_mead(objective, theta0, nmo);
    const optim::BfgsOptions bo{150, std::nullopt, 1e-5, 0.0, 0.0, optim::LineSearchOptions{1e-4, 0.9, 30, 1e10}};
    // BFGS starts from Nelder-Mead's point, not from theta0.
    bf = optim::bfgs(objective, nm.x, bo);
  } catch (const optim::OptimError& e) {
    throw NowcastError::optim(e);
  }
  // The later stage wins ties.
  const bool keep_bfgs = bf.f <= nm.f;
  const Vector& best = keep_bfgs ? bf.x : nm.x;
  const double best_f = keep_bfgs ? bf.f : nm.f;
  if (!std::isfinite(best_f)) throw NowcastError::non_finite("optimised log-likelihood");
  // Rebuilds the model parameters from the winning theta through the same mapping the objective
  // used.
  std::optional<DfmParams> params = objective.params_of(best);
  if (!params) throw NowcastError::invalid_argument("optimiser returned an infeasible parameter vector");
  MleFit fit;
  // Smooths the centred panel x, the same data the likelihood was computed on.
  fit.smoothing = smooth_fixed(*params, x);
  fit.params = std::move(*params);
  fit.means = std::move(means);
  // Stored as a log-likelihood, the negative of the objective value g0.
  fit.warm_start_loglik = -g0;
  return fit;
}

// Builds the Nowcaster directly from the fit: r_ is fixed at 1 and scale_ at ones, since the
// likelihood used centred but unscaled data.
Nowcaster Nowcaster::fit_mle(const Eigen::Ref<const Matrix>& panel, std::uint64_t p) {
  MleFit fit = fit_mle_single_factor(panel, p);
  Nowcaster nc;
  nc.method_ = Method::MaximumLikelihood;
  nc.warm_start_loglik_ = fit.warm_start_loglik;
  nc.n_ = static_cast<std::uint64_t>(panel.cols());
  nc.center_ = std::move(fit.means);
  nc.scale_ = Vector::Ones(panel.cols());
  nc.params_ = std::move(fit.params);
  nc.fit_smoothing_ = std::move(fit.smoothing);
  nc.r_ = 1;
  nc.p_ = p;
  return nc;
}

}  // namespace velkor::nowcast
