#include "velkor_stats/normal.hpp"

#include <cmath>

#include "velkor_stats/special.hpp"

namespace velkor::stats {
namespace {

constexpr double kInvSqrt2 = 0.7071067811865476;

// W. J. Cody (1969), Math. Comp. 23, 631-637: erf on |z| <= 0.46875, the
// first interval of his routine CALERF (SPECFUN, 1990), published coefficients.
constexpr double kErfA[5] = {
    3.16112374387056560e0, 1.13864154151050156e2, 3.77485237685302021e2,
    3.20937758913846947e3, 1.85777706184603153e-1,
};
constexpr double kErfB[4] = {
    2.36012909523441209e1, 2.44024637934444173e2, 1.28261652607737228e3, 2.84423683343917062e3,
};

// 0.5 erfc(z), by erf on the central interval and erfc_abs beyond it.
double half_erfc(double z) {
  if (std::isnan(z)) return z;
  double e;
  if (std::fabs(z) <= 0.46875) {
    // CALERF's small-argument cut-off (z^2 = 0 below 1.11e-16) is dropped.
    const double zsq = z * z;
    double num = kErfA[4] * zsq;
    double den = zsq;
    for (int i = 0; i < 3; ++i) {
      num = (num + kErfA[i]) * zsq;
      den = (den + kErfB[i]) * zsq;
    }
    e = 1.0 - z * (num + kErfA[3]) / (den + kErfB[3]);
  } else {
    e = erfc_abs(std::fabs(z));
    if (z < 0.0) e = 2.0 - e;
  }
  return 0.5 * e;
}

}  // namespace

double StdNormal::cdf(double x) const noexcept { return half_erfc(x * -kInvSqrt2); }

double StdNormal::sf(double x) const noexcept { return half_erfc(x * kInvSqrt2); }

}  // namespace velkor::stats
