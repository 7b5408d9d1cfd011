// Library paths no Python function reaches: the orientation test on given
// matrices, Haar rotations of order 0 and 1, structural_ma's checks, the
// summaries' edge rules, the band table's range errors, median_target's
// checks, the zero set's order and the rotation's own checks, and the
// zero sampler's weighted quantile.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "velkor_ident/error.hpp"
#include "velkor_ident/fry_pagan.hpp"
#include "velkor_ident/haar.hpp"
#include "velkor_ident/sampler.hpp"
#include "velkor_ident/sign.hpp"
#include "velkor_ident/structural_fevd.hpp"
#include "velkor_ident/summary.hpp"
#include "velkor_ident/zero.hpp"
#include "velkor_ident/zero_sampler.hpp"
#include "velkor_rng/stream.hpp"
#include "support.hpp"

namespace velkor::ident {
namespace {

// Restrictions read {variable, shock, horizon_lo, horizon_hi, negative}. A negative response at
// impact forces orientation -1 on shock 0, and unrestricted shocks keep +1.
TEST(Sign, OrientationsOfGivenMatrices) {
  auto set = SignRestrictionSet::build({{0, 0, 0, 0, false}}, 3, 0);
  Matrix t = Matrix::Identity(3, 3);
  t(0, 0) = -0.3;
  std::vector<Matrix> theta{t};
  auto o = accept_orientations(set, theta);
  ASSERT_TRUE(o.has_value());
  EXPECT_EQ(*o, (std::vector<double>{-1.0, 1.0, 1.0}));
  // A zero response is positive under neither sign, so no orientation exists.
  theta[0](0, 0) = 0.0;
  EXPECT_FALSE(accept_orientations(set, theta).has_value());

  auto two = SignRestrictionSet::build({{0, 0, 0, 0, false}, {1, 0, 0, 0, true}}, 2, 0);
  Matrix c(2, 2);
  // Flipping shock 0 turns column 0 into (1, -2), which meets "variable 0 positive, variable 1
  // negative".
  c << -1, 0, 2, 1;
  std::vector<Matrix> th2{c};
  EXPECT_EQ(*accept_orientations(two, th2), (std::vector<double>{-1.0, 1.0}));
  // Column (1, 1) would need +1 for variable 0 and -1 for variable 1, so the result is nullopt.
  c << 1, 0, 1, 1;
  th2[0] = c;
  EXPECT_FALSE(accept_orientations(two, th2).has_value());

  // Restricted shocks are the distinct shock fields {2, 0, 2}, returned sorted as {0, 2}.
  auto ranged = SignRestrictionSet::build({{0, 2, 0, 1, false}, {1, 0, 1, 1, true}, {0, 2, 1, 1, false}}, 3, 4);
  EXPECT_EQ(ranged.restricted_shocks(), (std::vector<std::uint64_t>{0, 2}));
  EXPECT_EQ(message_of([] { SignRestrictionSet::build({}, 0, 0); }), "invalid argument: n_vars must be at least 1");
  EXPECT_EQ(message_of([] { SignRestrictionSet::build({{0, 0, 2, 1, false}}, 2, 3); }),
            "invalid argument: sign restriction has horizon_lo greater than horizon_hi");
  // Horizon 3 allows indices 0..3, so the bound is horizon + 1 = 4.
  EXPECT_EQ(message_of([] { SignRestrictionSet::build({{0, 0, 0, 4, false}}, 2, 3); }),
            "restriction out of range: restriction horizon index 4 is not below the bound 4");
}

TEST(Haar, OrderZeroOneAndOrthogonality) {
  auto s = rng::Stream::from_seed(5);
  EXPECT_EQ(message_of([&] { haar_rotation(0, s); }),
            "invalid argument: Haar rotation order m must be at least 1");
  for (int rep = 0; rep < 8; ++rep) {
    auto a = rng::Stream::from_seed(static_cast<std::uint64_t>(rep));
    // b copies a before the rotation, so positive_normal on b sees the same first draw as
    // haar_rotation(1, a). The 1 x 1 rotation must be that draw's sign.
    auto b = a;
    const double z = positive_normal(b, "x");
    const Matrix q = haar_rotation(1, a);
    EXPECT_EQ(q(0, 0), z > 0 ? 1.0 : -1.0);
  }
  auto s7 = rng::Stream::from_seed(9);
  const Matrix q = haar_rotation(7, s7);
  EXPECT_LT((q.transpose() * q - Matrix::Identity(7, 7)).cwiseAbs().maxCoeff(), 1e-13);
}

TEST(StructuralMa, ChecksAndImpactOnly) {
  Matrix b = Matrix::Zero(3, 2);
  Matrix imp(2, 2);
  imp << 1, 0, 0.5, 2;
  auto th = structural_ma(b, imp, 1, 3);
  ASSERT_EQ(th.size(), 4u);
  EXPECT_EQ(th[0], imp);
  EXPECT_EQ(th[3], Matrix::Zero(2, 2));
  EXPECT_EQ(message_of([&] { structural_ma(b, Matrix::Zero(2, 3), 1, 0); }),
            "dimension mismatch: structural impact matrix must be square (expected 2, got 3)");
  Matrix bn = b;
  bn(0, 0) = NAN;
  Matrix in = imp;
  in(0, 0) = NAN;
  // Both b and the impact matrix hold a NaN, but only b is named in the error.
  EXPECT_EQ(message_of([&] { structural_ma(bn, in, 1, 0); }), "non-finite value (NaN or infinity) in b");
  // p = 2 with n = 2 needs 1 + 2 * 2 = 5 rows.
  EXPECT_EQ(message_of([&] { structural_ma(b, imp, 2, 0); }),
            "dimension mismatch: b must have 1 + n*p rows (intercept plus lag blocks) (expected 5, got 3)");
  EXPECT_EQ(message_of([&] { structural_fevd_from_theta({}); }),
            "invalid argument: structural_fevd needs at least one horizon (theta is empty)");
}

// Each value becomes one draw holding a single 1 x 1 matrix, so n = 1 and horizon = 0.
std::vector<std::vector<Matrix>> scalar_draws(const std::vector<double>& v) {
  std::vector<std::vector<Matrix>> d;
  for (double x : v) d.push_back({Matrix::Constant(1, 1, x)});
  return d;
}

TEST(Summary, QuantileRulesAndRanges) {
  const std::vector<double> probs{0.05, 0.5, 0.95};
  // Sorted {1,2,3,4}. At 0.05: pos = 0.15, k = 0, giving 1 + 0.15 * 1 = 1.15. At 0.5: pos = 1.5,
  // giving 2.5. At 0.95: pos = 2.85, giving 3 + 0.85 = 3.85.
  auto s = summarize(scalar_draws({4, 2, 3, 1}), 1, 0, probs);
  EXPECT_NEAR(s.points[0].quantiles[0], 1.15, 1e-12);
  EXPECT_NEAR(s.points[0].quantiles[1], 2.5, 1e-12);
  EXPECT_NEAR(s.points[0].quantiles[2], 3.85, 1e-12);
  auto big = summarize(scalar_draws({9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}), 1, 0,
                       probs);
  // The values 0..19 arrive unsorted. At 0.05, pos = 0.05 * 19 = 0.95, which lands between 0 and 1
  // at 0.95.
  EXPECT_NEAR(big.points[0].quantiles[0], 0.95, 1e-12);
  EXPECT_EQ(big.points[0].set_min, 0.0);
  EXPECT_EQ(big.points[0].set_max, 19.0);
  // n = 2 and horizon 1 give 2 * 2 * 2 = 8 points, and each quantile is NaN.
  auto none = summarize({}, 2, 1, probs);
  EXPECT_EQ(none.points.size(), 8u);
  EXPECT_TRUE(std::isnan(none.points[7].quantiles[2]));
  // Only the last draw has positive weight. The expected 2.25 and 2.5 still fall between the
  // values 2 and 3.
  auto w = summarize_weighted(scalar_draws({1, 2, 3}), {0, 0, 1}, 1, 0, {0.25, 0.5});
  EXPECT_NEAR(w.points[0].quantiles[0], 2.25, 1e-12);
  EXPECT_NEAR(w.points[0].quantiles[1], 2.5, 1e-12);
  // Empty weights count as 1.0 for every draw, so the result matches the equal-weight type-7
  // summary.
  auto eq = summarize_weighted(scalar_draws({4, 2, 3, 1}), {}, 1, 0, probs);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(eq.points[0].quantiles[k], s.points[0].quantiles[k], 1e-12);
  // All-zero weights leave no positive mass, so the type-7 fallback gives the median 2.5.
  auto zero = summarize_weighted(scalar_draws({4, 2, 3, 1}), {0, 0, 0, 0}, 1, 0, probs);
  EXPECT_NEAR(zero.points[0].quantiles[1], 2.5, 1e-12);
  // point(horizon, response, shock). s has a single horizon and a single variable, so index 1 is
  // out of range for each.
  EXPECT_EQ(message_of([&] { s.point(1, 0, 0); }),
            "restriction out of range: horizon index 1 is not below the bound 1");
  EXPECT_EQ(message_of([&] { s.point(0, 1, 0); }),
            "restriction out of range: response variable index 1 is not below the bound 1");
}

TEST(Summary, SelectionMatchesSortedQuantiles) {
  std::mt19937_64 gen(3);
  // Includes the ends 0 and 1 and a repeated 0.5, so every probability is checked against a
  // separate quantile_type7 call.
  const std::vector<double> probs{0.0, 0.05, 0.16, 0.5, 0.84, 0.95, 1.0, 0.5};
  // Both odd and even draw counts are checked, including one that is large.
  for (std::size_t m : {17u, 18u, 100u, 501u}) {
    std::vector<std::vector<Matrix>> draws;
    std::vector<double> sorted;
    for (std::size_t d = 0; d < m; ++d) {
      // Ties on purpose: values on a coarse grid.
      const double v = static_cast<double>(gen() % 40) - 20.0;
      draws.push_back({Matrix::Constant(1, 1, v), Matrix::Constant(1, 1, -v)});
      sorted.push_back(v);
    }
    std::sort(sorted.begin(), sorted.end());
    const auto s = summarize(draws, 1, 1, probs);
    for (std::size_t k = 0; k < probs.size(); ++k)
      EXPECT_DOUBLE_EQ(s.points[0].quantiles[k], quantile_type7(sorted, probs[k])) << m << " " << probs[k];
    EXPECT_EQ(s.points[0].set_min, sorted.front());
    // points[1] is horizon 1, which holds -v, so its maximum is minus the smallest v.
    EXPECT_EQ(s.points[1].set_max, -sorted.front());
  }
}

TEST(MedianTarget, ChecksTiesAndConstantCells) {
  EXPECT_EQ(message_of([] { median_target({}, {{0, 0, 0}}); }),
            "invalid argument: median_target requires at least one accepted draw");
  // Type-7 median of {1,1,3,3} is 2. Every draw is 1 away from it, so the tie resolves to the
  // first index and the statistic is 1.
  auto d = scalar_draws({1, 3, 3, 1});
  EXPECT_EQ(message_of([&] { median_target(d, {}); }),
            "invalid argument: median_target requires at least one target cell");
  EXPECT_EQ(message_of([&] { median_target(d, {{0, 0, 1}}); }),
            "restriction out of range: horizon index 1 is not below the bound 1");
  auto r = median_target(d, {{0, 0, 0}});
  EXPECT_EQ(r.median_irf[0](0, 0), 2.0);
  EXPECT_EQ(r.mt_index, 0u);  // all four tie at distance 1
  EXPECT_DOUBLE_EQ(r.mt_statistic, 1.0);
  // Both draws equal the median, so the statistic is 0.
  auto c = median_target(scalar_draws({5, 5}), {{0, 0, 0}});
  EXPECT_EQ(c.mt_index, 0u);
  EXPECT_EQ(c.mt_statistic, 0.0);
  // A draw whose width differs from the first draw's is rejected.
  std::vector<std::vector<Matrix>> bad{{Matrix::Zero(2, 2)}, {Matrix::Zero(2, 3)}};
  EXPECT_EQ(message_of([&] { median_target(bad, {{0, 0, 0}}); }),
            "dimension mismatch: all IRF matrices must have n columns (expected 2, got 3)");
}

TEST(Zero, OrderFeasibilityAndRotationChecks) {
  EXPECT_EQ(message_of([] { ZeroRestrictionSet::build({}, 0, 0); }), "invalid argument: n_vars must be at least 1");
  // Triples read {variable, shock, horizon}. Shocks 0 and 1 carry one zero each and shock 2 none,
  // and the expected order {0, 1, 2} keeps the tied shocks in index order.
  auto ties = ZeroRestrictionSet::build({{0, 1, 0}, {1, 0, 0}}, 3, 0);
  EXPECT_EQ(ties.order(), (std::vector<std::uint64_t>{0, 1, 2}));
  // The duplicate {0,2,0} is dropped, leaving 3 restrictions. Shock 2 carries two zeros and shock
  // 1 one, and the expected order is {2, 1, 0}.
  auto tri = ZeroRestrictionSet::build({{0, 1, 0}, {0, 2, 0}, {1, 2, 0}, {0, 2, 0}}, 3, 1);
  EXPECT_EQ(tri.order(), (std::vector<std::uint64_t>{2, 1, 0}));
  EXPECT_EQ(tri.restrictions().size(), 3u);
  // Shock 0 has zeros on both variables of a 2-variable system, which leaves it no admissible
  // direction.
  EXPECT_EQ(message_of([] { ZeroRestrictionSet::build({{0, 0, 0}, {1, 0, 0}}, 2, 0); }),
            "invalid argument: zero pattern is infeasible / over-restricted (a shock's null space is empty)");

  auto s = rng::Stream::from_seed(1);
  EXPECT_EQ(message_of([&] { zero_constrained_rotation({}, tri, s); }),
            "dimension mismatch: base IRF set must be non-empty (expected 1, got 0)");
  std::vector<Matrix> base{Matrix::Identity(3, 3)};
  // tri was built with horizon 1, so it needs base IRFs for horizons 0 and 1.
  EXPECT_EQ(message_of([&] { zero_constrained_rotation(base, tri, s); }),
            "dimension mismatch: base IRF set is shorter than the restriction horizon + 1 (expected 2, got 1)");
  base.push_back(Matrix::Identity(3, 2));
  EXPECT_EQ(message_of([&] { zero_constrained_rotation(base, tri, s); }),
            "dimension mismatch: each base IRF matrix must be n x n (expected 3, got 2)");
  // A lower-triangular base with the strict upper triangle zero: Q diagonal.
  Matrix l(3, 3);
  l << 2, 0, 0, 0.5, 1, 0, -0.3, 0.2, 3;
  base = {l, l};
  // l already has zeros at (0,1), (0,2) and (1,2), the cells tri restricts. The expected rotation
  // therefore has absolute values equal to the identity, and its weight is 1.
  const ZeroRotation r = zero_constrained_rotation(base, tri, s);
  EXPECT_EQ(r.weight, 1.0);
  EXPECT_LT((r.q.cwiseAbs() - Matrix::Identity(3, 3)).cwiseAbs().maxCoeff(), 1e-12);
}

TEST(ZeroSampler, WeightedQuantile) {
  const std::vector<double> v{1, 2, 3};
  EXPECT_NEAR(weighted_quantile(v, std::vector<double>{0.2, 0.3, 0.5}, 0.5), 22.0 / 9.0, 1e-14);
  // All-zero weights give 2.0, the type-7 median of {1,2,3}.
  EXPECT_EQ(weighted_quantile(v, std::vector<double>{0, 0, 0}, 0.5), 2.0);
  // Equal weights must match type-7: pos = 0.25 * 2 = 0.5, between 1 and 2, which gives 1.5.
  EXPECT_NEAR(weighted_quantile(v, std::vector<double>{1, 1, 1}, 0.25), 1.5, 1e-14);
  // No values at all yields NaN rather than an error.
  EXPECT_TRUE(std::isnan(weighted_quantile({}, {}, 0.5)));
  EXPECT_EQ(message_of([] { ZeroSignSampler::build(0, 0, 0, true); }),
            "invalid argument: n_posterior_draws must be at least 1");
}

}  // namespace
}  // namespace velkor::ident
