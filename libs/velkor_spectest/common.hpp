// What the specification tests share: the design as a list of columns, the
// common input checks, the OLS call with its error mapping, the auxiliary
// regression of the LM tests and the F tail probability.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_hac/ols.hpp"
#include "velkor_spectest/error.hpp"

namespace velkor::spectest {

// The design: k columns of n values each, in the caller's order; used as-is
// (a model with an intercept carries its own column of ones).
using Columns = std::vector<Vector>;

// Centred R^2, residual and centred total sum of squares of an auxiliary fit.
struct AuxFit {
  double r2 = 0.0;
  double ssr = 0.0;
  double tss = 0.0;
};

// Checks, first failure thrown: empty y, no columns, a column whose length
// is not n ("design column j" for j < 4, else "a design column"), a
// non-finite y, a non-finite design value.
void check_inputs(const Vector& y, const Columns& columns);

// The columns side by side as an n x k matrix (rows [first, first + n)).
Matrix design_matrix(const Columns& columns, Index first, Index n);

// OLS of y on x through the shared engine. Its singular-normal-equations
// error becomes SingularDesign("OLS normal equations"), any other
// HacError becomes SpecTestError::ols.
hac::OlsFit fit_ols(const Eigen::Ref<const Vector>& y, Matrix x);

// sum_t e_t^2 in observation order.
double sum_squares(const Vector& e);

// Result of the White and Breusch-Pagan tests: the LM statistic n R^2 of
// the auxiliary regression with its chi-square tail, and the F form.
struct HetTest {
  double statistic = 0.0;
  std::uint64_t df = 0;
  double pvalue = 0.0;
  double fstat = 0.0;
  std::uint64_t df_num = 0;  // = df
  std::uint64_t df_den = 0;
  double f_pvalue = 0.0;
};

// Whether some column is constant: |v - v0| <= 1e-12 |v0| + 1e-12 for every
// value v, v0 the column's first value.
bool has_constant_column(const Columns& columns);

// Regression of u on the m columns as passed (no constant added): r2 =
// 1 - ssr/tss. Throws InsufficientDof(name) for n <= m, DegenerateResponse
// (name) for tss <= 0, the OLS errors mapped as in fit_ols.
AuxFit aux_regression(const Vector& u, const Columns& columns, const char* name);

// Squared OLS residuals of y on the columns, the first steps of both LM
// tests: input checks, NeedsConstant(test), InsufficientDof(original) for
// n <= k, then the fit.
Vector squared_residuals(const Vector& y, const Columns& columns, const char* test, const char* original);

// LM and F forms of an auxiliary fit on m columns (n observations): df =
// m - 1, statistic n r2 with its chi-square tail, F = ((tss - ssr)/df) /
// (ssr/(n - m)) with its F tail. Throws Stats (e.g. df = 0), NonFinite.
HetTest het_statistics(const AuxFit& aux, std::uint64_t n, std::uint64_t m);

// P(F(d1, d2) > f) = I_x(d2/2, d1/2) at x = d2 / (d2 + f d1); 1 for f <= 0,
// 0 at +inf. Throws NonFinite("F statistic") for NaN, Stats on a failure of
// the incomplete beta function.
double f_sf(double f, double d1, double d2);

}  // namespace velkor::spectest
