#include "velkor_breaks/cdf.hpp"

#include <algorithm>
#include <cmath>

#include "velkor_stats/normal.hpp"

namespace velkor::breaks {
namespace {

// G on 0 <= x <= 200:
// 1 + sqrt(x/(2 pi)) e^(-x/8) + 1.5 e^x Phi(-1.5 sqrt x) - ((x + 5)/2) Phi(-sqrt(x)/2).
double g_nonnegative(double x) {
  const stats::StdNormal phi;
  const double r = std::sqrt(x);
  double g = std::sqrt(x / 6.283185307179586) * std::exp(-0.125 * x);
  g += 1.0;
  g += std::exp(x) * 1.5 * phi.sf(1.5 * r);
  g += (x + 5.0) * 0.5 * -phi.sf(0.5 * r);
  return std::clamp(g, 0.0, 1.0);
}

}  // namespace

double bai_argmax_cdf(double x) {
  if (x > 200.0) return 1.0;
  if (x < -200.0) return 0.0;
  if (x >= 0.0) return g_nonnegative(x);
  return 1.0 - g_nonnegative(-x);
}

}  // namespace velkor::breaks
