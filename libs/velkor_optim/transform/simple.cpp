/*
 * Bounded maps each z through the logistic function into (lo, hi) and returns by log-odds;
 * Positive uses exp and log. Both forward methods check the output length and then finiteness
 * before writing. Each log-Jacobian is a per-coordinate sum of log-derivatives, evaluated in log
 * space by the helpers so that large |z| neither overflows nor cancels.
 */
#include "velkor_optim/transform/simple.hpp"

#include <cmath>

namespace velkor::optim {
namespace {

void check_finite(const Eigen::Ref<const Vector>& v, const char* name) {
  if (!v.allFinite()) throw OptimError::non_finite(name);
}

// ln(logistic(z)) and ln(1 - logistic(z)) without overflow or cancellation.
double log_logistic(double z) { return z >= 0.0 ? -std::log1p(std::exp(-z)) : z - std::log1p(std::exp(z)); }
// Uses ln(1 - logistic(z)) = -log1p(e^z), with the branch keeping the exp argument at or below 0.
double log_one_minus_logistic(double z) {
  return z <= 0.0 ? -std::log1p(std::exp(z)) : -z - std::log1p(std::exp(-z));
}

}  // namespace

// The branch keeps the exp argument at or below 0. For z = -800, e underflows to 0, giving exactly
// 0.
double logistic(double z) {
  if (z >= 0.0) return 1.0 / (1.0 + std::exp(-z));
  const double e = std::exp(z);
  return e / (e + 1.0);
}

void Bounded::forward(const Eigen::Ref<const Vector>& z, Eigen::Ref<Vector> theta) const {
  detail::check_output_length("theta", z.size(), theta.size());
  check_finite(z, "z");
  // For large |z|, logistic rounds to 0 or 1, so theta can land exactly on lo or hi; z = 800 gives
  // 1 on the unit interval.
  for (Index i = 0; i < z.size(); ++i) theta[i] = lo + (hi - lo) * logistic(z[i]);
}

void Bounded::inverse(const Eigen::Ref<const Vector>& theta, Eigen::Ref<Vector> z) const {
  detail::check_output_length("z", theta.size(), z.size());
  check_finite(theta, "theta");
  for (Index i = 0; i < theta.size(); ++i) {
    const double t = theta[i];
    // Written as a negated comparison, so values equal to lo or hi are rejected.
    if (!(lo < t && t < hi)) {
      throw OptimError::out_of_domain("theta", t, "lo < theta < hi for Bounded::inverse");
    }
    // The logit of (t - lo) / (hi - lo).
    z[i] = std::log(t - lo) - std::log(hi - t);
  }
}

double Bounded::log_jacobian(const Eigen::Ref<const Vector>& z) const {
  check_finite(z, "z");
  const double l = std::log(hi - lo);
  // Starting at -0.0 makes an empty input return -0.0.
  double s = -0.0;
  // The derivative of each coordinate is (hi - lo) s (1 - s), where s = logistic(z).
  for (Index i = 0; i < z.size(); ++i) s = s + ((l + log_logistic(z[i])) + log_one_minus_logistic(z[i]));
  return s;
}

void Positive::forward(const Eigen::Ref<const Vector>& z, Eigen::Ref<Vector> theta) const {
  detail::check_output_length("theta", z.size(), theta.size());
  check_finite(z, "z");
  for (Index i = 0; i < z.size(); ++i) theta[i] = std::exp(z[i]);
}

void Positive::inverse(const Eigen::Ref<const Vector>& theta, Eigen::Ref<Vector> z) const {
  detail::check_output_length("z", theta.size(), z.size());
  // Elements are checked one at a time, so an out-of-domain value that comes before a NaN is
  // reported first, unlike Bounded, which checks finiteness of the whole vector first.
  for (Index i = 0; i < theta.size(); ++i) {
    const double t = theta[i];
    if (!std::isfinite(t)) throw OptimError::non_finite("theta");
    if (t <= 0.0) throw OptimError::out_of_domain("theta", t, "theta > 0 for Positive::inverse");
    z[i] = std::log(t);
  }
}

double Positive::log_jacobian(const Eigen::Ref<const Vector>& z) const {
  check_finite(z, "z");
  double s = 0.0;
  // The derivative of exp(z) is exp(z), so each coordinate adds z.
  for (Index i = 0; i < z.size(); ++i) s += z[i];
  return s;
}

}  // namespace velkor::optim
