// The identified set of one response on given matrices, the fixed
// perturbation, the cell summaries and the argument checks of the bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "velkor_bayes/niw.hpp"
#include "velkor_ident/error.hpp"
#include "velkor_ident/robust_bounds.hpp"
#include "velkor_ident/sign.hpp"
#include "velkor_rng/stream.hpp"
#include "support.hpp"

namespace velkor::ident {
namespace {

Vector vec(std::initializer_list<double> v) {
  Vector out(static_cast<Index>(v.size()));
  Index k = 0;
  for (double x : v) out[k++] = x;
  return out;
}

// phi holds horizon 0 (identity) and horizon 1 (zero), and l is [[2, 0], [1, 1.5]]; restrictions
// read {variable, horizon, sign}, and the last two arguments pick the response variable and
// horizon.
TEST(RobustBounds, NoRowsZeroGradientAndOneVariable) {
  Matrix l(2, 2);
  l << 2.0, 0.0, 1.0, 1.5;
  std::vector<Matrix> phi{Matrix::Identity(2, 2), Matrix::Zero(2, 2)};
  // Restrictions on vanishing responses give no rows: bounds +-|g|.
  const auto b = identified_set_bounds(phi, l, {{0, 1, 1.0}}, 1, 0);
  ASSERT_TRUE(b.has_value());
  // The gradient is row 1 of phi[0] * l, which is (1, 1.5), of norm sqrt(3.25); the horizon-1
  // restriction meets phi[1] = 0 and adds no row.
  EXPECT_NEAR(b->first, -std::sqrt(1.0 + 2.25), 1e-14);
  EXPECT_NEAR(b->second, std::sqrt(1.0 + 2.25), 1e-14);
  // Zero gradient in a non-empty cone: (0, 0).
  const auto z = identified_set_bounds(phi, l, {{0, 0, 1.0}}, 1, 1);
  // The response at horizon 1 has a zero gradient, while the row (2, 0) from the restriction still
  // leaves a half circle.
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(*z, std::make_pair(0.0, 0.0));
  // A single "+" restriction: the restricted response ranges over [0, |g|].
  const auto own = identified_set_bounds(phi, l, {{0, 0, 1.0}}, 0, 0);
  // Response and restriction share the gradient (2, 0), so the "+" half circle gives responses
  // from 0 to 2.
  EXPECT_EQ(own->first, 0.0);
  EXPECT_NEAR(own->second, 2.0, 1e-14);

  Matrix l1(1, 1);
  l1 << 0.5;
  std::vector<Matrix> phi1{Matrix::Constant(1, 1, -3.0)};
  // With n = 1 the circle is q = +-1; the gradient is -3 * 0.5 = -1.5, the "+" sign needs -1.5 q
  // >= 0, so q = -1 and both bounds are 1.5.
  const auto one = identified_set_bounds(phi1, l1, {{0, 0, 1.0}}, 0, 0);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->first, 1.5);
  EXPECT_EQ(one->second, 1.5);
  // Both signs together would need -1.5 q = 0, which neither point allows, so no value is
  // returned.
  EXPECT_FALSE(identified_set_bounds(phi1, l1, {{0, 0, 1.0}, {0, 0, -1.0}}, 0, 0).has_value());
  // n >= 2: the contradictory pair leaves the circle where the response is 0.
  const auto pair = identified_set_bounds(phi, l, {{0, 0, 1.0}, {0, 0, -1.0}}, 0, 0);
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(*pair, std::make_pair(0.0, 0.0));
  // That circle is q = (0, +-1), where variable 1's gradient (1, 1.5) gives -1.5 and 1.5.
  const auto other = identified_set_bounds(phi, l, {{0, 0, 1.0}, {0, 0, -1.0}}, 1, 0);
  ASSERT_TRUE(other.has_value());
  EXPECT_LT(other->first, other->second);
}

TEST(RobustBounds, RegionAndPerturbation) {
  EXPECT_FALSE(region_nonempty({}, 0));
  EXPECT_TRUE(region_nonempty({}, 3));
  // Opposite rows leave nothing of {-1, +1} in one dimension, but the points (0, +-1) meet both
  // rows in two.
  EXPECT_FALSE(region_nonempty({vec({1.0}), vec({-1.0})}, 1));
  EXPECT_TRUE(region_nonempty({vec({1.0, 0.0}), vec({-1.0, 0.0})}, 2));
  // Perturbation for n = 1: one xorshift64 step from the fixed seed.
  std::uint64_t x = 0xD1B54A32D192ED03ULL ^ 0x9E3779B97F4A7C15ULL;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  // The top 53 bits times 2^-53 lie in [0, 1); subtracting 0.5 centres w0 on [-0.5, 0.5).
  const double w0 = static_cast<double>(x >> 11) * 0x1.0p-53 - 0.5;
  // With no rows the first candidate is w/|w| = sign(w0); a single row
  // (sign w0) is then met by the first candidate and (-sign w0) by the second.
  const auto c = candidate_directions(vec({w0}), {}, 1);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0][0], w0 > 0 ? 1.0 : -1.0);
  EXPECT_EQ(candidate_directions(vec({0.0, 0.0}), {vec({1.0, 0.0})}, 2).size(), 0u);
  const auto subsets = candidate_directions(vec({1.0, 2.0, 3.0}), {vec({1.0, 0, 0}), vec({0, 1.0, 0})}, 3);
  ASSERT_EQ(subsets.size(), 8u);  // +-w, then the subsets {0}, {1} and {0, 1}
  // Index 2 is the candidate for subset {0}; its entry along the row (1, 0, 0) vanishes.
  EXPECT_NEAR(subsets[2][0], 0.0, 1e-15);
  // (3, 4) becomes (0.6, 0.8); the parallel (6, 8) and the empty vector are dropped; (0, 1) - 0.8
  // (0.6, 0.8) = (-0.48, 0.36), of norm 0.6, normalises to (-0.8, 0.6).
  const auto gs = gram_schmidt({vec({3.0, 4.0}), vec({6.0, 8.0}), Vector(), vec({0.0, 1.0})});
  ASSERT_EQ(gs.size(), 2u);
  EXPECT_NEAR(gs[1][0], -0.8, 1e-15);
  EXPECT_TRUE(zero_achievable(vec({1.0, 0.0}), {vec({1.0, 0.0})}, 2));
  EXPECT_EQ(scaled(vec({1.0, -2.0}), 2.0), vec({2.0, -4.0}));
}

// Each call carries several bad arguments at once, so the message shows which check comes first:
// the shape of p_chol, the response variable, the response horizon, then per restriction its sign
// before its variable and horizon.
TEST(RobustBounds, CheckOrder) {
  std::vector<Matrix> phi{Matrix::Identity(2, 2)};
  EXPECT_EQ(message_of([&] { identified_set_bounds(phi, Matrix::Zero(2, 3), {}, 5, 5); }),
            "dimension mismatch: p_chol must be square (expected 2, got 3)");
  const Matrix l = Matrix::Identity(2, 2);
  EXPECT_EQ(message_of([&] { identified_set_bounds(phi, l, {}, 2, 5); }),
            "restriction out of range: response variable index 2 is not below the bound 2");
  EXPECT_EQ(message_of([&] { identified_set_bounds(phi, l, {}, 1, 1); }),
            "restriction out of range: response horizon index 1 is not below the bound 1");
  EXPECT_EQ(message_of([&] { identified_set_bounds(phi, l, {{5, 5, 0.5}}, 1, 0); }),
            "invalid argument: restriction sign must be +1.0 or -1.0");
  EXPECT_EQ(message_of([&] { identified_set_bounds(phi, l, {{5, 5, -1.0}}, 1, 0); }),
            "restriction out of range: restriction variable index 5 is not below the bound 2");
  EXPECT_EQ(message_of([&] { identified_set_bounds(phi, l, {{1, 5, -1.0}}, 1, 0); }),
            "restriction out of range: restriction horizon index 5 is not below the bound 1");
}

// One draw makes every quantile and both interval ends equal to the draws themselves; no draws
// give NaN summaries and a zero count.
TEST(RobustBounds, CellsAndArguments) {
  const auto one = summarize_bound_cell({-0.5}, {2.0}, {0.05, 0.5, 0.95}, 0.1);
  EXPECT_EQ(one.lower_quantiles, (std::vector<double>{-0.5, -0.5, -0.5}));
  EXPECT_EQ(one.upper_quantiles, (std::vector<double>{2.0, 2.0, 2.0}));
  EXPECT_EQ(one.set_lower_mean, -0.5);
  EXPECT_EQ(one.robust_ci_lower, -0.5);
  EXPECT_EQ(one.robust_ci_upper, 2.0);
  EXPECT_EQ(one.n_nonempty, 1u);
  const auto none = summarize_bound_cell({}, {}, {0.5}, 0.1);
  EXPECT_TRUE(std::isnan(none.lower_quantiles[0]) && std::isnan(none.robust_ci_upper));
  EXPECT_EQ(none.n_nonempty, 0u);

  auto s = rng::Stream::from_seed(3);
  Matrix data(40, 2);
  for (Index t = 0; t < 40; ++t)
    for (Index j = 0; j < 2; ++j) data(t, j) = s.next_f64() + (t > 0 ? 0.5 * data(t - 1, j) : 0.0);
  const auto post = bayes::fit_minnesota(data, 1, 100.0, 0.2, 1.0, 0.0);
  const auto set = SignRestrictionSet::build({{0, 0, 0, 0, false}}, 2, 3);
  const std::vector<double> probs{0.5};
  const auto msg = [&](std::uint64_t h, std::uint64_t nd, double a, std::vector<double> p) {
    return message_of([&] { robust_svar_bounds(post, set, h, nd, 0, p, a); });
  };
  // Checks fire in this order: horizon against the set, draw count, alpha strictly inside (0, 1)
  // with NaN rejected, a non-empty probability list, then each probability.
  EXPECT_EQ(msg(2, 0, 0.0, {}), "invalid argument: restriction set horizon must equal the reporting horizon");
  EXPECT_EQ(msg(3, 0, 0.0, {}), "invalid argument: n_draws must be at least 1");
  EXPECT_EQ(msg(3, 1, 1.0, {}), "invalid argument: alpha must be in the open interval (0, 1)");
  EXPECT_EQ(msg(3, 1, std::nan(""), {}), "invalid argument: alpha must be in the open interval (0, 1)");
  EXPECT_EQ(msg(3, 1, 0.1, {}), "invalid argument: at least one quantile probability is required");
  EXPECT_EQ(msg(3, 1, 0.1, {0.5, 1.5}), "invalid argument: quantile probabilities must be finite and in [0, 1]");
  EXPECT_EQ(msg(3, 1, 0.1, {std::nan("")}), "invalid argument: quantile probabilities must be finite and in [0, 1]");
  const auto three = SignRestrictionSet::build({{0, 0, 0, 0, false}}, 3, 3);
  EXPECT_EQ(message_of([&] { robust_svar_bounds(post, three, 3, 1, 0, probs, 0.1); }),
            "dimension mismatch: restriction set and posterior must have the same number of variables (expected 2, "
            "got 3)");
  const RobustBounds rb = robust_svar_bounds(post, set, 3, 1, 0, probs, 0.1);
  EXPECT_EQ(rb.point(0, 0, 0).lower_quantiles[0], 0.0);
  EXPECT_EQ(rb.point(3, 1, 0).n_nonempty, 1u);
  // For shock 1 the set mean is NaN, the value an empty cell gets from summarize_bound_cell.
  EXPECT_TRUE(std::isnan(rb.point(0, 0, 1).set_lower_mean));
  // The first index is the horizon, bounded by horizon + 1 = 4; the last is the shock, bounded by
  // 2.
  EXPECT_EQ(message_of([&] { rb.point(4, 0, 0); }), "restriction out of range: horizon index 4 is not below the bound 4");
  EXPECT_EQ(message_of([&] { rb.point(0, 0, 2); }),
            "restriction out of range: structural shock index 2 is not below the bound 2");
}

}  // namespace
}  // namespace velkor::ident
