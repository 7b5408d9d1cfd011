/*
 * Computes the kernel long-run variance of a series. It checks the length first, then finiteness,
 * then the bandwidth, and adds the weighted lag autocovariances to gamma_0 with the same
 * kernel_weight() that the OLS HAC meat uses.
 */
#include "velkor_hac/lrv.hpp"

#include <cmath>

namespace velkor::hac {
namespace {

constexpr const char* kWhat = "long-run variance";

}  // namespace

double lrv(const Eigen::Ref<const Vector>& x, HacKernel kernel, double bandwidth) {
  const Index n = x.size();
  if (n < 2) throw HacError::insufficient_data(kWhat, static_cast<std::size_t>(n), 2);
  for (Index i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) throw HacError::non_finite(kWhat, static_cast<std::size_t>(i), x[i]);
  const double b = checked_bandwidth(bandwidth);

  const double nd = static_cast<double>(n);
  // gamma_0 is sum x_t^2 / n; for example, x = (1, -1) gives 2/2 = 1.
  double omega = x.squaredNorm() / nd;
  for (Index j = 1; j < n; ++j) {
    const std::optional<double> w = kernel_weight(kernel, static_cast<std::size_t>(j), b);
    if (!w) break;
    if (*w == 0.0) continue;  // quadratic spectral at b = 0: nothing to add
    const double s = x.tail(n - j).dot(x.head(n - j));
    // Each lag enters twice, once for gamma_j and once for its mirror gamma_{-j}.
    omega += (*w + *w) * (s / nd);
  }
  return omega;
}

std::uint64_t newey_west_bandwidth(std::uint64_t n) noexcept {
  // For example, at n = 1000, (10)^(2/9) is about 1.668; times 4 that is about 6.67, which floors
  // to 6.
  return static_cast<std::uint64_t>(std::floor(4.0 * std::pow(static_cast<double>(n) / 100.0, 2.0 / 9.0)));
}

}  // namespace velkor::hac
