// The least-squares helpers against Eigen's own dense solvers, and their
// error paths. Python reaches ols_with_intercept only through lag designs,
// so its degenerate cases are checked here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "velkor_diag/ols.hpp"

namespace velkor::diag {
namespace {

// A deterministic, well-conditioned design: column j holds sin/cos waves of
// different frequencies plus a slow trend.
Matrix design(Index n, Index k) {
  Matrix x(n, k);
  for (Index i = 0; i < n; ++i)
    for (Index j = 0; j < k; ++j)
      x(i, j) = std::sin(0.37 * (j + 1) * i + j) + 0.01 * (j + 1) * i / static_cast<double>(n) + (j == 0 ? 1.0 : 0.0);
  return x;
}

Vector response(const Matrix& x) {
  Vector y(x.rows());
  for (Index i = 0; i < x.rows(); ++i) y[i] = 0.5 - 1.5 * x(i, 0) + std::cos(1.3 * i) + 0.2 * std::sin(0.11 * i * i);
  return y;
}

template <class F>
std::string error_text(F&& f, DiagError::Kind expected) {
  try {
    f();
  } catch (const DiagError& e) {
    EXPECT_EQ(e.kind(), expected);
    return e.what();
  }
  ADD_FAILURE() << "no DiagError thrown";
  return {};
}

TEST(CholSolve, SolvesAndHandlesEmpty) {
  EXPECT_EQ(chol_solve(Matrix(0, 0), Vector(0)).size(), 0);
  Matrix s(3, 3);
  s << 4, 2, 0.4, 2, 5, 1, 0.4, 1, 3;
  const Matrix lower = s.llt().matrixL();
  const Vector b = Vector::LinSpaced(3, 1.0, 3.0);
  EXPECT_LT((chol_solve(lower, b) - s.ldlt().solve(b)).norm(), 1e-14);
}

TEST(QrFit, MatchesEigen) {
  for (Index k : {1, 3, 6}) {
    const Matrix x = design(80, k);
    const Vector y = response(x);
    const QrFit fit = qr_fit(x, y, "t");
    const Vector beta = x.colPivHouseholderQr().solve(y);
    const Vector resid = y - x * beta;
    const Matrix inv_gram = (x.transpose() * x).inverse();
    EXPECT_LT((fit.beta - beta).norm(), 1e-12 * beta.norm()) << k;
    EXPECT_LT((fit.resid - resid).norm(), 1e-12 * y.norm()) << k;
    EXPECT_NEAR(fit.ssr, resid.squaredNorm(), 1e-12 * resid.squaredNorm());
    EXPECT_NEAR(fit.s2, resid.squaredNorm() / (80 - k), 1e-12 * fit.s2);
    EXPECT_LT((fit.inv_gram_diag - inv_gram.diagonal()).norm(), 1e-11 * inv_gram.diagonal().norm()) << k;

    const OlsDetailed d = ols_detailed(x, y, "t");
    EXPECT_EQ(d.nobs, 80u);
    EXPECT_EQ(d.k, static_cast<std::uint64_t>(k));
    for (Index j = 0; j < k; ++j) {
      const double t = beta[j] / std::sqrt(fit.s2 * inv_gram(j, j));
      EXPECT_NEAR(d.t_values[j], t, 1e-10 * std::abs(t)) << k << " " << j;
    }
  }
}

TEST(OlsWithIntercept, MatchesEigen) {
  // Widths on both sides of the 8-column blocks of the cross products.
  for (Index k : {2, 7, 8, 9, 16}) {
    const Matrix full = design(90, k + 1);
    const Matrix x = full.rightCols(k);
    const Vector y = response(full);
    Matrix xi(90, k + 1);
    xi << Vector::Ones(90), x;
    const Vector b = xi.colPivHouseholderQr().solve(y);
    const double ssr = (y - xi * b).squaredNorm();
    const double tss = (y.array() - y.mean()).square().sum();
    const OlsInterceptFit fit = ols_with_intercept(x, y, "t");
    EXPECT_LT((fit.slopes - b.tail(k)).norm(), 1e-11 * b.norm()) << k;
    EXPECT_NEAR(fit.r_squared, 1.0 - ssr / tss, 1e-13) << k;
  }
}

TEST(OlsWithIntercept, OrthogonalRegressorGivesZeroRSquared) {
  // y symmetric and x antisymmetric about the middle: X'y = 0 exactly.
  Vector x(7), y(7);
  x << -3, -2, -1, 0, 1, 2, 3;
  y << 1, 4, 2, 0, 2, 4, 1;
  const OlsInterceptFit fit = ols_with_intercept(x, y, "t");
  EXPECT_EQ(fit.slopes[0], 0.0);
  EXPECT_EQ(fit.r_squared, 0.0);
}

TEST(DiagOls, Errors) {
  const std::string singular =
      "t: the lag regressor matrix is numerically singular (collinear lags); this usually means the series is "
      "(near-)deterministic or far too short for the requested lag order";
  const Matrix x = design(20, 3);
  const Vector y = response(x);

  EXPECT_EQ(error_text([&] { ols_detailed(x.topRows(3), y.head(3), "adf"); }, DiagError::Kind::InsufficientData),
            "adf: series has 3 observations but needs at least 4; supply more data or reduce the requested lag order");
  Matrix twin = x;
  twin.col(2) = twin.col(0);
  EXPECT_EQ(error_text([&] { ols_detailed(twin, y, "t"); }, DiagError::Kind::SingularLags), singular);
  // An exact linear trend on a constant and the trend: zero residuals.
  Matrix trend(6, 2);
  trend << Vector::Ones(6), Vector::LinSpaced(6, 0.0, 5.0);
  const Vector exact = trend * Vector::Constant(2, 2.0);
  EXPECT_EQ(error_text([&] { ols_detailed(trend, exact, "t"); }, DiagError::Kind::NumericalBreakdown),
            "t: numerical breakdown \u2014 an invariant that holds in exact arithmetic failed; this indicates a "
            "(near-)degenerate series");

  EXPECT_EQ(error_text([&] { ols_with_intercept(x.topRows(4), y.head(4), "arch_lm"); },
                       DiagError::Kind::InsufficientData),
            "arch_lm: series has 4 observations but needs at least 5; supply more data or reduce the requested lag "
            "order");
  EXPECT_EQ(error_text([&] { ols_with_intercept(x, Vector::Constant(20, 2.5), "t"); },
                       DiagError::Kind::ConstantSeries),
            "t: the series is constant (zero sample variance), so correlation-based diagnostics are undefined; check "
            "that the right column was passed and that differencing did not remove all variation");
  // A constant column fails the pivot test before a constant response is seen.
  Matrix flat = x;
  flat.col(1).setConstant(3.0);
  EXPECT_EQ(error_text([&] { ols_with_intercept(flat, Vector::Constant(20, 2.5), "t"); },
                       DiagError::Kind::SingularLags),
            singular);
  EXPECT_EQ(error_text([&] { ols_with_intercept(twin, y, "t"); }, DiagError::Kind::SingularLags), singular);
}

// The fit on leading columns from one factorisation of all of them equals
// the fit of those columns alone, bit for bit.
TEST(OlsDetailedLeading, SameBitsAsRefitting) {
  const Matrix x = design(60, 7);
  const Vector y = response(x);
  const HouseholderQr qr = householder_qr(x, y, "t");
  for (Index k = 1; k <= 7; ++k) {
    const OlsDetailed lead = ols_detailed_leading(qr, x, y, k, "t");
    const OlsDetailed own = ols_detailed(x.leftCols(k), y, "t");
    EXPECT_EQ(lead.ssr, own.ssr) << k;
    EXPECT_EQ(lead.k, own.k);
    EXPECT_EQ(lead.nobs, own.nobs);
    for (Index j = 0; j < k; ++j) EXPECT_EQ(lead.t_values[j], own.t_values[j]) << k << " " << j;
  }
}

}  // namespace
}  // namespace velkor::diag
