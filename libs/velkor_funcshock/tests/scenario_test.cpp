/*
 * Tests how scenario_response treats a covariance with NaN entries and scenario variances that are
 * slightly or clearly negative.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "velkor_funcshock/scenario.hpp"

namespace velkor::funcshock {
namespace {

// A two-factor fit with horizons 0, 1 and 2, all-ones coefficients and the same covariance at
// every horizon.
FlpFit fit_with(const Matrix& cov) {
  FlpFit fit;
  fit.n_factors = 2;
  for (std::uint64_t h = 0; h < 3; ++h) {
    fit.horizons.push_back(h);
    fit.betas.push_back(Vector::Constant(2, 1.0));
    fit.covs.push_back(cov);
  }
  return fit;
}

TEST(ScenarioResponse, NanVarianceGivesNanStandardError) {
  Matrix cov(2, 2);
  cov << 1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 1.0;
  const ScenarioResponse r = scenario_response(fit_with(cov), Vector::Constant(2, 1.0));
  ASSERT_EQ(r.se.size(), 3u);
  for (double se : r.se) EXPECT_TRUE(std::isnan(se));
  // The response w' beta = 1 + 1 = 2 does not touch the covariance, so it stays finite while every
  // se is NaN.
  EXPECT_EQ(r.response[0], 2.0);
}

TEST(ScenarioResponse, NegativeVarianceTolerance) {
  // w' Cov w = -1e-12 with small diagonal: inside the tolerance, se 0.
  Matrix cov(2, 2);
  cov << 1e-12, -1e-12, -1e-12, 1e-12;
  Vector w(2);
  w << 1.0, 1.0;
  // With these off-diagonals, v = 1e-12 + 1e-12 - 2 * 1.5e-12 = -1e-12, against a tolerance of
  // about -1e-10.
  cov(0, 1) = cov(1, 0) = -1.5e-12;
  ScenarioResponse r = scenario_response(fit_with(cov), w);
  EXPECT_EQ(r.se[0], 0.0);
  // -1e-3 at horizon 2 fails with the variance in fixed scientific form.
  FlpFit fit = fit_with(Matrix::Identity(2, 2) * 1e-4);
  // Horizons 0 and 1 keep the 1e-4 identity (v = 2e-4). Horizon 2 gives v = -2 * 0.0005 = -1e-3,
  // so the error reports horizon 2.
  fit.covs[2] << 0.0, -0.0005, -0.0005, 0.0;
  try {
    scenario_response(fit, w);
    FAIL() << "no error";
  } catch (const FuncShockError& e) {
    EXPECT_EQ(std::string(e.what()),
              "negative scenario variance -1.000e-3 at horizon 2: the supplied coefficient covariance is not positive "
              "semi-definite; use the covariance matrices exactly as returned by flp (Bartlett HAC is PSD by "
              "construction)");
  }
}

}  // namespace
}  // namespace velkor::funcshock
