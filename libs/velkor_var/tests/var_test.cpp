// Library paths no Python function reaches: the skip argument, the free
// ma_rep on arbitrary lag matrices, forecast_cov, f_sf and the stability
// operations of degenerate fits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "velkor_common/tests/sample.hpp"
#include "velkor_var/causality.hpp"
#include "velkor_var/error.hpp"
#include "velkor_var/estimate.hpp"
#include "velkor_var/irf.hpp"

namespace velkor::var {
namespace {

using test_support::sample;

// Returns the VarError message, or "<no error>" when f returns normally; other exception types
// propagate.
template <class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const VarError& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(Estimate, SkipDropsLeadingRowsButStillChecksThem) {
  Matrix y = sample(40, 2);
  // Skipping 5 of 40 rows must match fitting the last 35 rows directly. That gives nobs = 35 - 2 =
  // 33 while endog keeps the presample rows.
  const VarResults full = estimate(y.bottomRows(35), 2, true);
  const VarResults skipped = estimate(y, 2, true, 5);
  EXPECT_TRUE(skipped.params.isApprox(full.params, 1e-14));
  EXPECT_EQ(skipped.nobs, 33u);
  EXPECT_EQ(skipped.endog.rows(), 35);

  // Row 1 lies inside the skipped rows, yet its NaN is still rejected.
  y(1, 0) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(message_of([&] { estimate(y, 2, true, 5); }), "non-finite value (NaN or infinity) in endog");
  // With only 4 rows and skip 5, the error reported is insufficient observations.
  EXPECT_EQ(message_of([&] { estimate(sample(4, 2), 1, true, 5); }),
            "insufficient observations: need at least 5 usable rows, got 4");
}

TEST(Estimate, RowCountBoundary) {
  // k = 2, p = 2, c = 1: w = 5, so skip + p + w + 1 = 3 + 8 rows are needed.
  EXPECT_EQ(message_of([&] { estimate(sample(10, 2), 2, true, 3); }),
            "insufficient observations: need at least 11 usable rows, got 10");
  // With 11 rows, nobs = 11 - 3 - 2 = 6 and w = 5, so df_resid = 1, the smallest allowed.
  EXPECT_EQ(estimate(sample(11, 2), 2, true, 3).df_resid, 1u);
}

TEST(MaRep, ChecksInOrder) {
  const Matrix a = Matrix::Identity(2, 2);
  Matrix bad = a;
  bad(0, 1) = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<Matrix> coefs;
    const char* message;
  };
  // Each case fails only the check after the ones already covered. The last expected message shows
  // the non-finite first matrix is reported rather than the 3 x 3 size mismatch, and the 2 x 3
  // case reports its column count as "got 3".
  const std::vector<Case> cases = {
      {{}, "invalid argument: coefs must contain at least one lag matrix"},
      {{Matrix(0, 0)}, "invalid argument: coefs matrices must be non-empty"},
      {{a, Matrix::Zero(3, 2)},
       "dimension mismatch: all VAR coefficient matrices must be square of one size (expected 2, got 3)"},
      {{a, Matrix::Zero(2, 3)},
       "dimension mismatch: all VAR coefficient matrices must be square of one size (expected 2, got 3)"},
      {{bad, Matrix::Zero(3, 3)}, "non-finite value (NaN or infinity) in coefs"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_of([&] { ma_rep(c.coefs, 3); }), c.message);
}

TEST(MaRep, ScaledIdentityGivesPowers) {
  const std::vector<Matrix> coefs = {0.6 * Matrix::Identity(3, 3)};
  const std::vector<Matrix> phi = ma_rep(coefs, 5);
  ASSERT_EQ(phi.size(), 6u);
  for (std::size_t h = 0; h < phi.size(); ++h)
    EXPECT_TRUE(phi[h].isApprox(std::pow(0.6, static_cast<double>(h)) * Matrix::Identity(3, 3), 1e-15));
  EXPECT_EQ(ma_rep(coefs, 0).size(), 1u);
}

TEST(Var0, NoDynamics) {
  const VarResults r = estimate(sample(30, 2), 0, true);
  EXPECT_TRUE(r.coefs.empty());
  EXPECT_EQ(message_of([&] { (void)r.companion(); }), "invalid argument: a VAR(0) has no companion matrix");
  EXPECT_EQ(r.roots_moduli().size(), 0);
  EXPECT_TRUE(r.is_stable());
  // With no lags, every Phi_m for m >= 1 is zero, so each MSE(h) equals sigma_u.
  for (const Matrix& m : r.forecast_cov(4)) EXPECT_TRUE(m.isApprox(r.sigma_u, 1e-15));
}

TEST(Roots, SingularLastLagListsInfinityFirst) {
  VarResults r = estimate(sample(60, 1), 2, true);
  // For k = 1 and p = 2, the companion has eigenvalues a and 0, which give the reciprocal moduli
  // 1/|a| and +inf.
  r.coefs[1].setZero();  // companion [[a, 0], [1, 0]] has the eigenvalue 0
  const Vector roots = r.roots_moduli();
  ASSERT_EQ(roots.size(), 2);
  EXPECT_NEAR(roots(1), 1.0 / std::abs(r.coefs[0](0, 0)), 1e-12);
  EXPECT_TRUE(std::isinf(roots(0)));
  for (Index i = 1; i < roots.size(); ++i) EXPECT_GE(roots(i - 1), roots(i));
}

TEST(ForecastCov, AccumulatesMaTerms) {
  const VarResults r = estimate(sample(80, 3), 2, true);
  const std::vector<Matrix> mse = r.forecast_cov(3);
  const std::vector<Matrix> phi = r.ma_rep(2);
  EXPECT_TRUE(mse[0].isApprox(r.sigma_u, 1e-14));
  // MSE(3) = MSE(2) + Phi_2 sigma_u Phi_2', the term added at step 3.
  EXPECT_TRUE(mse[2].isApprox(mse[1] + phi[2] * r.sigma_u * phi[2].transpose(), 1e-13));
  EXPECT_EQ(message_of([&] { r.forecast_cov(0); }), "invalid argument: forecast_cov needs at least one step");
}

TEST(FSf, BoundariesAndClosedForm) {
  const double inf = std::numeric_limits<double>::infinity();
  // A statistic of zero or below gives survival 1, and +inf gives 0.
  EXPECT_EQ(f_sf(0.0, 3, 10), 1.0);
  EXPECT_EQ(f_sf(-1.0, 3, 10), 1.0);
  EXPECT_EQ(f_sf(inf, 3, 10), 0.0);
  // With d1 = 2 the survival function is (1 + 2x/d2)^(-d2/2).
  for (double x : {0.1, 1.0, 3.5, 40.0})
    for (double d2 : {1.0, 7.0, 120.0}) EXPECT_NEAR(f_sf(x, 2, d2), std::pow(1 + 2 * x / d2, -d2 / 2), 1e-13);
  const char* df = "invalid argument: F degrees of freedom must be positive and finite";
  EXPECT_EQ(message_of([&] { f_sf(1.0, 0.0, 5.0); }), df);
  EXPECT_EQ(message_of([&] { f_sf(1.0, 2.0, inf); }), df);
  // With NaN in both the statistic and d2, the degrees-of-freedom error is reported first.
  EXPECT_EQ(message_of([&] { f_sf(std::nan(""), 2.0, std::nan("")); }), df);
  EXPECT_EQ(message_of([&] { f_sf(std::nan(""), 2.0, 5.0); }), "non-finite value (NaN or infinity) in F statistic");
}

TEST(CholLower, RejectsNonPositivePivots) {
  Matrix m(2, 2);
  // [[1, 2], [2, 1]] has eigenvalues 3 and -1, so it is not positive definite.
  m << 1.0, 2.0, 2.0, 1.0;
  EXPECT_EQ(message_of([&] { chol_lower(m, "m"); }), "matrix is not positive definite: m");
  m(1, 1) = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(message_of([&] { ln_det_spd(m, "m"); }), "matrix is not positive definite: m");
  // The empty matrix has log-determinant 0, and 2 I_3 has 3 ln 2.
  EXPECT_EQ(ln_det_spd(Matrix(0, 0), "m"), 0.0);
  EXPECT_NEAR(ln_det_spd(Matrix::Identity(3, 3) * 2.0, "m"), 3 * std::log(2.0), 1e-15);
}

}  // namespace
}  // namespace velkor::var
