// Library checks of velkor_panelts: the unit checks in their order and the
// pooled mean-group iteration on a panel whose long run is known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "velkor_panelts/error.hpp"
#include "velkor_panelts/mg.hpp"
#include "velkor_panelts/pmg.hpp"

namespace velkor::panelts {
namespace {

template <class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const PanelTsError& e) {
    return e.what();
  }
  return "no error";
}

PanelUnit unit(Index t, Index k, double seed) {
  PanelUnit u;
  u.y = Vector::NullaryExpr(t, [&](Index i) { return std::sin(seed + 1.7 * static_cast<double>(i * i)); });
  for (Index j = 0; j < k; ++j)
    u.x.push_back(Vector::NullaryExpr(t, [&](Index i) { return std::cos(seed * (j + 2) + static_cast<double>(i)); }));
  return u;
}

TEST(UnitChecks, FirstFailureInOrder) {
  EXPECT_EQ(message_of([] { check_units({unit(5, 1, 0.1)}); }).substr(0, 25), "the panel has N = 1 unit(");
  EXPECT_EQ(message_of([] { check_units({unit(5, 0, 0.1), unit(5, 2, 0.2)}); }).substr(0, 30),
            "unit 0 has no regressors; supp");
  // Unit 1's missing columns are reported before unit 2's wrong count.
  EXPECT_EQ(message_of([] { check_units({unit(5, 2, 0.1), unit(5, 0, 0.2), unit(5, 3, 0.3)}); }).substr(0, 24),
            "unit 1 has no regressors");
  PanelUnit bad = unit(6, 2, 0.4);
  bad.x[1].conservativeResize(5);
  EXPECT_EQ(message_of([&] { check_units({unit(5, 2, 0.1), unit(5, 3, 0.3), bad}); }),
            "unit 1 has 3 regressor(s) but the first unit had 2; every unit must share the same slope dimension k "
            "for the mean-group average to be defined");
  EXPECT_EQ(message_of([&] { check_units({unit(5, 2, 0.1), bad}); }),
            "unit 1: regressor column 1 has 5 observations but the response has 6; each unit's columns must be "
            "index-aligned with its own y");
  EXPECT_EQ(check_units({unit(5, 2, 0.1), unit(9, 2, 0.2)}), 2u);
}

TEST(Pmg, RecoversExactLongRun) {
  // y_t = theta x_t + u_t with stationary u: the pooled long run is theta.
  std::vector<PanelUnit> units;
  for (int i = 0; i < 4; ++i) {
    PanelUnit u;
    const Index t = 60 + 5 * i;
    Vector x(t), y(t);
    double xs = 0.0, ut = 0.0;
    for (Index s = 0; s < t; ++s) {
      xs += std::sin(0.3 * static_cast<double>(s * (i + 1)) + i);
      ut = 0.5 * ut + 0.1 * std::cos(1.3 * static_cast<double>(s * s) + i);
      x[s] = xs;
      y[s] = 0.8 * xs + ut;
    }
    u.y = y;
    u.x = {x};
    units.push_back(u);
  }
  const PooledMeanGroup r = pmg(units);
  EXPECT_NEAR(r.theta[0], 0.8, 0.02);
  EXPECT_GE(r.iterations, 1u);
  EXPECT_LT(r.phi_bar, 0.0);
  // The fixed point: one more back-fitting step leaves theta in place.
  std::vector<PreparedUnit> prepared;
  for (std::size_t i = 0; i < units.size(); ++i) prepared.push_back(prepare_unit(units[i], i, 1));
  const auto [phi, sigma2] = phi_sigma_given_theta(prepared, r.theta);
  const auto [a, b] = pooled_system(prepared, phi, sigma2, 1);
  EXPECT_NEAR(b[0] / a(0, 0), r.theta[0], 1e-11);
}

}  // namespace
}  // namespace velkor::panelts
