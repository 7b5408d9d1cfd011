#include "velkor_diag/ols.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkor::diag {
namespace {

constexpr double kRelativePivot = 1e-13;
constexpr double kMinNormal = std::numeric_limits<double>::min();  // 2.2250738585072014e-308

// Plain sequential sum of a[i] * b[i] over rows [from, n).
double dot_from(const double* a, const double* b, Index from, Index n) {
  double s = 0.0;
  for (Index i = from; i < n; ++i) s += a[i] * b[i];
  return s;
}

}  // namespace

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

  // Centre every column and the response on its mean (divisor n).
  const double nn = static_cast<double>(n);
  Matrix xc(n, k);
  for (Index j = 0; j < k; ++j) {
    double s = 0.0;
    for (Index i = 0; i < n; ++i) s += x(i, j);
    const double mean = s / nn;
    for (Index i = 0; i < n; ++i) xc(i, j) = x(i, j) - mean;
  }
  double ysum = 0.0;
  for (Index i = 0; i < n; ++i) ysum += y[i];
  const double ymean = ysum / nn;
  Vector yc(n);
  for (Index i = 0; i < n; ++i) yc[i] = y[i] - ymean;

  Matrix s(k, k);
  Vector sy(k);
  for (Index j = 0; j < k; ++j) {
    for (Index l = 0; l <= j; ++l) s(j, l) = s(l, j) = dot_from(xc.col(j).data(), xc.col(l).data(), 0, n);
    sy[j] = dot_from(xc.col(j).data(), yc.data(), 0, n);
  }

  // Cholesky, row by row; a pivot at most 1e-13 of its diagonal entry means a
  // constant or collinear column.
  Matrix lower = Matrix::Zero(k, k);
  for (Index r = 0; r < k; ++r) {
    for (Index c = 0; c <= r; ++c) {
      double m = s(r, c);
      for (Index i = 0; i < c; ++i) m -= lower(r, i) * lower(c, i);
      if (c < r) {
        lower(r, c) = m / lower(c, c);
      } else {
        if (m <= std::max(kRelativePivot * std::abs(s(r, r)), kMinNormal)) throw DiagError::singular_lags(name);
        lower(r, r) = std::sqrt(m);
      }
    }
  }

  // One step of iterative refinement on the normal equations.
  Vector beta = chol_solve(lower, sy);
  Vector rho(k);
  for (Index j = 0; j < k; ++j) {
    double t = sy[j];
    for (Index l = 0; l < k; ++l) t -= s(j, l) * beta[l];
    rho[j] = t;
  }
  beta += chol_solve(lower, rho);

  double tss = 0.0;
  double ssr = 0.0;
  for (Index i = 0; i < n; ++i) {
    double e = yc[i];
    for (Index j = 0; j < k; ++j) e -= beta[j] * xc(i, j);
    tss += yc[i] * yc[i];
    ssr += e * e;
  }
  if (tss <= 0.0) throw DiagError::constant_series(name);
  double r2 = 1.0 - ssr / tss;
  if (r2 < 0.0) r2 = 0.0;
  if (r2 > 1.0) r2 = 1.0;
  return {std::move(beta), r2};
}

}  // namespace velkor::diag
