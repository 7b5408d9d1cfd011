/*
 * Picks the Minnesota tightness by maximising the log marginal likelihood, plus the Gamma log
 * kernel of lambda1 under glp, over lambda1 alone or over (lambda1, lambda3). bvar_hierarchical
 * checks the options, builds one LogMlProfile, scans a log-spaced grid whose best score seeds a
 * Nelder-Mead search, and then refits the posterior at the optimum. Inside the profile, any
 * BayesError from an evaluation becomes -inf, so the grid and the searches rank such points last
 * instead of stopping. Only invalid options, optimiser errors and the final refit throw.
 */
#include "velkor_bayes/hierarchical.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "velkor_bayes/error.hpp"
#include "velkor_optim/minimize.hpp"
#include "velkor_optim/neldermead.hpp"
#include "velkor_optim/objective.hpp"
#include "velkor_optim/transform.hpp"
#include "velkor_optim/transform/simple.hpp"

namespace velkor::bayes {
namespace {

// -kInf is the score of every point whose fit fails; +kInf is what the 2-d objective returns
// there.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gamma(shape 1.6403882032022077, scale 0.31231056256176604) on lambda1: mode
// 0.2, standard deviation 0.4 (Giannone, Lenza and Primiceri 2015, sec. 3).
// kappa is its log kernel; the two constants are -shape ln(scale) and
// -ln Gamma(shape).
double gamma_kernel(double lambda) { return 0.6403882032022077 * std::log(lambda) + lambda / -0.31231056256176604; }
// These two terms are added only to log_posterior, where they complete the Gamma log density. The
// searches use the kernel alone, because constants do not move the optimum.
constexpr double kGammaLogScaleTerm = 1.909013571480205;
constexpr double kGammaLogNormTerm = 0.10680840001730463;

// lambda3 of the joint search lies in (kL3Lo, kL3Lo + kL3Width).
constexpr double kL3Lo = 1e-4;
// lambda3 = kL3Lo + kL3Width * logistic(z), so the open upper end is 1e-4 + 4.9999 = 5. The start
// logit in optimize_2d writes that 5.0 directly.
constexpr double kL3Width = 4.9999;

// The 1-d and 2-d searches share these settings: no evaluation cap, no restarts, one tolerance for
// both x and f, and an initial step of 0.05 in the unconstrained coordinates.
optim::NelderMeadOptions search_options(std::uint64_t max_iter, double tol) {
  optim::NelderMeadOptions o;
  o.max_iter = max_iter;
  o.max_evals = std::nullopt;
  o.x_tol = tol;
  o.f_tol = tol;
  o.restarts = 0;
  o.initial_step = 0.05;
  o.adaptive = true;
  return o;
}

// This is the maximised quantity. A -inf from the profile stays -inf, since the kernel is finite
// for every lambda1 > 0.
double score(const LogMlProfile& profile, double lambda1, double lambda3, bool glp) {
  const double m = profile(lambda1, lambda3);
  return glp ? m + gamma_kernel(lambda1) : m;
}

}  // namespace

// Only BayesError is turned into -inf; bad_alloc and other exceptions still propagate.
double eval_log_ml(const Eigen::Ref<const Matrix>& data, std::uint64_t p, double lambda0, double lambda1,
                   double lambda3, double delta) {
  try {
    return fit_minnesota(data, p, lambda0, lambda1, lambda3, delta).log_ml;
  } catch (const BayesError&) {
    return -kInf;
  }
}

// The constructor does not throw on bad data. If ar4_variances fails or the sample cannot hold p
// lags, data_ok_ stays false. Every operator() then returns -inf, and posterior() falls back to
// fit_minnesota, which raises the real error.
LogMlProfile::LogMlProfile(const Eigen::Ref<const Matrix>& data, std::uint64_t p, double lambda0, double delta)
    : p_(p), lambda0_(lambda0), delta_(delta), data_(data) {
  try {
    sigma2_ = ar4_variances(data);
  } catch (const BayesError&) {
    return;
  }
  // rows > p is the T >= p + 1 that NiwMoments::from_data requires. fit_minnesota enforces the
  // same bound through check_sample_holds_lags.
  if (p == 0 || static_cast<std::uint64_t>(data.rows()) <= p) return;
  moments_ = NiwMoments::from_data(data, p);
  data_ok_ = true;
}

// Hyperparameters are checked before the data flag, the same order fit_minnesota uses. Either
// failure yields -inf.
double LogMlProfile::operator()(double lambda1, double lambda3) const {
  try {
    check_minnesota_hyperparameters(p_, lambda0_, lambda1, lambda3, delta_);
    if (!data_ok_) return -kInf;
    const MinnesotaNiwPrior prior = MinnesotaNiwPrior::from_variances(sigma2_, p_, lambda0_, lambda1, lambda3, delta_);
    return prior.log_ml(moments_);
  } catch (const BayesError&) {
    return -kInf;
  }
}

NiwPosterior LogMlProfile::posterior(double lambda1, double lambda3) const {
  // In the fallback, fit_minnesota repeats every check and throws the same error that eval_log_ml
  // would have swallowed.
  if (!data_ok_) return fit_minnesota(data_, p_, lambda0_, lambda1, lambda3, delta_);
  check_minnesota_hyperparameters(p_, lambda0_, lambda1, lambda3, delta_);
  return MinnesotaNiwPrior::from_variances(sigma2_, p_, lambda0_, lambda1, lambda3, delta_).posterior(moments_);
}

TightnessSearch optimize_1d(const LogMlProfile& profile, double lo, double hi, double seed, double lambda3,
                            bool glp, std::uint64_t max_iter, double tol) {
  // The Bounded box maps an unconstrained z into (lo, hi). The seed must lie strictly inside, and
  // bvar_hierarchical clamps it there. An OptimError from the inverse map becomes InvalidArgument.
  const optim::Bounded box(lo, hi);
  Vector z0(1);
  try {
    z0 = box.inverse_vec(Vector::Constant(1, seed));
  } catch (const optim::OptimError&) {
    throw BayesError::invalid_argument("seed lambda1 outside search box");
  }
  const auto objective = optim::TransformedObjective{
      optim::FnObjective{[&](const Vector& theta) { return -score(profile, theta[0], lambda3, glp); }}, box, false};
  TightnessSearch out;
  try {
    const optim::OptimResult r = optim::minimize(objective, z0, optim::Method{search_options(max_iter, tol)});
    // r.x is in the transformed coordinate, so forward_vec maps it back to lambda1.
    out.lambda1 = box.forward_vec(r.x)[0];
    out.evaluations = r.evaluations;
    out.converged = r.converged;
  } catch (const optim::OptimError&) {
    throw BayesError::no_convergence("hierarchical lambda1 optimization");
  }
  out.lambda3 = lambda3;
  return out;
}

TightnessSearch optimize_2d(const LogMlProfile& profile, double lo, double hi, double seed, double lambda3,
                            bool glp, std::uint64_t max_iter, double tol) {
  // logistic maps any z into (0, 1), so lambda1_of covers the open interval (lo, hi). z0[0] below
  // is its inverse, log(seed - lo) - log(hi - seed).
  auto lambda1_of = [&](double z) { return lo + (hi - lo) * optim::logistic(z); };
  auto lambda3_of = [](double z) { return kL3Lo + kL3Width * optim::logistic(z); };
  // Clamping keeps both logs below finite. For example, lambda3 = 0 starts at 0.0001000001, giving
  // z0[1] = ln(1e-10) - ln(4.9999) ≈ -23.03 - 1.61 = -24.64.
  const double l3_start = std::clamp(lambda3, 0.0001000001, 4.999995);
  Vector z0(2);
  z0[0] = std::log(seed - lo) - std::log(hi - seed);
  z0[1] = std::log(l3_start - kL3Lo) - std::log(5.0 - l3_start);
  // Here the bounds are applied by hand rather than through TransformedObjective. A non-finite
  // score, NaN included, becomes +inf, so such vertices rank last.
  const auto objective = optim::FnObjective{[&](const Vector& z) {
    const double s = score(profile, lambda1_of(z[0]), lambda3_of(z[1]), glp);
    return std::isfinite(s) ? -s : kInf;
  }};
  TightnessSearch out;
  try {
    const optim::OptimResult r = optim::nelder_mead(objective, z0, search_options(max_iter, tol));
    out.lambda1 = lambda1_of(r.x[0]);
    out.lambda3 = lambda3_of(r.x[1]);
    out.evaluations = r.evaluations;
    out.converged = r.converged;
  } catch (const optim::OptimError&) {
    throw BayesError::no_convergence("hierarchical (lambda1, lambda3) optimization");
  }
  return out;
}

HierarchicalResult bvar_hierarchical(const Eigen::Ref<const Matrix>& data, std::uint64_t p,
                                     const HierarchicalOptions& options) {
  if (p == 0) throw BayesError::invalid_argument("lag length p must be at least 1");
  const double lo = options.lambda1_lo;
  const double hi = options.lambda1_hi;
  // Finiteness is tested first, so NaN bounds report NonFinite rather than failing the ordering
  // test as InvalidArgument.
  if (!(std::isfinite(lo) && std::isfinite(hi))) throw BayesError::non_finite("lambda1 search bounds");
  if (!(0.0 < lo && lo < hi)) throw BayesError::invalid_argument("require 0 < lambda1_lo < lambda1_hi");
  if (!(std::isfinite(options.lambda1_init) && options.lambda1_init > 0.0))
    throw BayesError::invalid_argument("lambda1_init must be finite and positive");

  const LogMlProfile profile(data, p, options.lambda0, options.delta);
  HierarchicalResult res;

  // Log-spaced grid from lo to hi; the best score seeds the search.
  if (options.n_grid > res.grid_lambda1.max_size()) throw std::bad_alloc();
  res.grid_lambda1.reserve(static_cast<std::size_t>(options.n_grid));
  res.grid_log_ml.reserve(static_cast<std::size_t>(options.n_grid));
  const double ln_lo = std::log(lo);
  const double ln_hi = std::log(hi);
  double seed = options.lambda1_init;
  double best = -kInf;
  for (std::uint64_t i = 0; i < options.n_grid; ++i) {
    // u runs from 0 to 1, so the grid goes from lo to hi with a constant ratio. For lo = 1e-4, hi
    // = 10 and n_grid = 25, each step multiplies by 10^(5/24) ≈ 1.616. With n_grid = 1 the single
    // point is lo; with n_grid = 0 there is no scan and seed stays lambda1_init.
    const double u = options.n_grid == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(options.n_grid - 1);
    const double lambda = std::exp(ln_lo + (ln_hi - ln_lo) * u);
    const double m = profile(lambda, options.lambda3);
    const double s = options.glp ? m + gamma_kernel(lambda) : m;
    res.grid_lambda1.push_back(lambda);
    res.grid_log_ml.push_back(m);
    // The strict > keeps the earliest, smallest lambda on ties. If every score is -inf, the seed
    // remains lambda1_init.
    if (s > best) {
      best = s;
      seed = lambda;
    }
  }
  // The grid ends lo and hi lie on the boundary of the open box, where the logit is infinite. The
  // margin, 1e-9 of the width (about 1e-8 for 1e-4 to 10), pulls the seed inside. It also pulls a
  // lambda1_init outside the box into it.
  const double margin = (hi - lo) * 1e-9;
  seed = std::min(std::max(seed, lo + margin), hi - margin);

  const TightnessSearch found =
      options.optimize_lambda3
          ? optimize_2d(profile, lo, hi, seed, options.lambda3, options.glp, options.max_iter, options.tol)
          : optimize_1d(profile, lo, hi, seed, options.lambda3, options.glp, options.max_iter, options.tol);

  res.lambda1_opt = found.lambda1;
  res.lambda3_opt = found.lambda3;
  // This refit gives the same result as fit_minnesota and throws when the optimum cannot be
  // fitted.
  res.posterior = profile.posterior(found.lambda1, found.lambda3);
  res.log_ml = res.posterior.log_ml;
  res.log_posterior =
      res.log_ml + (options.glp ? gamma_kernel(found.lambda1) + kGammaLogScaleTerm + kGammaLogNormTerm : 0.0);
  // This reference is taken at lambda1_init and the option's lambda3, even when lambda3 was
  // optimised.
  res.lambda1_fixed_log_ml = profile(options.lambda1_init, options.lambda3);
  // Neither the refit nor the reference evaluation above is counted.
  res.n_evals = options.n_grid + found.evaluations;
  res.converged = found.converged;
  return res;
}

}  // namespace velkor::bayes
