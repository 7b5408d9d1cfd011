// The spline kit of the smooth local projection, which Python cannot see.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "velkor_lp/smooth.hpp"

namespace velkor::lp::smooth {
namespace {

// The expected knots are spaced 1.2 = 12 / (13 - 3) apart and start three spacings below zero, so
// horizon 0 falls on t[3] and horizon 12 on t[13] = -3.6 + 13 * 1.2.
TEST(Smooth, UniformKnotsAndEndRows) {
  const std::vector<double> t = uniform_knots(12, 3, 13);
  ASSERT_EQ(t.size(), 17u);
  for (std::size_t i = 0; i < t.size(); ++i) EXPECT_NEAR(t[i], -3.6 + 1.2 * static_cast<double>(i), 1e-12);
  EXPECT_EQ(t[3], 0.0);

  // At a knot the three cubic B-splines that are nonzero there take 1/6, 2/3 and 1/6. At h = 0
  // these are the first three columns, and at h = 12 they are the last three.
  const std::vector<double> b0 = basis_row(t, 3, 13, 0.0);
  EXPECT_NEAR(b0[0], 1.0 / 6.0, 1e-15);
  EXPECT_NEAR(b0[1], 2.0 / 3.0, 1e-15);
  EXPECT_NEAR(b0[2], 1.0 / 6.0, 1e-15);
  for (std::size_t j = 3; j < 13; ++j) EXPECT_EQ(b0[j], 0.0) << j;

  const std::vector<double> b12 = basis_row(t, 3, 13, 12.0);
  for (std::size_t j = 0; j < 10; ++j) EXPECT_EQ(b12[j], 0.0) << j;
  EXPECT_NEAR(b12[10], 1.0 / 6.0, 1e-15);
  EXPECT_NEAR(b12[11], 2.0 / 3.0, 1e-15);
  EXPECT_NEAR(b12[12], 1.0 / 6.0, 1e-15);

  // Every horizon is checked for a partition of unity, and no row may have more than degree + 1 =
  // 4 nonzero entries.
  for (int h = 0; h <= 12; ++h) {
    const std::vector<double> b = basis_row(t, 3, 13, static_cast<double>(h));
    EXPECT_NEAR(std::accumulate(b.begin(), b.end(), 0.0), 1.0, 1e-14) << h;
    EXPECT_LE(std::count_if(b.begin(), b.end(), [](double v) { return v != 0.0; }), 4);
  }
}

TEST(Smooth, PenaltySecondDifferences) {
  const Matrix p = penalty_matrix(4, 2, 7);
  Matrix want = Matrix::Zero(7, 7);
  // The expected block is D^T D for the 2 x 4 second-difference matrix D = [[1, -2, 1, 0], [0, 1,
  // -2, 1]]. It sits in the top-left corner, and the last three rows and columns of the 7 x 7
  // result stay zero.
  want.topLeftCorner(4, 4) << 1, -2, 1, 0, -2, 5, -4, 1, 1, -4, 5, -2, 0, 1, -2, 1;
  EXPECT_EQ(p, want);
  // First differences of 3 coefficients: [[1, -1, 0], [-1, 2, -1], [0, -1, 1]].
  Matrix want1(3, 3);
  want1 << 1, -1, 0, -1, 2, -1, 0, -1, 1;
  EXPECT_EQ(penalty_matrix(3, 1, 3), want1);
}

TEST(Smooth, ValidateOrder) {
  SplineConfig c;
  // With horizons = 0 the default config resolves to n_basis = 1, and validate must throw an
  // InfeasibleSpline error whose message states the n_basis >= degree + 1 constraint.
  c.horizons = 0;
  try {
    c.validate();
    FAIL();
  } catch (const LpError& e) {
    EXPECT_EQ(e.kind(), LpError::Kind::InfeasibleSpline);
    EXPECT_NE(std::string(e.what()).find("n_basis = 1, penalty_order = 2) is infeasible: the constraint is "
                                         "n_basis >= degree + 1"),
              std::string::npos);
  }
  // Degree 1 with one horizon gives n_basis = 2 = degree + 1, the smallest size the constraint
  // allows.
  c.horizons = 1;
  c.degree = 1;
  c.penalty_order = 1;
  const SplineConfig::Resolved r = c.validate();
  EXPECT_EQ(r.n_basis, 2u);
}

TEST(Smooth, ProjectedMeatEqualsBlockOfFullMeat) {
  std::mt19937_64 gen(3);
  // The top 53 bits of each draw scaled by 2^-53 give a uniform value in [0, 1), shifted to [-0.5,
  // 0.5).
  auto u = [&] { return static_cast<double>(gen() >> 11) * 0x1.0p-53 - 0.5; };
  const Index t_len = 60;
  Vector y(t_len), x(t_len);
  for (Index i = 0; i < t_len; ++i) {
    x[i] = u();
    y[i] = (i > 0 ? 0.5 * y[i - 1] : 0.0) + x[i] + u();
  }
  const std::uint64_t horizons = 5, p = 2, n = 4;
  const std::vector<double> knots = uniform_knots(horizons, 2, n);
  std::vector<std::vector<double>> basis;
  for (std::uint64_t h = 0; h <= horizons; ++h) basis.push_back(basis_row(knots, 2, n, static_cast<double>(h)));
  // The parameter count is n + (horizons + 1)(p + 1) = 4 + 6 * 3 = 22.
  const Index k = static_cast<Index>(n + (horizons + 1) * (p + 1));
  const Stack st{y, x, basis, horizons, p, n, k};
  Vector theta(k);
  for (Index i = 0; i < k; ++i) theta[i] = u();
  Matrix proj(3, k);
  for (Index i = 0; i < proj.size(); ++i) proj.data()[i] = u();
  // The bandwidths cover no lags, a few lags, and 1000, which is far past the 60-row sample. In
  // each case the projected meat must equal proj * meat * proj^T.
  for (std::uint64_t bw : {0u, 3u, 1000u}) {
    const Matrix full = proj * st.score_hac(theta, bw) * proj.transpose();
    const Matrix projected = st.score_hac(theta, bw, proj);
    EXPECT_LT((full - projected).norm(), 1e-12 * full.norm()) << bw;
  }
}

}  // namespace
}  // namespace velkor::lp::smooth
