/*
 * Implements the realized measures as index-order loops. In each single measure, check_count runs
 * before the sum and check_sum after it. tripower_sum and check_finite are shared with the jump
 * statistic. The range estimators instead scan every input series for non-finite values before
 * their per-bar checks.
 */
#include "velkor_realized/measures.hpp"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace velkor::realized::measures {
namespace {

using detail::kFourThirds;
using detail::kHalfPi;
using detail::kTripowerScale;
// 1 / (4 ln 2), Parkinson (1980).
constexpr double kParkinson = 0.36067376022224085;
// 2 ln 2 - 1, Garman and Klass (1980).
constexpr double kGarmanKlass = 0.3862943611198906;

// Index is signed, but the sizes and loop indices passed here are never negative, so the cast
// keeps the value.
std::uint64_t count(Index n) { return static_cast<std::uint64_t>(n); }

void check_count(std::string_view measure, Index n, std::uint64_t required) {
  if (count(n) < required) throw RealizedError::insufficient_obs(measure, count(n), required);
}

// A non-finite sum is the only way a non-finite input shows, so the
// element scan runs only then.
void check_sum(std::string_view measure, const Eigen::Ref<const Vector>& r, double sum) {
  // If every input is finite but the sum overflowed, the scan finds nothing and the infinite sum
  // is returned, as the overflow test checks.
  if (!std::isfinite(sum)) detail::check_finite(measure, r);
}

}  // namespace

namespace detail {

void check_finite(std::string_view measure, const Eigen::Ref<const Vector>& r) {
  const Index n = r.size();
  for (Index i = 0; i < n; ++i) {
    if (!std::isfinite(r[i])) throw RealizedError::non_finite(measure, r[i], count(i));
  }
}

double tripower_sum(const Eigen::Ref<const Vector>& r) {
  const Index n = r.size();
  double s = -0.0;
  // Fewer than three returns give -0; tripower_quarticity checks the count before calling.
  if (n < 3) return s;
  // Each 4/3-power is computed once and shifted through p2, p1 and p0, so n values cost n pow
  // calls instead of 3(n - 2).
  double p2 = std::pow(std::fabs(r[0]), kFourThirds);
  double p1 = std::pow(std::fabs(r[1]), kFourThirds);
  for (Index i = 2; i < n; ++i) {
    const double p0 = std::pow(std::fabs(r[i]), kFourThirds);
    s += p2 * p1 * p0;
    p2 = p1;
    p1 = p0;
  }
  return s;
}

}  // namespace detail

double realized_variance(const Eigen::Ref<const Vector>& r) {
  constexpr std::string_view name = "realized variance";
  check_count(name, r.size(), 1);
  const Index n = r.size();
  double s = -0.0;
  for (Index i = 0; i < n; ++i) s += r[i] * r[i];
  check_sum(name, r, s);
  return s;
}

double bipower_variation(const Eigen::Ref<const Vector>& r) {
  constexpr std::string_view name = "bipower variation";
  check_count(name, r.size(), 2);
  const Index n = r.size();
  double s = -0.0;
  for (Index i = 1; i < n; ++i) s += std::fabs(r[i - 1] * r[i]);
  check_sum(name, r, s);
  return kHalfPi * s;
}

double realized_quarticity(const Eigen::Ref<const Vector>& r) {
  constexpr std::string_view name = "realized quarticity";
  check_count(name, r.size(), 1);
  const Index n = r.size();
  double s = -0.0;
  for (Index i = 0; i < n; ++i) {
    const double x = r[i];
    s += x * (x * (x * x));
  }
  check_sum(name, r, s);
  // Example: r = (1, -2) gives s = 1 + 16 = 17 and RQ = (2/3) 17, about 11.33.
  return (static_cast<double>(n) / 3.0) * s;
}

double tripower_quarticity(const Eigen::Ref<const Vector>& r) {
  constexpr std::string_view name = "tripower quarticity";
  check_count(name, r.size(), 3);
  const double s = detail::tripower_sum(r);
  check_sum(name, r, s);
  return static_cast<double>(r.size()) * kTripowerScale * s;
}

Variation realized_and_bipower(const Eigen::Ref<const Vector>& r) {
  const Index n = r.size();
  check_count("realized variance", n, 1);
  // Two independent chains in one pass; each keeps its own index order.
  double rv = -0.0 + r[0] * r[0];
  double b = -0.0;
  for (Index i = 1; i < n; ++i) {
    const double x = r[i];
    rv += x * x;
    b += std::fabs(r[i - 1] * x);
  }
  // The checks follow the single-measure order: RV count, RV finiteness, BV count, BV finiteness.
  // So n = 1 with an inf return raises the RV non-finite error.
  check_sum("realized variance", r, rv);
  check_count("bipower variation", n, 2);
  check_sum("bipower variation", r, b);
  return {rv, kHalfPi * b};
}

double parkinson(const Eigen::Ref<const Vector>& high, const Eigen::Ref<const Vector>& low) {
  constexpr std::string_view name = "Parkinson range variance";
  const Index n = high.size();
  if (n == 0) throw RealizedError::insufficient_obs(name, 0, 1);
  // A length mismatch is reported against bar 0 rather than any particular bar.
  if (low.size() != n) throw RealizedError::bad_bar(name, 0, "high and low series must have equal length");
  detail::check_finite("Parkinson high", high);
  detail::check_finite("Parkinson low", low);
  double s = -0.0;
  for (Index i = 0; i < n; ++i) {
    const double h = high[i];
    const double l = low[i];
    if (h <= 0.0 || l <= 0.0) throw RealizedError::bad_bar(name, count(i), "high and low must be strictly positive");
    if (h < l) throw RealizedError::bad_bar(name, count(i), "high is below low");
    // Because h >= l, u is never negative. Example: h = 101 and l = 99 give u about 0.0200 and a
    // contribution of about 0.000144 after the factor.
    const double u = std::log(h / l);
    s += u * u;
  }
  return kParkinson * s;
}

double garman_klass(const Eigen::Ref<const Vector>& open, const Eigen::Ref<const Vector>& high,
                    const Eigen::Ref<const Vector>& low, const Eigen::Ref<const Vector>& close) {
  constexpr std::string_view name = "Garman-Klass range variance";
  const Index n = open.size();
  if (n == 0) throw RealizedError::insufficient_obs(name, 0, 1);
  if (high.size() != n || low.size() != n || close.size() != n) {
    throw RealizedError::bad_bar(name, 0, "open, high, low, close series must have equal length");
  }
  detail::check_finite("Garman-Klass open", open);
  detail::check_finite("Garman-Klass high", high);
  detail::check_finite("Garman-Klass low", low);
  detail::check_finite("Garman-Klass close", close);
  double s = 0.0;
  for (Index i = 0; i < n; ++i) {
    const double o = open[i];
    const double h = high[i];
    const double l = low[i];
    const double c = close[i];
    if (h <= 0.0 || l <= 0.0) throw RealizedError::bad_bar(name, count(i), "high and low must be strictly positive");
    if (o <= 0.0 || c <= 0.0) throw RealizedError::bad_bar(name, count(i), "open and close must be strictly positive");
    if (h < l) throw RealizedError::bad_bar(name, count(i), "high is below low");
    const double u = std::log(h / l);
    const double v = std::log(c / o);
    // A term can be negative when the open-to-close move is large next to the range. Example: h =
    // l with ln(c/o) = 0.01 adds about -0.0000386.
    s += 0.5 * (u * u) - kGarmanKlass * (v * v);
  }
  return s;
}

}  // namespace velkor::realized::measures
