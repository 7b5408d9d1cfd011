/*
 * Builds normalised Beta and exponential-Almon lag weights. Each is formed as log weights, then
 * passed through normalize_in_place, which shifts out the maximum before exponentiating. The
 * detail helpers are also used unchecked by the fit objective, which validates its own
 * coordinates. Beta grids for up to kCachedGrid lags are cached per thread; larger grids are built
 * for each call.
 */
#include "velkor_midas/weights.hpp"

#include <cmath>
#include <limits>
#include <new>

namespace velkor::midas {
namespace {

// Keep the grid ends off 0 and 1 so that ln x and ln(1 - x) stay finite.
constexpr double kGridLow = 1e-8;
constexpr double kGridHigh = 0.99999999;

void check_hyperparameter(std::string_view what, std::string_view name, double value, bool positive) {
  if (!std::isfinite(value)) throw MidasError::invalid_hyperparameter(what, name, value, "a finite value");
  if (positive && !(value > 0.0)) throw MidasError::invalid_hyperparameter(what, name, value, "a strictly positive value");
}

}  // namespace

namespace detail {

void check_size(std::uint64_t k) {
  // Rejects a K whose doubles would need more bytes than Index can count, before any allocation.
  if (k > static_cast<std::uint64_t>(std::numeric_limits<Index>::max()) / sizeof(double)) throw std::bad_alloc();
}

BetaGrid beta_grid(std::uint64_t k) {
  const auto n = static_cast<Index>(k);
  BetaGrid g{Vector(n), Vector(n)};
  // K >= 2 is a precondition, so denom is positive. With K = 5 the grid is 0, 0.25, 0.5, 0.75, 1,
  // and its ends become 1e-8 and 0.99999999.
  const double denom = static_cast<double>(k - 1);
  for (Index i = 0; i < n; ++i) g.log_x[i] = std::log(std::clamp(static_cast<double>(i) / denom, kGridLow, kGridHigh));
  // 1 - x_i = x_(K-1-i) on the open grid, so only the clamped ends need logs of their own.
  g.log_1mx[0] = std::log(1.0 - kGridLow);
  g.log_1mx[n - 1] = std::log(1.0 - kGridHigh);
  for (Index i = 1; i + 1 < n; ++i) g.log_1mx[i] = g.log_x[n - 1 - i];
  return g;
}

void beta_log_weights(const BetaGrid& grid, double theta1, double theta2, Vector& out) {
  // With theta1 = theta2 = 1 every log weight is 0, so the weights come out equal.
  out = (theta1 - 1.0) * grid.log_x + (theta2 - 1.0) * grid.log_1mx;
}

void exp_almon_log_weights(double theta1, double theta2, Vector& out) {
  for (Index i = 0; i < out.size(); ++i) {
    const double k = static_cast<double>(i + 1);
    // No overflow checks here. An infinite or NaN result is caught by normalize_in_place.
    out[i] = theta1 * k + theta2 * (k * k);
  }
}

bool normalize_in_place(Vector& w) {
  if (w.size() == 0) return false;
  double m = -std::numeric_limits<double>::infinity();
  for (Index i = 0; i < w.size(); ++i)
    if (w[i] > m) m = w[i];
  // NaN never compares greater than m. An all-NaN vector leaves m at -inf, and an infinite entry
  // makes m infinite; both fail here.
  if (!std::isfinite(m)) return false;
  double s = 0.0;
  for (Index i = 0; i < w.size(); ++i) {
    w[i] = std::exp(w[i] - m);
    s += w[i];
  }
  // After the shift the largest term is exp(0) = 1, so s >= 1 unless a NaN entry made it NaN.
  if (!(s > 0.0 && std::isfinite(s))) return false;
  w /= s;
  return true;
}

}  // namespace detail

namespace {

// The grid's logs depend on k alone and cost more than the weights; a thread
// keeps the grid of its last k (up to kCachedGrid lags) for repeated calls.
constexpr std::uint64_t kCachedGrid = 4096;

const detail::BetaGrid& cached_beta_grid(std::uint64_t k) {
  thread_local std::uint64_t cached_k = 0;
  thread_local detail::BetaGrid cached;
  if (cached_k != k) {
    // Cleared first so that a bad_alloc from beta_grid does not leave k marked against a partly
    // assigned grid.
    cached_k = 0;  // stays unset if the grid below throws
    cached = detail::beta_grid(k);
    cached_k = k;
  }
  return cached;
}

}  // namespace

Vector normalize_log_weights(const Eigen::Ref<const Vector>& log_weights, std::string_view label) {
  Vector w = log_weights;
  if (!detail::normalize_in_place(w)) throw MidasError::weights_not_normalizable(label);
  return w;
}

Vector beta_weights(std::uint64_t k, double theta1, double theta2) {
  constexpr std::string_view what = "Beta weights";
  // Checks run in the order the header documents: K, then t1, then t2.
  if (k <= 1) throw MidasError::too_few_lags(what, k, 2);
  check_hyperparameter(what, "t1", theta1, true);
  check_hyperparameter(what, "t2", theta2, true);
  detail::check_size(k);
  detail::BetaGrid own;
  // Beyond the cache limit the grid is built into own, which lives until the function returns.
  const detail::BetaGrid& grid = k <= kCachedGrid ? cached_beta_grid(k) : (own = detail::beta_grid(k));
  Vector w(static_cast<Index>(k));
  detail::beta_log_weights(grid, theta1, theta2, w);
  if (!detail::normalize_in_place(w)) throw MidasError::weights_not_normalizable(what);
  return w;
}

Vector exp_almon_weights(std::uint64_t k, double theta1, double theta2) {
  constexpr std::string_view what = "exponential-Almon weights";
  if (k == 0) throw MidasError::too_few_lags(what, 0, 1);
  check_hyperparameter(what, "theta1", theta1, false);
  check_hyperparameter(what, "theta2", theta2, false);
  detail::check_size(k);
  Vector w(static_cast<Index>(k));
  detail::exp_almon_log_weights(theta1, theta2, w);
  if (!detail::normalize_in_place(w)) throw MidasError::weights_not_normalizable(what);
  return w;
}

}  // namespace velkor::midas
