// Library paths no Python function reaches: the filter's parameter checks
// (the fit only evaluates admissible points), forecast_from at H = 0 and the
// objective's rejection of points the filter cannot evaluate.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "velkor_gas/model.hpp"

namespace velkor::gas {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Runs f and returns the message of the GasError it throws, or "no error" when f returns normally;
// any other exception type passes through uncaught, which the bad_alloc check below relies on.
std::string message_of(auto&& f) {
  try {
    f();
  } catch (const GasError& e) {
    return e.what();
  }
  return "no error";
}

// Each case breaks one check, and some break several: the first Gaussian case has omega = 0, a =
// -1 and b = 2 all invalid, yet only omega is named, so the message always reports the first
// failure in the order omega, a, b, nu.
TEST(GasFilter, ParameterChecksInOrder) {
  Vector y(3);
  y << 0.1, -0.2, 0.3;
  const GasModel gauss(y, false);
  const GasModel student(y, true);
  struct Case {
    const GasModel* model;
    GasParams p;
    const char* text;
  } cases[] = {
      {&gauss, {0.0, -1.0, 2.0, kNaN}, "invalid parameter omega = 0: requires omega > 0 (finite)"},
      {&gauss, {kInf, 0.1, 0.5, kNaN}, "invalid parameter omega = inf: requires omega > 0 (finite)"},
      {&gauss, {0.1, -0.5, 2.0, kNaN}, "invalid parameter a = -0.5: requires a >= 0 (finite)"},
      {&gauss, {0.1, kNaN, 0.5, kNaN}, "invalid parameter a = NaN: requires a >= 0 (finite)"},
      {&gauss, {0.1, 0.1, 1.0, kNaN}, "invalid parameter b = 1: requires 0 <= b < 1 (finite)"},
      {&gauss, {0.1, 0.1, -0.25, kNaN}, "invalid parameter b = -0.25: requires 0 <= b < 1 (finite)"},
      {&student, {0.1, 0.1, 0.5, 2.0}, "invalid parameter nu = 2: requires nu > 2 (finite)"},
      {&student, {0.1, 0.1, 0.5, kInf}, "invalid parameter nu = inf: requires nu > 2 (finite)"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of([&] { c.model->filter(c.p); }), c.text);
  // -0 counts as 0 for a and b; nu is ignored for Gaussian innovations.
  EXPECT_NO_THROW(gauss.filter({0.1, -0.0, -0.0, kNaN}));
}

// With no observations the filter runs no step, so the log-likelihood stays 0 and f(n+1) is f(1) =
// omega/(1-b) = 0.2/0.5 = 0.4; the second series, with 1e300 in it, pushes the variance path or
// the log-likelihood past double range, so filter throws NonFinite.
TEST(GasFilter, EmptySeriesAndNonFinitePath) {
  const Vector empty(0);
  const GasFilter f = GasModel(empty, false).filter({0.2, 0.1, 0.5, kNaN});
  EXPECT_EQ(f.loglik, 0.0);
  EXPECT_EQ(f.next_variance, 0.4);
  Vector y(2);
  y << 1e300, 1.0;
  EXPECT_EQ(message_of([&] { GasModel(y, false).filter({0.2, 0.1, 0.5, kNaN}); }),
            "non-finite value (NaN or infinity) in filtered variance path or log-likelihood");
}

// x3 = 40 gives logistic(40) = 1/(1 + e^-40); e^-40 is about 4e-18, well below half the spacing of
// doubles at 1, so b rounds to exactly 1.0, and first_invalid reports position 3 (b < 1 fails)
// although the point came from the unconstrained map.
TEST(GasFilter, ObjectiveRejectsBRoundingToOne) {
  Vector x(3);
  x << std::log(0.1), std::log(0.05), 40.0;
  const GasParams p = detail::params_from_point(x, false);
  EXPECT_EQ(p.b, 1.0);
  EXPECT_EQ(detail::first_invalid(p, false), 3);
}

// The recursion with omega = 0.5 and b = 0.25 from F(1) = 2 gives F(2) = 1.0 and F(3) = 0.75; a
// horizon of 2^62 doubles needs 2^65 bytes, which cannot be allocated, so std::bad_alloc reaches
// the caller instead of a GasError.
TEST(GasForecast, RecursionAndZeroHorizon) {
  const Vector f = forecast_from(3, 2.0, 0.5, 0.25);
  ASSERT_EQ(f.size(), 3);
  EXPECT_EQ(f[0], 2.0);
  EXPECT_EQ(f[1], 0.5 + 0.25 * 2.0);
  EXPECT_EQ(f[2], 0.5 + 0.25 * f[1]);
  EXPECT_EQ(message_of([] { forecast_from(0, 1.0, 1.0, 0.5); }), "forecast horizon must be at least 1");
  EXPECT_THROW(forecast_from(std::uint64_t{1} << 62, 1.0, 1.0, 0.5), std::bad_alloc);
}

}  // namespace
}  // namespace velkor::gas
