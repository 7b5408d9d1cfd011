#include "velkor_diag/ols.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "velkor_linalg/cholesky.hpp"

namespace velkor::diag {
namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

constexpr double kRelativePivot = 1e-13;
constexpr double kMinNormal = std::numeric_limits<double>::min();  // 2.2250738585072014e-308

// Plain sequential sum of a[i] * b[i] over rows [from, n).
double dot_from(const double* a, const double* b, Index from, Index n) {
  double s = 0.0;
  for (Index i = from; i < n; ++i) s += a[i] * b[i];
  return s;
}

// Register lanes of the centring and cross-product kernels below: the
// working matrix is padded with zero columns to a multiple of this width, and
// each lane is an independent plain sum over rows in increasing order.
constexpr Index kLane = 8;
using Lane = Eigen::Array<double, kLane, 1>;

// Subtracts from each column of the row-major z (a multiple of kLane wide)
// its mean, the plain sum over rows divided by n; returns the means.
Eigen::Array<double, 1, Eigen::Dynamic> centre_columns(RowMatrix& z) {
  const Index n = z.rows();
  const double nn = static_cast<double>(n);
  Eigen::Array<double, 1, Eigen::Dynamic> mean(z.cols());
  for (Index l = 0; l < z.cols(); l += kLane) {
    Lane acc = Lane::Zero();
    for (Index i = 0; i < n; ++i) acc += Eigen::Map<const Lane>(z.row(i).data() + l);
    mean.segment<kLane>(l) = acc.transpose() / nn;
  }
  for (Index i = 0; i < n; ++i) z.row(i).array() -= mean;
  return mean;
}

// Entries (j .. j+J-1, l0 .. l0+kLane-1) of Z'Z, with J * kLane accumulators
// held in registers.
template <int J>
void cross_product_tile(const RowMatrix& z, Index j, Index l0, RowMatrix& out) {
  Lane acc[J];
  for (int r = 0; r < J; ++r) acc[r].setZero();
  const Index width = z.cols();
  const double* row = z.data();
  for (Index i = 0; i < z.rows(); ++i, row += width) {
    const Lane b = Eigen::Map<const Lane>(row + l0);
    for (int r = 0; r < J; ++r) acc[r] += row[j + r] * b;
  }
  for (int r = 0; r < J; ++r) out.row(j + r).segment<kLane>(l0) = acc[r].transpose();
}

// Entries (j, l), l <= j < m, of Z'Z for z padded to a multiple of kLane
// columns; out is m x z.cols() and gets a few entries above the diagonal too.
void lower_cross_products(const RowMatrix& z, Index m, RowMatrix& out) {
  for (Index j = 0; j < m; j += 2) {
    const bool pair = j + 1 < z.cols();
    for (Index l0 = 0; l0 <= std::min(j + 1, m - 1); l0 += kLane) {
      if (pair) {
        cross_product_tile<2>(z, j, l0, out);
      } else {
        cross_product_tile<1>(z, j, l0, out);
      }
    }
  }
}

}  // namespace

// Sequential substitution of the diagnostics' normal equations, in a fixed
// order (the factor itself is the shared one).
Vector chol_solve(const Eigen::Ref<const Matrix>& lower, const Eigen::Ref<const Vector>& b) {
  const Index k = lower.rows();
  check_invariant(lower.cols() == k && b.size() >= k, "chol_solve: factor must be k x k and b hold k values");
  Vector z(k);
  for (Index i = 0; i < k; ++i) {
    double s = b[i];
    for (Index j = 0; j < i; ++j) s -= lower(i, j) * z[j];
    z[i] = s / lower(i, i);
  }
  Vector x(k);
  for (Index i = k - 1; i >= 0; --i) {
    double s = z[i];
    for (Index j = i + 1; j < k; ++j) s -= lower(j, i) * x[j];
    x[i] = s / lower(i, i);
  }
  return x;
}

// The diagnostics' fixed least squares by QR, not a Cholesky of X'X.
HouseholderQr householder_qr(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y,
                             std::string_view name) {
  const Index n = x.rows();
  const Index k = x.cols();
  check_invariant(y.size() == n && n > k, "householder_qr: needs n > k rows and y of length n");
  HouseholderQr qr{Matrix(x), Vector(k), Vector(y)};
  Matrix& a = qr.a;
  for (Index j = 0; j < k; ++j) {
    double* col = a.col(j).data();
    const double below = dot_from(col, col, j, n);  // rows j..n-1, still to be reduced
    double above = 0.0;                              // rows 0..j-1, already transformed
    for (Index i = 0; i < j; ++i) above += col[i] * col[i];
    if (!(below >= 0.0)) throw DiagError::singular_lags(name);
    const double v = std::sqrt(below);
    // Relative to the whole column: a column that is numerically a combination
    // of the earlier ones has almost nothing left below the reduced rows.
    if (v <= std::max(kRelativePivot * std::sqrt(below + above), kMinNormal)) throw DiagError::singular_lags(name);
    const double alpha = col[j] < 0.0 ? v : -v;  // sign choice avoids cancellation in a_jj - alpha
    col[j] -= alpha;
    qr.r_diag[j] = alpha;
    const double d = dot_from(col, col, j, n);  // squared norm of the reflection vector
    auto reflect = [&](double* c) {
      const double f = 2.0 * dot_from(col, c, j, n) / d;
      for (Index i = j; i < n; ++i) c[i] -= f * col[i];
    };
    for (Index l = j + 1; l < k; ++l) reflect(a.col(l).data());
    reflect(qr.qty.data());
  }
  return qr;
}

Vector qr_coefficients(const HouseholderQr& qr) {
  const Index k = qr.r_diag.size();
  Vector beta(k);
  for (Index j = k - 1; j >= 0; --j) {
    double s = qr.qty[j];
    for (Index l = j + 1; l < k; ++l) s -= qr.a(j, l) * beta[l];
    beta[j] = s / qr.r_diag[j];
  }
  return beta;
}

Vector qr_inverse_gram_diagonal(const HouseholderQr& qr) {
  const Index k = qr.r_diag.size();
  Vector d = Vector::Zero(k);
  Vector z(k);
  // Column m of R^-1 solves R z = e_m; it is zero below row m.
  for (Index m = 0; m < k; ++m) {
    z[m] = 1.0 / qr.r_diag[m];
    for (Index j = m - 1; j >= 0; --j) {
      double s = 0.0;
      for (Index l = j + 1; l <= m; ++l) s += qr.a(j, l) * z[l];
      z[j] = -s / qr.r_diag[j];
    }
    for (Index j = 0; j <= m; ++j) d[j] += z[j] * z[j];
  }
  return d;
}

namespace {

// The fit on the k columns of x given their factorisation (R and Q'y are read
// in their leading k rows and columns only).
QrFit fit_from_qr(const HouseholderQr& qr, const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y,
                  std::string_view name) {
  const Index n = y.size();
  const Index k = x.cols();
  QrFit fit;
  fit.beta = qr_coefficients(qr);
  fit.resid = y;
  for (Index l = 0; l < k; ++l) {
    const double b = fit.beta[l];
    for (Index i = 0; i < n; ++i) fit.resid[i] -= x(i, l) * b;
  }
  fit.ssr = dot_from(fit.resid.data(), fit.resid.data(), 0, n);
  fit.s2 = fit.ssr / static_cast<double>(n - k);
  if (!(fit.s2 > 0.0 && std::isfinite(fit.s2))) throw DiagError::numerical_breakdown(name);
  fit.inv_gram_diag = qr_inverse_gram_diagonal(qr);
  return fit;
}

OlsDetailed detailed(const QrFit& fit, Index n) {
  const Index k = fit.beta.size();
  OlsDetailed out;
  out.t_values.resize(k);
  for (Index j = 0; j < k; ++j) out.t_values[j] = fit.beta[j] / std::sqrt(fit.s2 * fit.inv_gram_diag[j]);
  out.ssr = fit.ssr;
  out.nobs = static_cast<std::uint64_t>(n);
  out.k = static_cast<std::uint64_t>(k);
  return out;
}

}  // namespace

QrFit qr_fit(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y, std::string_view name) {
  const Index n = y.size();
  const Index k = x.cols();
  check_invariant(x.rows() == n, "qr_fit: every column must have the length of y");
  if (n <= k) throw DiagError::insufficient_data(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(k) + 1, name);
  return fit_from_qr(householder_qr(x, y, name), x, y, name);
}

OlsDetailed ols_detailed(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y,
                         std::string_view name) {
  return detailed(qr_fit(x, y, name), y.size());
}

OlsDetailed ols_detailed_leading(const HouseholderQr& qr, const Eigen::Ref<const Matrix>& x,
                                 const Eigen::Ref<const Vector>& y, Index k, std::string_view name) {
  check_invariant(k >= 1 && k <= qr.r_diag.size() && x.cols() == qr.r_diag.size() && y.size() > k,
                  "ols_detailed_leading: k must lie in 1 ... columns of the factorised x, below n");
  const HouseholderQr leading{qr.a.topLeftCorner(k, k), qr.r_diag.head(k), qr.qty.head(k)};
  return detailed(fit_from_qr(leading, x.leftCols(k), y, name), y.size());
}

OlsInterceptFit ols_with_intercept(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y,
                                   std::string_view name) {
  const Index n = y.size();
  const Index k = x.cols();
  check_invariant(x.rows() == n, "ols_with_intercept: every column must have the length of y");
  if (n < k + 2) throw DiagError::insufficient_data(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(k) + 2, name);

  // Centre every column and the response on its mean (divisor n), kept as
  // the row-major matrix [Xc | yc | zero padding].
  const Index m = k + 1;
  RowMatrix z = RowMatrix::Zero(n, (m + kLane - 1) / kLane * kLane);
  z.leftCols(k) = x;
  z.col(k) = y;
  const Eigen::Array<double, 1, Eigen::Dynamic> mean = centre_columns(z);

  // Rows 0..k-1 of the lower triangle give S = Xc'Xc, row k gives s = Xc'yc
  // and TSS.
  RowMatrix zz(m + 1, z.cols());
  lower_cross_products(z, m, zz);
  RowMatrix s(k, k);
  for (Index j = 0; j < k; ++j)
    for (Index l = 0; l <= j; ++l) s(j, l) = s(l, j) = zz(j, l);
  Vector sy(k);
  for (Index j = 0; j < k; ++j) sy[j] = zz(k, j);
  const double tss = zz(k, k);

  // Cholesky; a pivot at most 1e-13 of its diagonal entry (or NaN) means a
  // constant or collinear column.
  const std::optional<Matrix> factor = linalg::cholesky_lower(s, linalg::CholeskyTest::relative_pivot(kRelativePivot));
  if (!factor) throw DiagError::singular_lags(name);
  const Matrix& lower = *factor;

  // One step of iterative refinement on the normal equations.
  Vector beta = chol_solve(lower, sy);
  Vector rho(k);
  for (Index j = 0; j < k; ++j) {
    double t = sy[j];
    for (Index l = 0; l < k; ++l) t -= s(j, l) * beta[l];
    rho[j] = t;
  }
  beta += chol_solve(lower, rho);

  // Residuals (y_i - ybar) - sum_j beta_j (x_ji - xbar_j), column by column
  // over the contiguous input so that the rows run side by side.
  Vector e = y.array() - mean[k];
  for (Index j = 0; j < k; ++j) {
    const double b = beta[j];
    const double xbar = mean[j];
    for (Index i = 0; i < n; ++i) e[i] -= b * (x(i, j) - xbar);
  }
  double ssr = 0.0;
  for (Index i = 0; i < n; ++i) ssr += e[i] * e[i];
  if (tss <= 0.0) throw DiagError::constant_series(name);
  double r2 = 1.0 - ssr / tss;
  if (r2 < 0.0) r2 = 0.0;
  if (r2 > 1.0) r2 = 1.0;
  return {std::move(beta), r2};
}

}  // namespace velkor::diag
