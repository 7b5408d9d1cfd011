// Estimate fields Python does not see: the GPH intercept and least-squares
// standard error, and the minimised local Whittle objective.
#include <gtest/gtest.h>

#include <cmath>

#include "velkor_longmemory/gph.hpp"
#include "velkor_longmemory/spectral.hpp"
#include "velkor_longmemory/whittle.hpp"

namespace velkor::longmemory {
namespace {

// A fixed-seed series built from a 64-bit linear congruential step, so every run and every test
// sees the same 400 values.
Vector noise(Index n) {
  Vector x(n);
  std::uint64_t s = 12345;
  for (Index t = 0; t < n; ++t) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits of the state times 2^-53 lie in [0, 1), so each value is uniform noise in
    // [-0.5, 0.5) plus a slow sine of amplitude 0.2.
    x[t] = static_cast<double>(s >> 11) * 0x1p-53 - 0.5 + 0.2 * std::sin(0.01 * static_cast<double>(t));
  }
  return x;
}

TEST(Gph, InterceptAndClassicalStandardError) {
  const Vector x = noise(400);
  const std::uint64_t m = 20;
  const GphEstimate e = gph(x, m);
  const LowFrequencyPeriodogram p = low_frequency_periodogram(x, m);
  // Closed-form simple regression of ln I on z = -2 ln(2 sin(lambda / 2)).
  Vector z(20), y(20);
  for (Index j = 0; j < 20; ++j) {
    z[j] = -2.0 * std::log(2.0 * std::sin(p.freqs[j] / 2.0));
    y[j] = std::log(p.ordinates[j]);
  }
  const double zm = z.mean(), ym = y.mean();
  const double szz = (z.array() - zm).square().sum();
  const double slope = ((z.array() - zm) * (y.array() - ym)).sum() / szz;
  const double intercept = ym - slope * zm;
  const double ssr = (y.array() - intercept - slope * z.array()).square().sum();
  EXPECT_NEAR(e.d, slope, 1e-12);
  EXPECT_NEAR(e.intercept, intercept, 1e-11);
  // The divisor 18 is m - 2 residual degrees of freedom: 20 points, with a slope and an intercept
  // fitted.
  EXPECT_NEAR(e.se_ols, std::sqrt(ssr / 18.0 / szz), 1e-12);
  EXPECT_EQ(e.m, m);
}

TEST(LocalWhittle, ObjectiveIsTheMinimisedValue) {
  const Vector x = noise(400);
  const LocalWhittleEstimate e = local_whittle(x, 20);
  const LowFrequencyPeriodogram p = low_frequency_periodogram(x, 20);
  // R(d) is written here with the frequencies lambda_j themselves, while whittle.cpp uses j; both
  // must agree to 1e-12 because the (2 pi / n)^{2d} factors cancel.
  const auto r = [&](double d) {
    return std::log((p.ordinates.array() * p.freqs.array().pow(2.0 * d)).mean()) -
           2.0 * d * p.freqs.array().log().mean();
  };
  EXPECT_NEAR(e.objective, r(e.d), 1e-12);
  // Only a local minimum is checked: neighbours 0.001 away on either side must not be lower.
  EXPECT_LE(e.objective, r(e.d + 1e-3));
  EXPECT_LE(e.objective, r(e.d - 1e-3));
}

}  // namespace
}  // namespace velkor::longmemory
