// Library paths the Python function does not reach or cannot reach cleanly:
// the parameter checks, the state cap, the solver and the read-outs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "velkor_regime/linsolve.hpp"
#include "velkor_regime/model.hpp"

namespace velkor::regime {
namespace {

using Rows = std::vector<std::vector<double>>;

std::string message_of(auto&& f) {
  try {
    f();
  } catch (const RegimeError& e) {
    return e.what();
  }
  return "no error";
}

Vector series(Index n) {
  Vector y(n);
  for (Index t = 0; t < n; ++t) y[t] = std::sin(0.7 * static_cast<double>(t)) + (t % 7 < 3 ? 2.0 : 0.0);
  return y;
}

TEST(MsarModel, StateCap) {
  const Vector y = series(20);
  EXPECT_EQ(MarkovSwitchingAr::create(y, {2, 1, false, true}).states(), 4u);
  EXPECT_EQ(MarkovSwitchingAr::create(y, {4, 5, false, true}).states(), 4096u);
  const std::string cap =
      "invalid model specification: expanded state space k^(order+1) exceeds the internal cap of 4096";
  EXPECT_EQ(message_of([&] { MarkovSwitchingAr::create(y, {2, 12, false, true}); }), cap);
  EXPECT_EQ(message_of([&] { MarkovSwitchingAr::create(y, {2, ~std::uint64_t{0}, false, true}); }), cap);
  EXPECT_EQ(message_of([&] { MarkovSwitchingAr::create(y, {std::uint64_t{1} << 33, 0, false, true}); }), cap);
  EXPECT_EQ(message_of([&] { MarkovSwitchingAr::create(y, {1, 0, false, true}); }),
            "invalid model specification: a Markov-switching model needs at least two regimes");
}

TEST(MsarParams, ChecksInOrder) {
  const Rows p2{{0.9, 0.2}, {0.1, 0.8}};
  const double nan = std::nan("");
  struct Case {
    Rows trans;
    std::vector<double> means;
    Rows ar;
    std::vector<double> var;
    const char* text;
  } cases[] = {
      {p2, {0.0}, {{0.1}}, {1.0}, "invalid model specification: a Markov-switching model needs at least two regimes"},
      {{}, {0.0, nan}, {{0.1}}, {1.0}, "invalid parameter means = NaN: requires every regime mean must be finite"},
      {{{1.0, 0.0}}, {0.0, 1.0}, {{0.1}}, {1.0}, "dimension mismatch: transition matrix rows (expected 2, got 1)"},
      {{{1.0, 0.0}, {0.0}}, {0.0, 1.0}, {{0.1}}, {1.0},
       "dimension mismatch: transition matrix row length (expected 2, got 1)"},
      {{{1.00000002, 0.0}, {0.0, 1.0}}, {0.0, 1.0}, {{0.1}}, {1.0},
       "invalid parameter transition = 1.00000002: requires each transition probability must lie in [0, 1]"},
      {{{0.9, 0.5}, {0.1, 0.6}}, {0.0, 1.0}, {{0.1}}, {1.0},
       "transition matrix column 1 sums to 1.1, not 1 (columns must be probability distributions)"},
      {p2, {0.0, 1.0}, {}, {1.0},
       "invalid model specification: ar must have one block (shared) or k blocks (switching)"},
      {p2, {0.0, 1.0}, {{0.1}, {0.1}, {0.1}}, {1.0},
       "dimension mismatch: ar outer length (must be 1 or k) (expected 2, got 3)"},
      {p2, {0.0, 1.0}, {{0.1}, {0.1, 0.2}}, {1.0}, "dimension mismatch: ar block length (expected 1, got 2)"},
      {p2, {0.0, 1.0}, {{std::numeric_limits<double>::infinity()}}, {1.0},
       "invalid parameter ar = inf: requires every AR coefficient must be finite"},
      {p2, {0.0, 1.0}, {{0.1}}, {1.0, 1.0, 1.0},
       "dimension mismatch: variances length (must be 1 or k) (expected 2, got 3)"},
      {p2, {0.0, 1.0}, {{0.1}}, {1.0, -0.0},
       "invalid parameter variances = -0: requires every innovation variance must be strictly positive"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of([&] { MsarParams::create(c.trans, c.means, c.ar, c.var); }), c.text);
  }
  // 1.000000005 passes the range check; its column must still sum to 1.
  const MsarParams ok = MsarParams::create({{1.000000005, 0.2}, {-0.0, 0.8}}, {0.0, 1.0}, {{0.1}}, {1.0});
  EXPECT_TRUE(ok.switching_ar == false && ok.switching_variance == false && ok.order == 1);
}

TEST(MsarParams, DurationsAndAbsorbingRegime) {
  const MsarParams p = MsarParams::create({{1.0, 0.25}, {0.0, 0.75}}, {0.0, 1.0}, {{0.1}}, {1.0, 2.0});
  const std::vector<double> d = p.expected_durations();
  EXPECT_EQ(d[0], std::numeric_limits<double>::infinity());
  EXPECT_EQ(d[1], 4.0);
  EXPECT_EQ(p.transition_matrix(), (Rows{{1.0, 0.25}, {0.0, 0.75}}));
}

TEST(MsarModel, IdentityTransitionHasNoStationaryDistribution) {
  const Vector y = series(30);
  const MarkovSwitchingAr m = MarkovSwitchingAr::create(y, {2, 1, false, true});
  const MsarParams p = MsarParams::create({{1.0, 0.0}, {0.0, 1.0}}, {0.0, 1.0}, {{0.1}}, {1.0, 1.0});
  EXPECT_EQ(message_of([&] { m.run_filter(p); }), "singular linear system: stationary distribution");
  const MsarParams shared = MsarParams::create({{0.9, 0.1}, {0.1, 0.9}}, {0.0, 1.0}, {{0.1}}, {1.0});
  EXPECT_EQ(message_of([&] { m.run_filter(shared); }),
            "invalid parameter params = NaN: requires parameter shapes must match the model specification");
}

TEST(MsarModel, OneRowFilterAndSmoother) {
  const Vector y = series(3);
  const MarkovSwitchingAr m = MarkovSwitchingAr::create(y, {2, 2, false, true});
  const MsarParams p = MsarParams::create({{0.9, 0.3}, {0.1, 0.7}}, {0.0, 2.0}, {{0.2, -0.1}}, {1.0, 0.5});
  const FilterState f = m.run_filter(p);
  ASSERT_EQ(f.rows, 1u);
  EXPECT_EQ(m.run_smoother(p, f), f.filtered_joint);
  const std::vector<double> marg = m.marginalize(f.filtered_joint.data());
  EXPECT_NEAR(marg[0] + marg[1], 1.0, 1e-15);
  EXPECT_EQ(marg[0], f.filtered_probs[0]);
  EXPECT_EQ(message_of([&] { MarkovSwitchingAr::create(series(2), {2, 2, false, true}); }),
            "insufficient data: 2 observations, at least 3 required");
}

TEST(MsarFit, ClassifiedTiesGoToTheLowerRegime) {
  const MsarParams p = MsarParams::create({{0.9, 0.1}, {0.1, 0.9}}, {0.0, 1.0}, {{0.1}}, {1.0});
  const double nan = std::nan("");
  const FitResult r{p, {{0.5, 0.5}, {0.2, 0.8}, {0.3, 0.3, 0.4}, {nan, nan}, {}, {nan, 0.1}}, 0.0, 0, false};
  EXPECT_EQ(r.classified(), (std::vector<std::size_t>{0, 1, 2, 0, 0, 1}));
}

TEST(Linsolve, PivotingAndSingular) {
  // first row of largest magnitude is the pivot; a zero pivot column is singular
  const std::vector<double> x = linsolve::solve({0.0, 1.0, 2.0, 1.0}, {1.0, 4.0}, 2, "test");
  EXPECT_DOUBLE_EQ(x[0], 1.5);
  EXPECT_DOUBLE_EQ(x[1], 1.0);
  EXPECT_TRUE(linsolve::solve({}, {}, 0, "empty").empty());
  EXPECT_EQ(message_of([] { linsolve::solve({1.0, 2.0, 2.0, 4.0}, {1.0, 2.0}, 2, "M-step means"); }),
            "singular linear system: M-step means");
  EXPECT_EQ(message_of([] { linsolve::solve({1e-301}, {1.0}, 1, "tiny"); }), "singular linear system: tiny");
}

}  // namespace
}  // namespace velkor::regime
