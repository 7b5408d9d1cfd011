/*
 * Filters, fits and forecasts a GAS(1,1) variance process with Gaussian or standardized Student-t
 * innovations. run_filter is the single pass: the fit's Objective calls it without output buffers
 * to score unconstrained points, and GasModel::filter calls it with buffers for the variance and
 * score paths. fit searches those points with Nelder-Mead, maps the best one through
 * params_from_point and filters again at it; forecast_from extends the one-step variance that this
 * leaves.
 */
#include "velkor_gas/model.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <utility>

#include "velkor_common/constants.hpp"
#include "velkor_optim/error.hpp"
#include "velkor_optim/neldermead.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::gas {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kVarianceFloor = 1e-12;

// Negative log-likelihood of the filter at an unconstrained point; +inf
// where the filter cannot be evaluated.
struct Objective {
  // Holds a reference, so the objective must not outlive the series it was built on.
  const Eigen::Ref<const Vector>& y;
  bool student_t;
  double value(const Vector& x) const {
    const GasParams p = detail::params_from_point(x, student_t);
    // Points outside the parameter rules get +inf, so they never win a comparison against a finite
    // value.
    if (detail::first_invalid(p, student_t) != 0) return std::numeric_limits<double>::infinity();
    const detail::Pass pass = detail::run_filter(y, student_t, p, nullptr, nullptr);
    const double v = -pass.loglik;
    if (!pass.finite || !std::isfinite(v)) return std::numeric_limits<double>::infinity();
    return v;
  }
};

}  // namespace

namespace detail {

int first_invalid(const GasParams& p, bool student_t) noexcept {
  // Each test is written as !(...) so that a NaN fails it; codes 1 to 4 are checked in this order,
  // and 0 means valid.
  if (!(std::isfinite(p.omega) && p.omega > 0.0)) return 1;
  if (!(std::isfinite(p.a) && p.a >= 0.0)) return 2;
  if (!(std::isfinite(p.b) && p.b >= 0.0 && p.b < 1.0)) return 3;
  if (student_t && !(std::isfinite(p.nu) && p.nu > 2.0)) return 4;
  return 0;
}

Pass run_filter(const Eigen::Ref<const Vector>& y, bool student_t, const GasParams& p, double* variance,
                double* scores) noexcept {
  const Index n = y.size();
  const double omega = p.omega;
  const double a = p.a;
  const double b = p.b;
  // Starts at the fixed point of f = omega + b f; for example, omega 0.1 and b 0.9 give 1.0.
  double f = omega / (1.0 - b);
  double ll = 0.0;
  bool finite = true;
  if (student_t) {
    // Standardized Student-t density with the inverse-information scaling,
    // Creal, Koopman and Lucas (2013), sec. 4.
    const double nu = p.nu;
    // Log normalizer of the unit-variance Student-t density, constant over t.
    const double c = stats::ln_gamma((nu + 1.0) / 2.0) - stats::ln_gamma(nu / 2.0) - 0.5 * std::log((nu - 2.0) * kPi);
    const double h = (nu + 1.0) / 2.0;
    const double nm2 = nu - 2.0;
    const double k = (nu + 3.0) / nu;
    for (Index t = 0; t < n; ++t) {
      const double yt = y[t];
      // Each recorded variance is the predictive f used for observation t, taken before its own
      // update.
      if (variance != nullptr) variance[t] = f;
      finite = finite && std::isfinite(f);
      const double z = yt / std::sqrt(f);
      ll += c - h * std::log1p(z * z / nm2) - 0.5 * std::log(f);
      const double y2 = yt * yt;
      // s is bounded in y2: it is -k f at y = 0 and tends to k nu f as y2 grows, so one outlier
      // moves f by at most a fixed multiple of f.
      const double s = k * f * (nu * y2 - nm2 * f) / (nm2 * f + y2);
      if (scores != nullptr) scores[t] = s;
      f = omega + a * s + b * f;
      // A negative score can push f to zero or below (the Gaussian score is -f at y = 0), so f is
      // floored to keep sqrt and log defined.
      if (f < kVarianceFloor) f = kVarianceFloor;
    }
  } else {
    for (Index t = 0; t < n; ++t) {
      const double yt = y[t];
      if (variance != nullptr) variance[t] = f;
      finite = finite && std::isfinite(f);
      const double y2 = yt * yt;
      ll += -kHalfLn2Pi - 0.5 * std::log(f) - y2 / (2.0 * f);
      const double s = y2 - f;
      if (scores != nullptr) scores[t] = s;
      f = omega + a * s + b * f;
      if (f < kVarianceFloor) f = kVarianceFloor;
    }
  }
  // The final check also covers the one-step-ahead f after the last observation, which is returned
  // as next_variance.
  finite = finite && std::isfinite(f) && std::isfinite(ll);
  return {ll, f, finite};
}

GasParams params_from_point(const Vector& x, bool student_t) noexcept {
  GasParams p;
  p.omega = std::exp(x[0]);
  p.a = std::exp(x[1]);
  // The logistic map keeps b below 1, yet for a large x[2] it rounds to exactly 1.0, which
  // first_invalid then rejects.
  p.b = 1.0 / (1.0 + std::exp(-x[2]));
  // nu = 2 + exp(x[3]) stays above 2; without Student-t it is NaN and is never checked.
  p.nu = student_t ? 2.0 + std::exp(x[3]) : std::numeric_limits<double>::quiet_NaN();
  return p;
}

}  // namespace detail

GasFilter GasModel::filter(const GasParams& params) const {
  switch (detail::first_invalid(params, student_t_)) {
    case 1:
      throw GasError::invalid_parameter("omega", params.omega, "omega > 0 (finite)");
    case 2:
      throw GasError::invalid_parameter("a", params.a, "a >= 0 (finite)");
    case 3:
      throw GasError::invalid_parameter("b", params.b, "0 <= b < 1 (finite)");
    case 4:
      throw GasError::invalid_parameter("nu", params.nu, "nu > 2 (finite)");
    default:
      break;
  }
  GasFilter out;
  out.variance.resize(y_.size());
  out.scores.resize(y_.size());
  const detail::Pass pass = detail::run_filter(y_, student_t_, params, out.variance.data(), out.scores.data());
  // The parameters passed validation, yet the path can still overflow or the log-likelihood be
  // non-finite, and that throws here.
  if (!pass.finite) throw GasError::non_finite("filtered variance path or log-likelihood");
  out.next_variance = pass.next_variance;
  out.loglik = pass.loglik;
  return out;
}

GasResults GasModel::fit() const {
  const Index n = y_.size();
  double m2 = -0.0;
  for (Index t = 0; t < n; ++t) m2 += y_[t] * y_[t];
  m2 /= static_cast<double>(n);

  Vector x0(student_t_ ? 4 : 3);
  // With b starting at 0.9, omega = m2 (1 - 0.9) makes the initial f = omega / (1 - b) equal the
  // mean square; m2 = 2 gives omega 0.2. The 1e-12 floor keeps the log finite for an all-zero
  // series.
  x0[0] = std::log(std::fmax(m2, 1e-12) * (1.0 - 0.9));
  x0[1] = std::log(0.05);
  // log(0.9 / 0.1) is the logit of 0.9, so b starts at 0.9, a starts at 0.05 and nu at 8.
  x0[2] = std::log(0.9 / 0.1);
  if (student_t_) x0[3] = std::log(8.0 - 2.0);

  optim::NelderMeadOptions options;
  // Both caps are unset (nullopt); x_tol and f_tol set the stopping tolerances.
  options.max_iter = std::nullopt;
  options.max_evals = std::nullopt;
  options.x_tol = 1e-8;
  options.f_tol = 1e-8;
  options.restarts = 2;
  options.initial_step = 0.05;
  options.adaptive = true;

  const Objective objective{y_, student_t_};
  optim::OptimResult best;
  try {
    best = optim::nelder_mead(objective, x0, options);
  } catch (const optim::OptimError& e) {
    throw GasError::optim(e);
  }
  // The best value can still be +inf when every evaluated point was inadmissible.
  if (!std::isfinite(best.f)) throw GasError::optim(optim::OptimError::non_finite("objective at the optimum"));

  GasResults r;
  r.params = detail::params_from_point(best.x, student_t_);
  // filter checks the mapped parameters again and rebuilds the variance path at them, throwing if
  // they are inadmissible.
  GasFilter f = filter(r.params);
  r.std_resid.resize(n);
  // Each residual is divided by the predictive volatility of its own period.
  for (Index t = 0; t < n; ++t) r.std_resid[t] = y_[t] / std::sqrt(f.variance[t]);
  r.variance = std::move(f.variance);
  r.loglik = f.loglik;
  r.next_variance = f.next_variance;
  r.nobs = static_cast<std::uint64_t>(n);
  r.iterations = best.iterations;
  r.evaluations = best.evaluations;
  r.student_t = student_t_;
  r.converged = best.converged;
  return r;
}

GasCriteria information_criteria(const GasResults& r) {
  // k counts omega, a and b, plus nu with Student-t; for example loglik -100 with n = 50 and k = 3
  // gives aic 206 and bic 3 ln 50 + 200, about 211.7.
  const double k = r.student_t ? 4.0 : 3.0;
  return {2.0 * k - 2.0 * r.loglik, k * std::log(static_cast<double>(r.nobs)) - 2.0 * r.loglik};
}

Vector forecast_from(std::uint64_t horizon, double next_variance, double omega, double b) {
  if (horizon == 0) throw GasError::zero_horizon();
  // Guards the byte size of the vector against Index overflow before allocating; a horizon that is
  // too large throws std::bad_alloc.
  if (horizon > static_cast<std::uint64_t>(std::numeric_limits<Index>::max()) / sizeof(double)) {
    throw std::bad_alloc();
  }
  Vector out(static_cast<Index>(horizon));
  out[0] = next_variance;
  // Past the first step the score term is dropped, so the forecast decays toward omega / (1 - b);
  // next_variance 2, omega 0.1 and b 0.9 give 2, 1.9, 1.81.
  for (Index j = 1; j < out.size(); ++j) out[j] = omega + b * out[j - 1];
  return out;
}

}  // namespace velkor::gas
