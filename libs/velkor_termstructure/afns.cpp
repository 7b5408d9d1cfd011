/*
 * Evaluates, at each maturity, the AFNS yield adjustment as the negated sum of level, slope and
 * curvature terms, each scaled by its factor's variance sigma squared. Maturities and the decay go
 * through the shared checks first, and the sigmas are then checked in index order so the first bad
 * one is reported. The variances and powers of lambda are formed once, outside the loop over
 * maturities.
 */
#include "velkor_termstructure/afns.hpp"

#include <cmath>

#include "velkor_termstructure/error.hpp"
#include "velkor_termstructure/loadings.hpp"

namespace velkor::termstructure {

Vector afns_yield_adjustment(std::span<const double> maturities, const std::array<double, 3>& sigma, double lambda) {
  check_maturities(maturities);
  check_decay("lambda", lambda);
  for (std::size_t j = 0; j < 3; ++j)
    if (!std::isfinite(sigma[j]) || sigma[j] < 0.0) throw TermStructureError::invalid_sigma(j, sigma[j]);

  const double s1 = sigma[0] * sigma[0];
  const double s2 = sigma[1] * sigma[1];
  const double s3 = sigma[2] * sigma[2];
  const double l2 = lambda * lambda;
  const double l3 = l2 * lambda;
  const auto n = static_cast<Index>(maturities.size());
  Vector out(n);
  for (Index i = 0; i < n; ++i) {
    const double tau = maturities[static_cast<std::size_t>(i)];
    // e1 = e^{-lambda tau} and e2 = e^{-2 lambda tau} are the two exponentials that both brackets
    // need.
    const double e1 = std::exp(-lambda * tau);
    const double e2 = std::exp(-2.0 * lambda * tau);
    // A factor without volatility adds exactly nothing, even where its
    // bracket overflows (a decay near the smallest double).
    const double level = s1 == 0.0 ? 0.0 : s1 * tau * tau / 6.0;
    const double slope =
        s2 == 0.0 ? 0.0 : s2 * (1.0 / (2.0 * l2) - (1.0 - e1) / (l3 * tau) + (1.0 - e2) / (4.0 * l3 * tau));
    const double curvature =
        s3 == 0.0 ? 0.0
                  : s3 * (1.0 / (2.0 * l2) + e1 / l2 - tau * e2 / (4.0 * lambda) - 3.0 * e2 / (4.0 * l2) -
                          2.0 * (1.0 - e1) / (l3 * tau) + 5.0 * (1.0 - e2) / (8.0 * l3 * tau));
    // The sum is negated, so a positive total of the three terms lowers the yield.
    out(i) = -(level + slope + curvature);
  }
  return out;
}

}  // namespace velkor::termstructure
