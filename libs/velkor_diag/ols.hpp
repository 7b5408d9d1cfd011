// Small least-squares routines of the diagnostic tests: a Cholesky solve, a
// Householder QR fit with t-values (unit-root regressions) and a centred
// normal-equations fit with R² (OLS partial autocorrelations, ARCH-LM).
// They keep no covariance matrices, only what the tests read.
//
// Regressors come as the columns of an n x k matrix, the response as n
// values. Callers check lengths and finiteness; these routines do not scan
// for NaN. Every error names the calling test through `name`.
#pragma once

#include <cstdint>
#include <string_view>

#include "velkor_common/types.hpp"
#include "velkor_diag/error.hpp"

namespace velkor::diag {

// Solves L L' x = b for the k x k lower-triangular factor `lower` (only the
// lower triangle is read) by forward then backward substitution. k = 0 gives
// an empty vector. b must have at least k entries; the first k are used.
Vector chol_solve(const Eigen::Ref<const Matrix>& lower, const Eigen::Ref<const Vector>& b);

// Householder QR of X (n x k, n > k) applied to y as well, one column at a
// time (Golub & Van Loan 2013, Alg. 5.2.1, without pivoting).
struct HouseholderQr {
  Matrix a;       // n x k: R strictly above the diagonal, reflection vectors on and below it
  Vector r_diag;  // the k diagonal entries of R
  Vector qty;     // Q'y (n values)
};

// Throws DiagError::singular_lags when a column's norm below the rows already
// reduced is at most 1e-13 of its full norm (a numerically dependent column).
// Requires n > k (not checked here; qr_fit checks it).
HouseholderQr householder_qr(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y,
                             std::string_view name);

// Coefficients from a factorisation: back substitution R b = (Q'y)[0..k).
Vector qr_coefficients(const HouseholderQr& qr);

// Diagonal of (X'X)^-1 = R^-1 R^-T, from R^-1 column by column.
Vector qr_inverse_gram_diagonal(const HouseholderQr& qr);

// Least squares by Householder QR, everything the t- and z-statistics need.
struct QrFit {
  Vector beta;           // k coefficients, column order
  Vector resid;          // y - X beta, from the input columns
  double ssr = 0.0;      // sum of squared residuals
  double s2 = 0.0;       // ssr / (n - k), positive and finite
  Vector inv_gram_diag;  // diagonal of (X'X)^-1
};

// Throws DiagError::insufficient_data (need k + 1) when n <= k,
// singular_lags for a dependent column and numerical_breakdown when s2 is not
// positive and finite (for example an exactly fitted response).
QrFit qr_fit(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y, std::string_view name);

struct OlsDetailed {
  Vector t_values;  // one per column: beta_j / sqrt(s2 * [(X'X)^-1]_jj)
  double ssr = 0.0;
  std::uint64_t nobs = 0;  // n
  std::uint64_t k = 0;     // number of columns
};

// OLS of y on the columns of x (no intercept added) by Householder QR.
// Errors as qr_fit.
OlsDetailed ols_detailed(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y,
                         std::string_view name);

// ols_detailed(x.leftCols(k), y, name) from the factorisation qr of all of
// x: Householder QR works column by column, so its first k steps are those of
// the k-column fit and the result is the same to the last bit. Saves the
// refactorisation when nested designs are compared (ADF lag search).
// Throws DiagError::numerical_breakdown as qr_fit.
OlsDetailed ols_detailed_leading(const HouseholderQr& qr, const Eigen::Ref<const Matrix>& x,
                                 const Eigen::Ref<const Vector>& y, Index k, std::string_view name);

struct OlsInterceptFit {
  Vector slopes;           // one per column; the intercept is not reported
  double r_squared = 0.0;  // 1 - SSR/TSS clamped to [0, 1]
};

// OLS of y on an implicit intercept and the columns of x, through the
// Cholesky factor of the centred cross products and one step of iterative
// refinement. Throws DiagError::insufficient_data (need k + 2) when n < k + 2,
// singular_lags for a failed pivot (constant or collinear columns), then
// constant_series when y has zero variance.
OlsInterceptFit ols_with_intercept(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y,
                                   std::string_view name);

}  // namespace velkor::diag
