// What Python cannot see: the rows used per horizon and the covariance flag.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <cstdint>
#include <vector>

#include "velkor_lp/iv.hpp"
#include "velkor_lp/level.hpp"
#include "velkor_lp/state.hpp"

namespace velkor::lp {
namespace {

// A deterministic pair of series with uniform noise (fixed bits).
void sample(Index t, Vector& y, Vector& x) {
  std::mt19937_64 gen(11);
  auto u = [&] { return static_cast<double>(gen() >> 11) * 0x1.0p-53 - 0.5; };
  y.resize(t);
  x.resize(t);
  for (Index i = 0; i < t; ++i) {
    x[i] = u();
    y[i] = (i > 0 ? 0.6 * y[i - 1] : 0.0) + x[i] + u();
  }
}

TEST(Level, SampleSizesPerMode) {
  Vector y, x;
  sample(100, y, x);
  LpConfig c;
  c.horizons = 12;
  c.n_lag_controls = 4;
  c.se = LpSe::hac();
  const level::LpResult hac = level::lp(y, x, c);
  EXPECT_TRUE(hac.hac);
  for (std::uint64_t h = 0; h <= 12; ++h) EXPECT_EQ(hac.nobs[h], 96 - h);

  c.se = LpSe::lag_augmented();
  const level::LpResult la = level::lp(y, x, c);
  EXPECT_FALSE(la.hac);
  // One row fewer per horizon up to h = p, two per horizon after.
  const std::vector<std::uint64_t> want = {96, 95, 94, 93, 92, 90, 88, 86, 84, 82, 80, 78, 76};
  EXPECT_EQ(la.nobs, want);
  EXPECT_EQ(la.horizons.size(), 13u);
}

TEST(State, FirstRowIsOneWithoutLags) {
  Vector y, x;
  sample(60, y, x);
  Vector ind(60);
  for (Index i = 0; i < 60; ++i) ind[i] = (i / 3) % 2 == 0 ? 1.0 : 0.0;
  LpConfig c;
  c.horizons = 5;
  c.n_lag_controls = 0;
  c.se = LpSe::hac();
  const state::StateLpResult r = state::lp_state(y, x, ind, c);
  EXPECT_TRUE(r.hac);
  for (std::uint64_t h = 0; h <= 5; ++h) EXPECT_EQ(r.nobs[h], 60 - h - 1);
}

TEST(State, InteractedDesignColumnOrder) {
  Vector y(6), x(6);
  y << 1, 2, 3, 4, 5, 6;
  x << 10, 20, 30, 40, 50, 60;
  Vector e(3), d(3);
  e << 7, 8, 9;
  d << 1, 0, 1;
  // p = 1, m = 1, s = 2: rows t = 2, 3, 4.
  const Matrix m = state::interacted_design(e, y, x, d, 1, 1, 2);
  ASSERT_EQ(m.cols(), 8);
  Matrix want(3, 8);
  want << 7, 0, 1, 0, 2, 0, 20, 0,  //
      0, 8, 0, 1, 0, 3, 0, 30,      //
      9, 0, 1, 0, 4, 0, 40, 0;
  EXPECT_EQ(m, want);
}

TEST(Iv, MatFromColsKeepsColumnOrder) {
  Vector a(3), b(3);
  a << 1, 2, 3;
  b << 4, 5, 6;
  Matrix want(3, 2);
  want << 1, 4, 2, 5, 3, 6;
  EXPECT_EQ(iv::mat_from_cols({a, b}), want);
}

TEST(Iv, RowsPerHorizon) {
  Vector y, x;
  sample(80, y, x);
  Vector z = x + 0.5 * y;
  LpConfig c;
  c.horizons = 6;
  c.n_lag_controls = 3;
  const iv::LpIvResult r = iv::lp_iv(y, x, z, c);
  for (std::uint64_t h = 0; h <= 6; ++h) EXPECT_EQ(r.nobs[h], 80 - 3 - h);

  // The column-list entry points give the h = 2 values of the projection.
  const std::uint64_t s = 3, n = 80 - 3 - 2;
  std::vector<Vector> w = {Vector::Ones(static_cast<Index>(n))};
  for (Index k = 1; k <= 3; ++k) w.emplace_back(y.segment(s - k, n));
  const Vector yh = y.segment(s + 2, n), e = x.segment(s, n), zh = z.segment(s, n);
  const auto [coef, se] = iv::iv_kernel(yh, w, e, zh, 5);
  EXPECT_DOUBLE_EQ(coef, r.irf[2]);
  EXPECT_DOUBLE_EQ(se, r.se[2]);
  EXPECT_DOUBLE_EQ(iv::first_stage_effective_f(e, w, zh, 5), r.first_stage_f[2]);
  // z = x + 0.5 y: the reduced form of x on [W, z] is not degenerate.
  EXPECT_TRUE(std::isfinite(iv::reduced_form_coef(e, w, zh)));
}

}  // namespace
}  // namespace velkor::lp
