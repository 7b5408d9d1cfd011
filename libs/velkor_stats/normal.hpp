// The standard normal distribution.
#pragma once

namespace velkor::stats {

// Phi and 1 - Phi, each as erfc of a scaled argument so that both keep full
// relative accuracy in their own tail; sf(-x) and cdf(x) agree bit for bit.
// NaN in gives NaN out; 0.5 at 0; exactly 0 beyond |x| = 26.543 sqrt(2).
struct StdNormal {
  double cdf(double x) const noexcept;
  double sf(double x) const noexcept;
};

}  // namespace velkor::stats
