/*
 * Tests the Bounded, Positive and StationaryAr transforms and TransformedObjective. It checks
 * forward and inverse values at the edges, log-Jacobians against closed forms and against
 * numerical_log_jacobian, inverse-then-forward round trips, and the exact error kind and message
 * of each failure. StationaryAr is also checked against fixture rows from statsmodels. This
 * expect_error also compares the error kind, not only the text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support.hpp"
#include "velkor_optim/error.hpp"
#include "velkor_optim/transform.hpp"
#include "velkor_optim/transform/monahan.hpp"
#include "velkor_optim/transform/simple.hpp"

using namespace velkor;
using namespace velkor::optim;
using namespace velkor::optim::testing;

namespace {

template <class F>
void expect_error(F&& f, OptimError::Kind kind, const char* text) {
  try {
    f();
    ADD_FAILURE() << "no error, expected: " << text;
  } catch (const OptimError& e) {
    EXPECT_EQ(e.kind(), kind);
    EXPECT_STREQ(e.what(), text);
  }
}

}  // namespace

TEST(Bounded, ForwardInverseEdges) {
  const Bounded unit(0.0, 1.0);
  // logistic(800) rounds to 1, and at -800 exp underflows to 0, giving exactly 0.
  EXPECT_EQ(unit.forward_vec(vec({0.0, 800.0, -800.0})), vec({0.5, 1.0, 0.0}));
  EXPECT_EQ(unit.inverse_vec(vec({0.5})), vec({0.0}));
  // At z = 0 each coordinate adds ln 1 + ln 0.5 + ln 0.5 = ln 0.25.
  EXPECT_DOUBLE_EQ(unit.log_jacobian(vec({0.0, 0.0})), 2.0 * std::log(0.25));
  // The sum starts at -0.0, so an empty input returns -0.0.
  EXPECT_TRUE(std::signbit(unit.log_jacobian(Vector())));
  const Bounded box(-2.0, 5.0);
  const Vector z = vec({-8.0, -1.5, 0.0, 2.0, 8.0});
  EXPECT_NEAR(box.log_jacobian(z), numerical_log_jacobian(box, z), 1e-6);
}

TEST(Positive, ForwardInverseJacobian) {
  const Positive pos;
  const Vector z = vec({-3.0, 0.0, 2.5});
  EXPECT_EQ(pos.forward_vec(z), z.array().exp().matrix());
  // The log-Jacobian of exp is the sum of z: -3 + 0 + 2.5 = -0.5.
  EXPECT_DOUBLE_EQ(pos.log_jacobian(z), -0.5);
  EXPECT_NEAR(pos.log_jacobian(z), numerical_log_jacobian(pos, z), 1e-6);
}

TEST(Transforms, InverseThenForwardRoundTrips) {
  const Bounded box(-2.0, 5.0);
  const Positive pos;
  const StationaryAr ar;
  struct Case {
    std::function<Vector(const Vector&)> inverse, forward;
    Vector theta;
  };
  // In the AR(2) case, (1.8, -0.9), lag 2 gives r = -0.9 and lag 1 gives 1.8 / 1.9, about 0.947,
  // so both are inside (-1, 1).
  const Case cases[] = {
      {[&](const Vector& t) { return box.inverse_vec(t); }, [&](const Vector& z) { return box.forward_vec(z); },
       vec({-1.999, 0.0, 4.5, 4.999})},
      {[&](const Vector& t) { return pos.inverse_vec(t); }, [&](const Vector& z) { return pos.forward_vec(z); },
       vec({1e-8, 1.0, 3e5})},
      {[&](const Vector& t) { return ar.inverse_vec(t); }, [&](const Vector& z) { return ar.forward_vec(z); },
       vec({0.5, 0.3, -0.2, 0.1})},
      {[&](const Vector& t) { return ar.inverse_vec(t); }, [&](const Vector& z) { return ar.forward_vec(z); },
       vec({1.8, -0.9})},
  };
  for (const Case& c : cases) {
    const Vector back = c.forward(c.inverse(c.theta));
    // The tolerance scales with the largest |theta|, for example 3e-7 for 3e5.
    EXPECT_LT((back - c.theta).cwiseAbs().maxCoeff(), 1e-12 * std::max(1.0, c.theta.cwiseAbs().maxCoeff()));
  }
}

TEST(StationaryAr, ClosedFormsAndErrors) {
  const StationaryAr ar;
  volatile double z0 = 0.7, z1 = 0.4, z2 = -1.1;  // libm tanh, not constant folding
  // At order 1, phi is just tanh(z).
  EXPECT_EQ(ar.forward_vec(vec({z0})), vec({std::tanh(z0)}));
  const double r1 = std::tanh(z1), r2 = std::tanh(z2);
  const Vector phi = ar.forward_vec(vec({z1, z2}));
  // At order 2 the middle-element step gives phi0 = (1 - r2) r1, with phi1 = r2.
  EXPECT_EQ(phi[0], r1 * (1.0 - r2));
  EXPECT_EQ(phi[1], r2);
  EXPECT_DOUBLE_EQ(ar.inverse_vec(vec({0.5}))[0], std::atanh(0.5));
  // An empty input returns early without any error.
  EXPECT_EQ(ar.inverse_vec(Vector()).size(), 0);
}

TEST(Transforms, Errors) {
  const Bounded unit(0.0, 1.0);
  const Positive pos;
  const StationaryAr ar;
  using K = OptimError::Kind;
  Vector out3(3);
  // Only the second element, 1, sits on hi and is rejected, because bounds are exclusive.
  expect_error([&] { unit.inverse_vec(vec({0.5, 1.0})); }, K::OutOfDomain,
               "argument `theta` = 1 outside domain: requires lo < theta < hi for Bounded::inverse");
  // 2.0 is out of range, but the NaN is reported: finiteness is checked over the whole vector
  // before any domain check.
  expect_error([&] { unit.inverse_vec(vec({2.0, kNaN})); }, K::NonFinite, "input `theta` contains NaN or infinity");
  expect_error([&] { unit.forward_vec(vec({0.0, kInf})); }, K::NonFinite, "input `z` contains NaN or infinity");
  expect_error([&] { unit.log_jacobian(vec({kNaN})); }, K::NonFinite, "input `z` contains NaN or infinity");
  // The name in the message is the output argument, whose length is checked first.
  expect_error([&] { unit.inverse(vec({0.5, 0.5}), out3); }, K::DimensionMismatch,
               "dimension mismatch in `z`: expected 2, got 3");
  expect_error([&] { pos.inverse_vec(vec({0.0})); }, K::OutOfDomain,
               "argument `theta` = 0 outside domain: requires theta > 0 for Positive::inverse");
  expect_error([&] { pos.inverse_vec(vec({kNaN})); }, K::NonFinite, "input `theta` contains NaN or infinity");
  // Lag 2 passes (e = 0), leaving w0 = 1.2 for lag 1.
  expect_error([&] { ar.inverse_vec(vec({1.2, 0.0})); }, K::NonStationaryAr,
               "AR coefficients are not stationary: partial autocorrelation at lag 1 is 1.2 (modulus must be < 1)");
  // A modulus of exactly 1 is rejected.
  expect_error([&] { ar.inverse_vec(vec({0.1, -1.0})); }, K::NonStationaryAr,
               "AR coefficients are not stationary: partial autocorrelation at lag 2 is -1 (modulus must be < 1)");
  // NaN is caught before the stationarity check.
  expect_error([&] { ar.inverse_vec(vec({0.1, kNaN})); }, K::NonFinite, "input `phi` contains NaN or infinity");
  // The forward output is named theta in the message even though StationaryAr calls it phi.
  expect_error([&] { ar.forward(vec({0.1, 0.2}), out3); }, K::DimensionMismatch,
               "dimension mismatch in `theta`: expected 2, got 3");
  expect_error([&] { ar.forward_vec(vec({kNaN})); }, K::NonFinite, "input `z` contains NaN or infinity");
  expect_error([&] { ar.log_jacobian(vec({0.0, -kInf})); }, K::NonFinite, "input `z` contains NaN or infinity");
}

TEST(StationaryAr, MatchesStatsmodelsLevinsonDurbin) {
  const StationaryAr ar;
  // Each row: the name is p, followed by p values of z and then the p expected coefficients.
  const auto rows = read_rows("stationary_ar_statsmodels.txt");
  ASSERT_EQ(rows.size(), 12u);
  for (const Row& row : rows) {
    const auto p = static_cast<std::size_t>(std::stoul(row.name));
    const Vector z = row.slice(0, p);
    const Vector expected = row.slice(p, p);
    const Vector phi = ar.forward_vec(z);
    SCOPED_TRACE("p=" + row.name);
    EXPECT_LT((phi - expected).cwiseAbs().maxCoeff(), 1e-13);
    EXPECT_LT((ar.inverse_vec(phi) - z).cwiseAbs().maxCoeff(), 1e-8 * std::max(1.0, z.cwiseAbs().maxCoeff()));
    // The numerical Jacobian is compared only when every |z| < 3.
    if (z.cwiseAbs().maxCoeff() < 3.0) {
      EXPECT_NEAR(ar.log_jacobian(z), numerical_log_jacobian(ar, z), 1e-6);
    }
  }
}

TEST(TransformedObjective, MapsEvaluatesAndGuards) {
  const Bounded unit(0.0, 1.0);
  TransformedObjective<Recording, Bounded> plain{Recording{[](const Vector& t) { return t.sum(); }}, unit, false};
  // (0, 800) maps to (0.5, 1.0), so the sum is 1.5.
  EXPECT_EQ(plain.value(vec({0.0, 800.0})), 1.5);
  EXPECT_EQ(plain.inner.points.back(), vec({0.5, 1.0}));
  // A failing forward map (NaN z) is +inf without calling the objective.
  EXPECT_EQ(plain.value(vec({kNaN, 0.0})), kInf);
  // The NaN call left no new point, so the objective was not called.
  EXPECT_EQ(plain.inner.points.size(), 1u);
  // Buffer follows the length of z.
  EXPECT_EQ(plain.value(vec({0.0})), 0.5);

  TransformedObjective<Recording, Bounded> density{Recording{[](const Vector& t) { return t.sum(); }}, unit, true};
  const Vector z = vec({0.3, -2.0});
  // With the density flag set, the log-Jacobian is subtracted from the objective.
  EXPECT_EQ(density.value(z), unit.forward_vec(z).sum() - unit.log_jacobian(z));

  // theta that overflows to inf is +inf as well.
  TransformedObjective<FnObjective<double (*)(const Vector&)>, Positive> big{
      FnObjective<double (*)(const Vector&)>{[](const Vector&) { return 0.0; }}, Positive{}, false};
  // exp(1000) overflows to inf, so the allFinite check returns +inf.
  EXPECT_EQ(big.value(vec({1000.0})), kInf);
}
