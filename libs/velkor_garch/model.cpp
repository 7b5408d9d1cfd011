/*
 * Implements a GARCH-family model bound to one series. The constructor checks the orders, the data
 * and the length, then stores a presample variance backcast. conditional_variance runs the
 * GARCH/GJR or EGARCH recursion from that backcast, and loglike_obs turns the variances into
 * normal or standardized Student-t log densities. fit picks the best start from a fixed grid and
 * works in an unconstrained parameterisation: log omega for GARCH and GJR, and a logit map of nu
 * onto (2.05, 500). It runs three optimiser stages, maps the winner back and attaches standard
 * errors, with NaN where they fail.
 */
#include "velkor_garch/model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velkor_common/constants.hpp"
#include "velkor_common/saturate.hpp"
#include "velkor_garch/error.hpp"
#include "velkor_garch/inference.hpp"
#include "velkor_garch/objective.hpp"
#include "velkor_garch/recursion.hpp"
#include "velkor_garch/results.hpp"
#include "velkor_optim/minimize.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::garch {
namespace {

// Counts saturate instead of wrapping, so absurd orders are reported as
// insufficient data rather than turning into a small requirement.
using velkor::sat_add;

constexpr double kPi = 3.141592653589793;
// Bounds of the degrees-of-freedom map of the fit.
constexpr double kNuLo = 2.05;
constexpr double kNuHi = 500.0;
// The backcast: exponentially weighted mean of the first kBackcastLength
// squared residuals, weight kBackcastDecay^j for observation j.
constexpr std::size_t kBackcastLength = 75;
constexpr double kBackcastDecay = 0.94;

double sample_mean(std::span<const double> y) {
  double s = 0.0;
  for (double v : y) s += v;
  // The caller must pass a non-empty series; the constructor's length check guarantees this for
  // the model's own series.
  return s / static_cast<double>(y.size());
}

optim::LbfgsOptions lbfgs_options() {
  optim::LbfgsOptions o;
  o.max_iter = std::nullopt;
  o.max_evals = std::nullopt;
  o.memory = 10;
  o.grad_tol = 1e-8;
  o.f_tol = 0.0;
  o.x_tol = 0.0;
  // No iteration or evaluation cap is set, so this stage stops on its gradient tolerance of 1e-8
  // or on the optimiser's own failure.
  o.line_search = optim::LineSearchOptions{1e-4, 0.9, 30, 1e10};
  return o;
}

optim::NelderMeadOptions nelder_mead_options() {
  optim::NelderMeadOptions o;
  o.max_iter = 20000;
  o.max_evals = 40000;
  o.x_tol = 1e-8;
  o.f_tol = 1e-8;
  // Iteration and evaluation caps bound this stage, and two restarts are allowed from the point it
  // reaches.
  o.restarts = 2;
  o.initial_step = 0.05;
  o.adaptive = true;
  return o;
}

// The logistic function without overflow on either side.
double logistic(double z) {
  // Each branch only exponentiates a non-positive number, so exp stays within (0, 1].
  if (z >= 0.0) return 1.0 / (1.0 + std::exp(-z));
  const double e = std::exp(z);
  return e / (1.0 + e);
}

// Every stage runs through this wrapper, so fit lets out only GarchError.
template <class F>
optim::OptimResult run_stage(F&& stage) {
  try {
    return stage();
  } catch (const optim::OptimError& e) {
    throw GarchError::optim(e);
  }
}

}  // namespace

GarchModel::GarchModel(std::span<const double> y, const GarchSpec& spec) : spec_(spec) {
  const VolProcess& vol = spec.vol;
  if (vol.p == 0) throw GarchError::invalid_spec("p >= 1 (at least one shock lag) is required");
  // GJR needs at least one asymmetry lag; plain GARCH is the o = 0 model.
  if (vol.kind == VolKind::Gjr && vol.o == 0) throw GarchError::invalid_spec("GJR requires o >= 1 (use Garch for o = 0)");
  for (double v : y) {
    if (!std::isfinite(v)) throw GarchError::non_finite("y");
  }
  const std::uint64_t o = vol.asym();
  // Sums saturate, e.g. GARCH(1,1) with constant mean and normal errors needs 1 + 0 + 1 + 1 + 1 +
  // 2 = 6 observations.
  std::uint64_t required = sat_add(sat_add(vol.p, o), vol.q);
  required = sat_add(required, (spec.constant_mean ? 1 : 0) + (spec.student_t ? 1 : 0));
  required = sat_add(required, std::max({vol.p, o, vol.q}));
  required = sat_add(required, 2);
  if (y.size() < required) throw GarchError::insufficient_data(y.size(), required);

  const double mean = spec.constant_mean ? sample_mean(y) : 0.0;
  // At least one term enters the sum, so den ≥ 1, because p ≥ 1 forces n ≥ 4 after the length
  // check.
  const std::size_t length = std::min(y.size(), kBackcastLength);
  double num = 0.0;
  double den = 0.0;
  for (std::size_t j = 0; j < length; ++j) {
    // Weights are 1, 0.94, 0.8836 and so on, so the earliest observations count most.
    const double w = std::pow(kBackcastDecay, static_cast<double>(j));
    const double e = y[j] - mean;
    num += w * (e * e);
    den += w;
  }
  const double backcast = num / den;
  // The negated test also catches a NaN. A zero backcast arises when the first residuals are all
  // zero, e.g. a constant series fitted with a constant mean.
  if (!(std::isfinite(backcast) && backcast > 0.0)) {
    throw GarchError::non_finite("backcast (series has zero presample variance)");
  }
  // The series is copied only after every check has passed, so a thrown constructor leaves no
  // model.
  y_.assign(y.begin(), y.end());
  backcast_ = backcast;
}

std::vector<double> conditional_variance(const GarchModel& model, std::span<const double> theta) {
  const GarchSpec& spec = model.spec();
  validate_params(spec, theta);
  const ParamBlocks b = split_params(spec, theta);
  // Without a constant mean the residuals are the raw observations.
  const double mu = b.mu.empty() ? 0.0 : b.mu[0];
  const std::span<const double> y = model.y();
  std::vector<double> resid(y.size());
  for (std::size_t t = 0; t < y.size(); ++t) resid[t] = y[t] - mu;
  std::vector<double> sigma2(y.size());
  if (spec.vol.kind == VolKind::Egarch) {
    // The EGARCH recursion is given the log of the backcast, while the GARCH/GJR recursion is
    // given the backcast itself.
    egarch_recursion(b.alpha, b.gamma, b.beta, resid, b.omega, std::log(model.backcast()), sigma2);
  } else {
    garch_recursion(b.alpha, b.gamma, b.beta, resid, b.omega, model.backcast(), sigma2);
  }
  // Every variance must be finite and positive, so every later log and division is well defined.
  for (double s : sigma2) {
    if (!(std::isfinite(s) && s > 0.0)) throw GarchError::non_finite("conditional variance");
  }
  return sigma2;
}

std::vector<double> loglike_obs(const GarchModel& model, std::span<const double> theta) {
  // The vector starts as the variances and each entry is overwritten in place by its log density.
  std::vector<double> ll = conditional_variance(model, theta);
  const GarchSpec& spec = model.spec();
  const ParamBlocks b = split_params(spec, theta);
  const double mu = b.mu.empty() ? 0.0 : b.mu[0];
  const std::span<const double> y = model.y();
  if (!spec.student_t) {
    for (std::size_t t = 0; t < ll.size(); ++t) {
      const double s = ll[t];
      const double e = y[t] - mu;
      ll[t] = -0.5 * (kLn2Pi + std::log(s) + (e * e) / s);
    }
  } else {
    const double nu = b.rest[0];
    const double c1 = stats::ln_gamma(0.5 * (nu + 1.0));
    const double c2 = stats::ln_gamma(0.5 * nu);
    // Using (nu - 2) scales the t density so that s is the variance of e, which needs nu > 2.
    const double c3 = 0.5 * std::log((nu - 2.0) * kPi);
    const double power = 0.5 * (nu + 1.0);
    for (std::size_t t = 0; t < ll.size(); ++t) {
      const double s = ll[t];
      const double e = y[t] - mu;
      ll[t] = c1 - c2 - c3 - 0.5 * std::log(s) - power * std::log1p((e * e) / ((nu - 2.0) * s));
    }
  }
  return ll;
}

namespace detail {

std::vector<std::vector<double>> start_vectors(const GarchModel& model) {
  const GarchSpec& spec = model.spec();
  const std::span<const double> y = model.y();
  const double ybar = sample_mean(y);
  const double center = spec.constant_mean ? ybar : 0.0;
  double v = 0.0;
  for (double x : y) v += (x - center) * (x - center);
  // The variance is taken around the same center as the model mean, with divisor n.
  v /= static_cast<double>(y.size());

  const std::size_t p = spec.vol.p;
  const std::size_t o = spec.vol.asym();
  const std::size_t q = spec.vol.q;
  std::vector<std::vector<double>> cores;  // omega, alpha, gamma, beta
  // Each lag order splits its total evenly, e.g. p = 2 and a = 0.1 give alpha = (0.05, 0.05).
  auto push = [&](double omega, double a, double g, double b) {
    std::vector<double> c;
    c.reserve(1 + p + o + q);
    c.push_back(omega);
    c.insert(c.end(), p, a / static_cast<double>(p));
    if (o > 0) c.insert(c.end(), o, g / static_cast<double>(o));
    if (q > 0) c.insert(c.end(), q, b / static_cast<double>(q));
    cores.push_back(std::move(c));
  };
  if (spec.vol.kind == VolKind::Egarch) {
    for (double a : {0.05, 0.1, 0.2}) {
      // Omega = (1 - b) log v places the unconditional log variance at log v.
      for (double b : {0.9, 0.95, 0.98, 0.99}) push((1.0 - b) * std::log(v), a, 0.0, b);
    }
  } else {
    const std::vector<double> gammas =
        spec.vol.kind == VolKind::Gjr ? std::vector<double>{-0.04, 0.0, 0.1} : std::vector<double>{0.0};
    for (double a : {0.01, 0.05, 0.1, 0.2}) {
      for (double g : gammas) {
        for (double level : {0.5, 0.7, 0.9, 0.98}) {
          // For example, a = 0.05, g = 0.1 and level 0.9 give b = 0.8 and omega = 0.1 v.
          // Persistence a + g/2 + b then equals the level, so the implied unconditional variance
          // is v.
          const double b = level - a - g / 2.0;
          if (b >= 0.0) push(v * (1.0 - level), a, g, b);
        }
      }
    }
  }
  std::vector<std::vector<double>> out;
  // For Student-t errors each core appears twice, with nu = 8 and then nu = 30, nu going last.
  const std::vector<double> nus = spec.student_t ? std::vector<double>{8.0, 30.0} : std::vector<double>{};
  for (const std::vector<double>& c : cores) {
    // A null pointer means no degrees-of-freedom entry is appended.
    auto make = [&](const double* nu) {
      std::vector<double> theta;
      if (spec.constant_mean) theta.push_back(ybar);
      theta.insert(theta.end(), c.begin(), c.end());
      if (nu) theta.push_back(*nu);
      out.push_back(std::move(theta));
    };
    if (spec.student_t) {
      for (const double& nu : nus) make(&nu);
    } else {
      make(nullptr);
    }
  }
  return out;
}

std::vector<double> choose_start(const GarchModel& model, const std::vector<std::vector<double>>& candidates) {
  const std::vector<double>* best = nullptr;
  double best_ll = -std::numeric_limits<double>::infinity();
  // The fused pass fails exactly where loglike_obs fails or sums to a
  // non-finite value.
  const FitObjective objective(model, kNuLo, kNuHi);
  for (const std::vector<double>& theta : candidates) {
    std::optional<double> value;
    try {
      value = objective.loglike_at(theta);
    } catch (const GarchError&) {
      // A candidate that throws or yields no value is skipped rather than ending the search.
      continue;
    }
    if (!value) continue;
    const double ll = *value;
    // The strict comparison keeps the earliest candidate among equal log-likelihoods.
    if (best == nullptr || ll > best_ll) {
      best = &theta;
      best_ll = ll;
    }
  }
  // The search throws only when no candidate had a finite log-likelihood.
  if (best == nullptr) throw GarchError::invalid_spec("no admissible starting value found (degenerate series?)");
  return *best;
}

int winning_stage(double f1, double f2, double f3) {
  int winner = 0;
  double f = f1;
  if (f2 < f) {
    winner = 1;
    f = f2;
  }
  // Only a strictly lower value replaces, e.g. (3, 2, 2) gives 1. A NaN never replaces, so a NaN
  // f1 stays the winner and fit then throws NonFinite.
  if (f3 < f) winner = 2;
  return winner;
}

bool fit_converged(bool stage1, bool stage2, bool stage3) { return stage1 || stage2 || stage3; }

}  // namespace detail

GarchResults GarchModel::fit() const {
  const std::vector<double> start = detail::choose_start(*this, detail::start_vectors(*this));
  const std::size_t k = start.size();
  // Omega follows mu when the mean is estimated.
  const std::size_t omega_index = spec_.constant_mean ? 1 : 0;
  const bool omega_log = spec_.vol.kind != VolKind::Egarch;
  Vector z0(static_cast<Index>(k));
  for (std::size_t i = 0; i < k; ++i) z0[static_cast<Index>(i)] = start[i];
  if (omega_log) z0[static_cast<Index>(omega_index)] = std::log(start[omega_index]);
  if (spec_.student_t) {
    const double nu = start[k - 1];
    // This is the inverse of the logistic map at the end of fit, e.g. nu = 8 gives z = log(5.95 /
    // 492) ≈ -4.415.
    z0[static_cast<Index>(k - 1)] = std::log(nu - kNuLo) - std::log(kNuHi - nu);
  }

  const FitObjective objective(*this, kNuLo, kNuHi);
  const optim::LbfgsOptions lbfgs = lbfgs_options();
  // Each stage starts from the previous stage's point. All stages minimise the same objective,
  // whose value the results receive negated as the log-likelihood.
  const optim::OptimResult r1 = run_stage([&] { return optim::lbfgs(objective, z0, lbfgs); });
  const optim::OptimResult r2 = run_stage([&] { return optim::nelder_mead(objective, r1.x, nelder_mead_options()); });
  const optim::OptimResult r3 =
      run_stage([&] { return optim::minimize(objective, r2.x, optim::Method{lbfgs}); });
  const optim::OptimResult* stages[] = {&r1, &r2, &r3};
  const optim::OptimResult& win = *stages[detail::winning_stage(r1.f, r2.f, r3.f)];
  // The winner must be finite; the grid start is only the seed and does not compete.
  if (!std::isfinite(win.f)) throw GarchError::non_finite("optimized log-likelihood");

  std::vector<double> theta(win.x.data(), win.x.data() + win.x.size());
  // This undoes the log map, so the reported omega is positive.
  if (omega_log) theta[omega_index] = std::exp(theta[omega_index]);
  // This maps back to (2.05, 500), e.g. z ≈ -4.415 gives 2.05 + 497.95 * 5.95/497.95 = 8.
  if (spec_.student_t) theta[k - 1] = kNuLo + (kNuHi - kNuLo) * logistic(theta[k - 1]);

  StdErrors se;
  try {
    se = standard_errors(theta);
  } catch (const GarchError&) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    se.se_mle.assign(k, nan);
    se.se_robust.assign(k, nan);
  }
  // The fit counts as converged if any one stage met its tolerances, even when a different stage
  // wins.
  const bool converged = detail::fit_converged(r1.converged, r2.converged, r3.converged);
  return GarchResults::build(*this, theta, std::move(se), converged, -win.f);
}

}  // namespace velkor::garch
