// Small dense helpers of the filter and smoother. Sums run in index order;
// the allocating forms return a new result, the *_into forms write into
// caller storage of the right size (no allocation).
#pragma once

#include "velkor_common/types.hpp"

namespace velkor::ssm {

// A x over the first len(x) columns of A; a column whose x_j is exactly 0.0 is
// skipped, so a non-finite entry there does not reach the result.
Vector mat_vec(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Vector>& x);
void mat_vec_into(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Vector>& x, Eigen::Ref<Vector> out);

// A' x: entry j is sum_{i < len(x)} A(i, j) x_i; zeros when x is empty.
Vector mat_t_vec(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Vector>& x);
void mat_t_vec_into(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Vector>& x, Eigen::Ref<Vector> out);

// (A B) A'. The _into form uses tmp (A.rows x B.cols) as scratch; out may alias b.
Matrix sandwich(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b);
void sandwich_into(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b, Eigen::Ref<Matrix> tmp,
                   Eigen::Ref<Matrix> out);

// (A' B) A. The _into form uses tmp (A.cols x B.cols) as scratch; out may alias b.
Matrix sandwich_t(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b);
void sandwich_t_into(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b, Eigen::Ref<Matrix> tmp,
                     Eigen::Ref<Matrix> out);

// The len(u) x len(v) matrix with entries (s u_i) v_j.
Matrix outer_scaled(double s, const Eigen::Ref<const Vector>& u, const Eigen::Ref<const Vector>& v);

// Row i of M as a vector of length M.cols.
Vector row_to_vec(const Eigen::Ref<const Matrix>& m, Index i);

// out = A B and out = A' B, each entry summed over k in ascending order; out
// must not alias a or b.
void mul_into(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b, Eigen::Ref<Matrix> out);
void t_mul_into(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b, Eigen::Ref<Matrix> out);
// out = A B' (out must not alias a or b).
void mul_t_into(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b, Eigen::Ref<Matrix> out);

// Sets both entries of every pair i < j to (P(i, j) + P(j, i)) * 0.5.
void symmetrize_in_place(Eigen::Ref<Matrix> p);

// Plain sum of x_i y_i in index order.
double dot(const Eigen::Ref<const Vector>& x, const Eigen::Ref<const Vector>& y);

// The same operations on contiguous column-major storage (leading dimension =
// rows), for the per-period loops: the functions above call these.
namespace kernel {

// Sums start from the first term (not from +0.0): the same values, one
// dependent addition fewer per sum. The kernels the filter's fixed-size loop
// uses are always inlined (and the products fully unrolled at its sizes): it
// keeps its state in registers only if they are.
[[gnu::always_inline]] inline double dot(const double* x, const double* y, Index n) {
  if (n == 0) return 0.0;
  double s = x[0] * y[0];
  for (Index i = 1; i < n; ++i) s += x[i] * y[i];
  return s;
}

// out (rows) = A x over the first nx columns of A (rows x >= nx), skipping x_j == 0.
[[gnu::always_inline]] inline void mat_vec(const double* a, Index rows, const double* x, Index nx, double* out) {
  bool first = true;
  for (Index j = 0; j < nx; ++j) {
    const double xj = x[j];
    if (xj == 0.0) continue;
    const double* col = a + j * rows;
    if (first) {
      for (Index i = 0; i < rows; ++i) out[i] = col[i] * xj;
      first = false;
    } else {
      for (Index i = 0; i < rows; ++i) out[i] += col[i] * xj;
    }
  }
  if (first)
    for (Index i = 0; i < rows; ++i) out[i] = 0.0;
}

// out (cols) = A' x, A rows x cols, x of length nx <= rows.
inline void mat_t_vec(const double* a, Index rows, Index cols, const double* x, Index nx, double* out) {
  for (Index j = 0; j < cols; ++j) out[j] = dot(a + j * rows, x, nx);
}

// out (rows x cols) = A (rows x inner) B (inner x cols).
[[gnu::always_inline]] inline void mul(const double* a, Index rows, Index inner, const double* b, Index cols, double* out) {
#pragma GCC unroll 8
  for (Index j = 0; j < cols; ++j) {
    double* o = out + j * rows;
    if (inner == 0) {
#pragma GCC unroll 8
      for (Index i = 0; i < rows; ++i) o[i] = 0.0;
      continue;
    }
    const double b0j = b[j * inner];
#pragma GCC unroll 8
    for (Index i = 0; i < rows; ++i) o[i] = a[i] * b0j;
#pragma GCC unroll 8
    for (Index k = 1; k < inner; ++k) {
      const double bkj = b[k + j * inner];
      const double* ak = a + k * rows;
#pragma GCC unroll 8
      for (Index i = 0; i < rows; ++i) o[i] += ak[i] * bkj;
    }
  }
}

// out (cols_a x cols) = A' (inner x cols_a) B (inner x cols).
inline void t_mul(const double* a, Index inner, Index cols_a, const double* b, Index cols, double* out) {
  for (Index j = 0; j < cols; ++j)
    for (Index i = 0; i < cols_a; ++i) out[i + j * cols_a] = dot(a + i * inner, b + j * inner, inner);
}

// out (rows x rows_b) = A (rows x inner) B' (B rows_b x inner).
[[gnu::always_inline]] inline void mul_t(const double* a, Index rows, Index inner, const double* b, Index rows_b, double* out) {
#pragma GCC unroll 8
  for (Index j = 0; j < rows_b; ++j) {
    double* o = out + j * rows;
    if (inner == 0) {
#pragma GCC unroll 8
      for (Index i = 0; i < rows; ++i) o[i] = 0.0;
      continue;
    }
    const double bj0 = b[j];
#pragma GCC unroll 8
    for (Index i = 0; i < rows; ++i) o[i] = a[i] * bj0;
#pragma GCC unroll 8
    for (Index k = 1; k < inner; ++k) {
      const double bjk = b[j + k * rows_b];
      const double* ak = a + k * rows;
#pragma GCC unroll 8
      for (Index i = 0; i < rows; ++i) o[i] += ak[i] * bjk;
    }
  }
}

// out (m x m) = (A B) A' for square m x m A and B, tmp m x m scratch; out may be b.
[[gnu::always_inline]] inline void sandwich(const double* a, const double* b, Index m, double* tmp, double* out) {
  mul(a, m, m, b, m, tmp);
  mul_t(tmp, m, m, a, m, out);
}

// out (m x m) = (A' B) A; out may be b.
inline void sandwich_t(const double* a, const double* b, Index m, double* tmp, double* out) {
  t_mul(a, m, m, b, m, tmp);
  mul(tmp, m, m, a, m, out);
}

[[gnu::always_inline]] inline void symmetrize(double* p, Index m) {
  for (Index j = 1; j < m; ++j)
    for (Index i = 0; i < j; ++i) {
      const double s = (p[i + j * m] + p[j + i * m]) * 0.5;
      p[i + j * m] = s;
      p[j + i * m] = s;
    }
}

}  // namespace kernel

}  // namespace velkor::ssm
