// The narrative set, the orientation and narrative tests, the importance
// weight on given matrices, and the sampler's checks and summaries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "velkor_bayes/niw.hpp"
#include "velkor_ident/error.hpp"
#include "velkor_ident/histdecomp.hpp"
#include "velkor_ident/narrative.hpp"
#include "velkor_ident/shocks.hpp"
#include "velkor_ident/sign.hpp"
#include "velkor_rng/stream.hpp"
#include "support.hpp"

namespace velkor::ident {
namespace {

using NR = NarrativeRestriction;

// Data plus posterior point values (coefficient mean and posterior-mean covariance) shared by the
// sampler tests.
struct Fit {
  Matrix data, b, sigma;
};

// Draws t x k data from seed 11 and fits the Minnesota posterior with lag p and the fixed
// hyperparameters shown.
Fit fit(Index t, Index k, std::uint64_t p) {
  Fit f;
  f.data = sample(t, k, 11);
  const auto post = bayes::fit_minnesota(f.data, p, 100.0, 0.2, 1.0, 0.0);
  f.b = post.b_bar;
  f.sigma = post.sigma_posterior_mean();
  return f;
}

TEST(NarrativeSet, ChecksAndSignShocks) {
  EXPECT_EQ(message_of([] { NarrativeRestrictionSet::build({}, 0, 0); }),
            "invalid argument: n_vars must be at least 1");
  // shock_sign(shock, period, negative). A t_eff of 0 is reported ahead of the out-of-range shock
  // 9.
  EXPECT_EQ(message_of([] { NarrativeRestrictionSet::build({NR::shock_sign(9, 0, false)}, 2, 0); }),
            "invalid argument: t_eff must be at least 1");
  EXPECT_EQ(message_of([] { NarrativeRestrictionSet::build({NR::shock_sign(0, 10, false)}, 2, 10); }),
            "restriction out of range: narrative period index 10 is not below the bound 10");
  // Period 9 is the last valid index when t_eff is 10.
  EXPECT_EQ(message_of([] { NarrativeRestrictionSet::build({NR::shock_sign(0, 9, false)}, 2, 10); }), "no error");
  // contribution_sign(variable, shock, start, end, negative); here start 12 is greater than end
  // 11.
  EXPECT_EQ(message_of([] { NarrativeRestrictionSet::build({NR::contribution_sign(0, 0, 12, 11, false)}, 2, 10); }),
            "invalid argument: narrative episode has start greater than end");
  EXPECT_EQ(message_of([] { NarrativeRestrictionSet::build({NR::contribution_sign(0, 0, 4, 10, false)}, 2, 10); }),
            "restriction out of range: narrative episode end index 10 is not below the bound 10");
  // contribution(flag, strong, variable, shock, start, end); variable 2 is out of range for n = 2.
  EXPECT_EQ(message_of([] { NarrativeRestrictionSet::build({NR::contribution(false, false, 2, 0, 1, 1)}, 2, 10); }),
            "restriction out of range: response variable index 2 is not below the bound 2");
  const auto set = NarrativeRestrictionSet::build(
      {NR::shock_sign(2, 1, false), NR::contribution(false, true, 0, 1, 3, 7), NR::contribution_sign(1, 0, 4, 4, true),
       NR::shock_sign(2, 3, true)},
      3, 10);
  // Sign shocks come from the shock_sign and contribution_sign entries, namely 2, 0 and 2. They
  // are expected deduplicated and sorted, and shock 1 of the plain contribution is absent. max_end
  // is 7 from the episode 3..7.
  EXPECT_EQ(set.sign_shocks(), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(set.max_end(), 7u);
}

// One response matrix and one period: R_0 = r0, eps row 0.
TEST(NarrativeTests, OrientationZeroMostAndContributionMend) {
  // One period (t_eff = 1) and a positive sign on shock 0.
  const auto shock_pos = NarrativeRestrictionSet::build({NR::shock_sign(0, 0, false)}, 2, 1);
  std::vector<Matrix> r{Matrix::Identity(2, 2)};
  Matrix eps(1, 2);
  eps << -0.5, 1.0;
  // eps(0,0) = -0.5 must flip to 0.5, so shock 0 gets orientation -1 and shock 1 keeps +1.
  EXPECT_EQ(*combined_orientation(nullptr, shock_pos, r, eps, 2), (std::vector<double>{-1.0, 1.0}));
  eps(0, 0) = 0.0;
  // A zero shock is positive under neither orientation.
  EXPECT_FALSE(combined_orientation(nullptr, shock_pos, r, eps, 2).has_value());

  // Positive response restriction plus a negative shock: one orientation
  // must satisfy both.
  const auto sign = SignRestrictionSet::build({{0, 0, 0, 0, false}}, 2, 0);
  const auto shock_neg = NarrativeRestrictionSet::build({NR::shock_sign(0, 0, true)}, 2, 1);
  eps << 0.5, 1.0;
  r[0](0, 0) = -1.0;  // flip needed: then eps becomes -0.5 < 0
  EXPECT_EQ(*combined_orientation(&sign, shock_neg, r, eps, 2), (std::vector<double>{-1.0, 1.0}));
  r[0](0, 0) = 1.0;  // no flip for the response, but the shock is positive
  EXPECT_FALSE(combined_orientation(&sign, shock_neg, r, eps, 2).has_value());

  // A "+" contribution sign keeps its meaning under orientation -1.
  const auto contrib = NarrativeRestrictionSet::build({NR::contribution_sign(1, 0, 0, 0, false)}, 2, 1);
  r[0] << -1.0, 0.0, 2.0, 1.0;  // the sign restriction needs -1
  eps << 0.5, 0.3;               // contribution 2 * 0.5 = 1 > 0
  ASSERT_EQ(*combined_orientation(&sign, contrib, r, eps, 2), (std::vector<double>{-1.0, 1.0}));
  EXPECT_TRUE(narrative_ok(&sign, contrib, r, eps, 2));
  eps(0, 0) = -0.5;  // contribution -1 < 0: rejected
  EXPECT_FALSE(narrative_ok(&sign, contrib, r, eps, 2));
  // Both the response r(1,0) and the shock flip together under orientation, so their product and
  // the verdict do not change.
  r[0](0, 0) = 1.0;  // orientation +1 for the response: same verdicts
  EXPECT_FALSE(narrative_ok(&sign, contrib, r, eps, 2));
  eps(0, 0) = 0.5;
  EXPECT_TRUE(narrative_ok(&sign, contrib, r, eps, 2));

  // n = 2: "most" with and without strong agree.
  const auto most = NarrativeRestrictionSet::build({NR::contribution(false, false, 0, 0, 0, 0)}, 2, 1);
  // The same "most" contribution with the strong flag set. The 50 random draws below expect
  // identical verdicts at n = 2.
  const auto strong = NarrativeRestrictionSet::build({NR::contribution(false, true, 0, 0, 0, 0)}, 2, 1);
  auto s = rng::Stream::from_seed(4);
  for (int rep = 0; rep < 50; ++rep) {
    r[0] << s.next_f64() - 0.5, s.next_f64() - 0.5, s.next_f64() - 0.5, s.next_f64() - 0.5;
    eps << s.next_f64() - 0.5, s.next_f64() - 0.5;
    EXPECT_EQ(narrative_ok(nullptr, most, r, eps, 2), narrative_ok(nullptr, strong, r, eps, 2));
  }
}

TEST(NarrativeTests, WeightsWithOneDraw) {
  // A shock sign alone always holds under one orientation; the "most" rule
  // holds for about half of the rotations.
  const auto set = NarrativeRestrictionSet::build({NR::contribution(false, false, 0, 0, 2, 2)}, 2, 3);
  std::vector<Matrix> theta{Matrix::Identity(2, 2), Matrix::Identity(2, 2) * 0.5, Matrix::Identity(2, 2) * 0.2};
  const Matrix e = sample(3, 2, 8);
  bool saw[3] = {false, false, false};
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    auto s = rng::Stream::from_seed(seed);
    // The weight is checked to be 1 or 2 on every seed and always equal to 1 / pt. saw is indexed
    // by the weight itself, so slot 0 stays unused.
    const auto [w, pt] = estimate_weight(nullptr, set, theta, e, 2, 1, 5, s);
    ASSERT_TRUE(w == 1.0 || w == 2.0);
    EXPECT_EQ(w, 1.0 / pt);
    saw[static_cast<int>(w)] = true;
  }
  // Both weights must appear over the 40 seeds.
  EXPECT_TRUE(saw[1] && saw[2]);
  // No sign-satisfying rotation on the first weight draw: p~ = 1.
  const auto impossible = SignRestrictionSet::build({{0, 0, 0, 0, false}}, 2, 0);
  // All-zero responses fail the positive sign restriction under any rotation.
  std::vector<Matrix> zero(3, Matrix::Zero(2, 2));
  auto s = rng::Stream::from_seed(1);
  const auto [w, pt] = estimate_weight(&impossible, set, zero, e, 2, 10, 3, s);
  EXPECT_EQ(w, 1.0);
  EXPECT_EQ(pt, 1.0);
}

TEST(NarrativeSampler, CountsAndHdPoint) {
  // Build arguments are (first, n_posterior_draws, max_tries_per_draw, n_weight_draws), checked in
  // that order.
  EXPECT_EQ(message_of([] { NarrativeSampler::build(4, 0, 0, 0); }),
            "invalid argument: n_posterior_draws must be at least 1");
  EXPECT_EQ(message_of([] { NarrativeSampler::build(4, 1, 0, 0); }),
            "invalid argument: max_tries_per_draw must be at least 1");
  EXPECT_EQ(message_of([] { NarrativeSampler::build(4, 1, 1, 0); }),
            "invalid argument: n_weight_draws must be at least 1");
  const Fit f = fit(30, 2, 2);
  const auto post = bayes::fit_minnesota(f.data, 2, 100.0, 0.2, 1.0, 0.0);
  const auto sampler = NarrativeSampler::build(4, 20, 50, 5);
  EXPECT_EQ(message_of([&] { sampler.run(post, f.data, nullptr, nullptr, 0); }),
            "invalid argument: at least one of sign restrictions / narrative restrictions is required");
  // 30 rows and 2 lags give T - lags = 28, so a set built for 27 periods is rejected.
  const auto bad_len = NarrativeRestrictionSet::build({NR::shock_sign(0, 0, false)}, 2, 27);
  EXPECT_EQ(message_of([&] { sampler.run(post, f.data, nullptr, &bad_len, 0); }),
            "dimension mismatch: narrative-restriction set effective length must equal T - lags (expected 28, got "
            "27)");
  const auto set = NarrativeRestrictionSet::build({NR::shock_sign(0, 3, false)}, 2, 28);
  const NarrativeSampleResult res = sampler.run(post, f.data, nullptr, &set, 7);
  // A shock sign alone is met by choosing the orientation, so each of the 20 posterior draws takes
  // one rotation.
  EXPECT_EQ(res.rotations_tried, 20u);
  // With no sign restrictions, the narrative acceptance rate equals the overall acceptance rate.
  EXPECT_EQ(res.narrative_acceptance_rate, res.acceptance_rate);
  ASSERT_GT(res.accepted, 0u);
  const HdSetSummary hd = res.hd_summary();
  // point(response, shock, period), with periods running 0..27.
  EXPECT_NO_THROW(hd.point(1, 1, 27));
  EXPECT_EQ(message_of([&] { hd.point(1, 1, 28); }),
            "restriction out of range: horizon index 28 is not below the bound 28");
  EXPECT_EQ(message_of([&] { hd.point(2, 0, 0); }),
            "restriction out of range: response variable index 2 is not below the bound 2");
}

}  // namespace
}  // namespace velkor::ident
