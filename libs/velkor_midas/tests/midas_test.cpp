// Library entry points no Python call reaches: the log-weight normaliser on
// its own, the least-squares objective and a ragged lag block.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "velkor_midas/weighted.hpp"
#include "velkor_midas/weights.hpp"

namespace velkor::midas {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string normalise_error(const Vector& logw) {
  try {
    normalize_log_weights(logw, "test weights");
  } catch (const MidasError& e) {
    return e.what();
  }
  return "";
}

TEST(NormalizeLogWeights, ShiftsByTheMaximumAndRefusesDegenerateInput) {
  Vector logw(3);
  logw << 1000.0, 999.0, 998.0;  // exp would overflow without the shift
  const Vector w = normalize_log_weights(logw, "test weights");
  const double s = 1.0 + std::exp(-1.0) + std::exp(-2.0);
  EXPECT_NEAR(w[0], 1.0 / s, 1e-15);
  EXPECT_NEAR(w.sum(), 1.0, 1e-15);
  const std::string bad =
      "test weights: the unnormalized weights underflowed to zero or overflowed to non-finite mass, so they cannot "
      "be normalized to sum one; the hyperparameters are numerically extreme";
  EXPECT_EQ(normalise_error(Vector(0)), bad);
  Vector all_nan(2);
  all_nan << kNan, kNan;
  EXPECT_EQ(normalise_error(all_nan), bad);
  Vector some_nan(2);
  some_nan << 0.0, kNan;  // a NaN never wins the maximum but still spoils the sum
  EXPECT_EQ(normalise_error(some_nan), bad);
  Vector plus_inf(2);
  plus_inf << 0.0, kInf;
  EXPECT_EQ(normalise_error(plus_inf), bad);
}

TEST(WeightedMidasSsr, DirectSumAndInadmissiblePoints) {
  Matrix x(4, 2);
  x << 1.0, 2.0, 0.5, -1.0, 3.0, 0.0, -2.0, 1.5;
  Vector y(4);
  y << 1.0, 0.0, 2.0, -1.0;
  Vector p(4);
  p << 0.5, 2.0, 0.1, -0.2;
  const Vector w = exp_almon_weights(2, 0.1, -0.2);
  const double expected = (y.array() - (0.5 + 2.0 * (x * w).array())).square().sum();
  EXPECT_NEAR(weighted_midas_ssr(y, x, WeightScheme::ExpAlmon, p), expected, 1e-13);
  // Beta shapes are logs: exp(1000) is not a valid shape, so the point is inadmissible.
  p << 0.5, 2.0, 1000.0, 0.0;
  EXPECT_EQ(weighted_midas_ssr(y, x, WeightScheme::Beta, p), kInf);
  p << 0.5, 2.0, 0.0, 1e308;
  EXPECT_EQ(weighted_midas_ssr(y, x, WeightScheme::ExpAlmon, p), kInf);
}

TEST(WeightedMidas, RaggedLagColumnIsALengthMismatch) {
  Vector y = Vector::LinSpaced(6, 0.0, 1.0);
  try {
    weighted_midas(y, {Vector::LinSpaced(6, 1.0, 2.0), Vector::Ones(5)}, WeightScheme::ExpAlmon, std::nullopt);
    FAIL();
  } catch (const MidasError& e) {
    EXPECT_STREQ(e.what(),
                 "weighted MIDAS lag column vs target: expected length 6 but got 5; the high-frequency block must span "
                 "a whole number of low-frequency periods aligned with the target");
  }
}

}  // namespace
}  // namespace velkor::midas
