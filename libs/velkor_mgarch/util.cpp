/*
 * Holds the matrix helpers shared by the CCC and DCC fits: the second-moment matrix of the
 * residual rows, rescaling a covariance to a correlation, the quadratic form z^T (L L^T)^-1 z from
 * a Cholesky factor, and the in-place DCC update of Q. corr_from_cov and quad_form need k doubles
 * of scratch. A small helper class provides this, keeping it on the stack up to 32 entries and
 * using the heap above that.
 */
#include "velkor_mgarch/util.hpp"

#include <cmath>
#include <vector>

#include "velkor_common/error.hpp"

namespace velkor::mgarch {

Matrix moment_matrix(const RowMatrix& rows, std::size_t t_count, std::size_t k) {
  check_invariant(static_cast<std::size_t>(rows.cols()) >= k && static_cast<std::size_t>(rows.rows()) >= t_count,
                  "moment_matrix: each row must hold at least k values");
  const Index kk = static_cast<Index>(k);
  Matrix s = Matrix::Zero(kk, kk);
  for (std::size_t t = 0; t < t_count; ++t) {
    // Rows are stepped by the full column count, so any columns past k are skipped.
    const double* z = rows.data() + t * static_cast<std::size_t>(rows.cols());
    for (Index j = 0; j < kk; ++j) {
      // Both triangles are accumulated separately instead of mirrored, which keeps every entry a
      // direct sum.
      for (Index i = 0; i < kk; ++i) s(i, j) += z[i] * z[j];
    }
  }
  s /= static_cast<double>(t_count);
  return s;
}

namespace {

// k doubles of scratch, on the stack for the usual sizes.
class Scratch {
 public:
  explicit Scratch(Index k) {
    // Up to 32 entries use the member array and anything larger uses heap_. data_ points at
    // whichever is in use.
    if (k > kStack) {
      heap_.resize(static_cast<std::size_t>(k));
      data_ = heap_.data();
    }
  }
  // Copying is deleted because a copy's data_ would still point into the source object's stack_.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  double* data() noexcept { return data_; }

 private:
  static constexpr Index kStack = 32;
  double stack_[kStack];
  std::vector<double> heap_;
  double* data_ = stack_;
};

}  // namespace

void corr_from_cov(const Matrix& s, Matrix& r) {
  const Index k = s.rows();
  r.resize(k, k);
  // The square roots of the diagonal, once each.
  Scratch scratch(k);
  double* d = scratch.data();
  for (Index i = 0; i < k; ++i) d[i] = std::sqrt(s(i, i));
  for (Index j = 0; j < k; ++j) {
    // Setting the diagonal to 1.0 directly avoids S_ii / (d_i d_i), which can round away from 1.
    for (Index i = 0; i < k; ++i) r(i, j) = i == j ? 1.0 : s(i, j) / (d[i] * d[j]);
  }
}

Matrix corr_from_cov(const Matrix& s) {
  Matrix r;
  corr_from_cov(s, r);
  return r;
}

double quad_form(const Matrix& l, const double* x) {
  const Index k = l.rows();
  Scratch scratch(k);
  double* w = scratch.data();
  double total = 0.0;
  // Solves L w = x row by row, and each w[i] uses the w[j] already found. For example, with L =
  // [2] and x = [3], w = 1.5 and the result is 2.25 = 3^2 / 4.
  for (Index i = 0; i < k; ++i) {
    double v = x[i];
    for (Index j = 0; j < i; ++j) v -= l(i, j) * w[j];
    v /= l(i, i);
    w[i] = v;
    total += v * v;
  }
  return total;
}

void advance_q(const Matrix& qbar, const double* z, double a, double b, Matrix& q) {
  const double c = 1.0 - a - b;
  const Index k = q.rows();
  for (Index j = 0; j < k; ++j) {
    // Each entry reads only its own old value before overwriting it, so updating q in place is
    // correct.
    for (Index i = 0; i < k; ++i) q(i, j) = c * qbar(i, j) + a * z[i] * z[j] + b * q(i, j);
  }
}

}  // namespace velkor::mgarch
