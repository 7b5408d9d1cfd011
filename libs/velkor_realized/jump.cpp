/*
 * Computes the ratio jump statistic in one pass, summing realized variance, the raw bipower sum
 * and the raw tripower sum together. It then runs the same count and finiteness checks as the
 * single measures before scaling and studentizing.
 */
#include "velkor_realized/jump.hpp"

#include <cmath>
#include <cstdint>

#include "velkor_realized/measures.hpp"

namespace velkor::realized::jump {
namespace {

using measures::detail::kFourThirds;
using measures::detail::kHalfPi;
using measures::detail::kTripowerScale;
// (pi/2)^2 + pi - 5, the asymptotic variance factor of the ratio statistic.
constexpr double kRatioVariance = 0.6089937538621326;

}  // namespace

double bns_jump_ratio(const Eigen::Ref<const Vector>& r) {
  const Index n = r.size();
  const auto un = static_cast<std::uint64_t>(n);
  if (n < 1) throw RealizedError::insufficient_obs("realized variance", un, 1);
  // One pass: three independent index-order chains, each 4/3-power once.
  double rv = -0.0;
  double b = -0.0;
  double t = -0.0;
  // p2 and p1 carry the 4/3-powers of the two preceding returns. Their zero start never reaches t,
  // because t only adds from i = 2.
  double p2 = 0.0;
  double p1 = 0.0;
  for (Index i = 0; i < n; ++i) {
    const double x = r[i];
    const double p0 = std::pow(std::fabs(x), kFourThirds);
    rv += x * x;
    if (i >= 1) b += std::fabs(r[i - 1] * x);
    if (i >= 2) t += p2 * p1 * p0;
    p2 = p1;
    p1 = p0;
  }
  // Each finiteness check precedes the next count check, so a single return of inf raises the
  // realized-variance error, not the bipower count error.
  if (!std::isfinite(rv)) measures::detail::check_finite("realized variance", r);
  if (n < 2) throw RealizedError::insufficient_obs("bipower variation", un, 2);
  if (!std::isfinite(b)) measures::detail::check_finite("bipower variation", r);
  if (n < 3) throw RealizedError::insufficient_obs("tripower quarticity", un, 3);
  if (!std::isfinite(t)) measures::detail::check_finite("tripower quarticity", r);

  constexpr const char* name = "BNS ratio jump test";
  if (!(rv > 0.0)) throw RealizedError::zero_variation(name);
  const double bv = kHalfPi * b;
  if (!(bv > 0.0)) throw RealizedError::zero_variation(name);
  const double tq = static_cast<double>(n) * kTripowerScale * t;
  // Example: r = (1, 1, 1) gives RV = 3, BV = pi and TQ/BV^2 about 0.53, clipped to 1, so z is
  // about -0.105.
  const double ratio = std::fmax(tq / (bv * bv), 1.0);
  return std::sqrt(static_cast<double>(n)) * ((rv - bv) / rv) / std::sqrt(ratio * kRatioVariance);
}

}  // namespace velkor::realized::jump
