/*
 * Strict Cholesky factorisation plus the solves, inverse and log-determinant built on its lower
 * factor. Two in-place kernels do the work: a sequential column loop with a pivot floor, and
 * Eigen's LLT on a Ref. ladder_attempt_in_place chooses between them by size, and cholesky_lower
 * dispatches on the CholeskyTest kind before adding that kind's extra checks. Every one-call
 * wrapper returns nullopt whenever cholesky_lower does.
 */
#include "velkor_linalg/cholesky.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velkor_linalg/error.hpp"

namespace velkor::linalg {

namespace {

// Largest order factored by the sequential loop in a jitter-ladder attempt;
// small matrices (the per-date correlation matrices of the multivariate
// models) skip Eigen's block machinery.
constexpr Index kScalarLimit = 16;

// Sequential column loop in place over the lower triangle of t. The pivot d_j
// fails unless d_j > max(rel |t(j, j)|, abs) (t(j, j) still holds a(j, j) when
// it is read). Each entry's products are subtracted one by one, c ascending.
bool sequential_in_place(Matrix& t, double rel, double abs) {
  const Index n = t.rows();
  for (Index j = 0; j < n; ++j) {
    double x = t(j, j);
    for (Index c = 0; c < j; ++c) x -= t(j, c) * t(j, c);
    // The floor is taken from the original a(j, j), which is still in t(j, j) because the pivot is
    // written only afterwards. With rel = 0 and abs = 0 the pivot just has to be > 0, and a NaN
    // pivot always fails the negated test.
    const double floor = rel == 0.0 ? abs : std::max(rel * std::abs(t(j, j)), abs);
    if (!(x > floor)) return false;
    const double d = std::sqrt(x);
    t(j, j) = d;
    for (Index i = j + 1; i < n; ++i) {
      // Entries left of column j already hold L, while t(i, j) still holds a(i, j); that is why
      // the sweep goes column by column.
      double v = t(i, j);
      for (Index c = 0; c < j; ++c) v -= t(i, c) * t(j, c);
      t(i, j) = v / d;
    }
  }
  return true;
}

// Eigen's blocked LLT in place; false only when it stops at a pivot <= 0.
bool eigen_in_place(Matrix& t) {
  // An LLT built on a Ref factors t in place in its lower triangle, with no copy.
  Eigen::LLT<Eigen::Ref<Matrix>> llt(t);
  return llt.info() == Eigen::Success;
}

void check_square(const Eigen::Ref<const Matrix>& a) {
  if (a.rows() != a.cols()) throw LinalgError::not_square("a", a.rows(), a.cols());
}

}  // namespace

bool ladder_attempt_in_place(Matrix& t) {
  const bool ok = t.rows() <= kScalarLimit ? sequential_in_place(t, 0.0, 0.0) : eigen_in_place(t);
  if (!ok) return false;
  // Only the lower triangle is factored, so clearing above the diagonal turns t into L. allFinite
  // then catches the NaN pivots that Eigen's info lets through.
  t.triangularView<Eigen::StrictlyUpper>().setZero();
  return t.allFinite();
}

std::optional<Matrix> cholesky_lower(const Eigen::Ref<const Matrix>& a, const CholeskyTest& test) {
  check_square(a);
  const Index n = a.rows();
  using Kind = CholeskyTest::Kind;
  if (test.kind == Kind::NoJitter) {
    if (n == 0) return std::nullopt;
    Matrix t(n, n);
    for (Index i = 0; i < n; ++i) {
      for (Index j = 0; j <= i; ++j) {
        // NoJitter factors the symmetric part; for example a(0, 1) = 2 and a(1, 0) = 4 give 3 in
        // both places.
        const double v = (a(j, i) + a(i, j)) * 0.5;
        if (!std::isfinite(v)) return std::nullopt;
        t(i, j) = v;
        t(j, i) = v;
      }
    }
    if (!ladder_attempt_in_place(t)) return std::nullopt;
    for (Index i = 0; i < n; ++i)
      if (!(t(i, i) * t(i, i) > test.floor * std::abs(a(i, i)))) return std::nullopt;
    return t;
  }
  // The other kinds factor a copy of a as given, and only its lower triangle is read.
  Matrix t = a;
  if (test.kind == Kind::RelativePivot) {
    // The absolute floor of the smallest normal double rejects pivots that are tiny or subnormal
    // even when floor is 0.
    if (!sequential_in_place(t, test.floor, std::numeric_limits<double>::min())) return std::nullopt;
    t.triangularView<Eigen::StrictlyUpper>().setZero();
    return t;
  }
  if (!eigen_in_place(t)) return std::nullopt;
  t.triangularView<Eigen::StrictlyUpper>().setZero();
  switch (test.kind) {
    case Kind::EigenInfo:
      break;
    case Kind::PositiveDiagonal:
      if (!(t.diagonal().array() > 0.0).all()) return std::nullopt;
      break;
    case Kind::FiniteFactor:
      if (!t.allFinite()) return std::nullopt;
      break;
    // EigenInfo adds no check, so a NaN pivot leaves NaN in the returned factor.
    default:
      break;
  }
  return t;
}

std::optional<Matrix> cholesky_upper(const Eigen::Ref<const Matrix>& a, const CholeskyTest& test) {
  std::optional<Matrix> l = cholesky_lower(a, test);
  if (!l) return std::nullopt;
  return Matrix(l->transpose());
}

Matrix solve_with_lower(const Matrix& l, Matrix b) {
  // First the forward solve with L, then the backward solve with L^T, in place on the by-value
  // copy of b.
  l.triangularView<Eigen::Lower>().solveInPlace(b);
  l.transpose().triangularView<Eigen::Upper>().solveInPlace(b);
  return b;
}

Vector solve_with_lower(const Matrix& l, Vector b) {
  l.triangularView<Eigen::Lower>().solveInPlace(b);
  l.transpose().triangularView<Eigen::Upper>().solveInPlace(b);
  return b;
}

// Solving against the identity gives the inverse column by column.
Matrix inverse_from_lower(const Matrix& l) { return solve_with_lower(l, Matrix(Matrix::Identity(l.rows(), l.cols()))); }

double ln_det_from_lower(const Matrix& l) {
  double s = 0.0;
  // The determinant of a is the square of the product of L's diagonal, hence twice the sum of the
  // logs.
  for (Index i = 0; i < l.rows(); ++i) s += std::log(l(i, i));
  return 2.0 * s;
}

std::optional<double> ln_det_spd(const Eigen::Ref<const Matrix>& a, const CholeskyTest& test) {
  const std::optional<Matrix> l = cholesky_lower(a, test);
  if (!l) return std::nullopt;
  return ln_det_from_lower(*l);
}

std::optional<Matrix> solve_spd(const Eigen::Ref<const Matrix>& a, Matrix b, const CholeskyTest& test) {
  const std::optional<Matrix> l = cholesky_lower(a, test);
  if (!l) return std::nullopt;
  // The shape of b is checked only after a successful factor, so a matrix that fails the test
  // returns nullopt even when b's rows are wrong.
  if (b.rows() != a.rows()) throw LinalgError::dimension_mismatch("b rows", a.rows(), b.rows());
  return solve_with_lower(*l, std::move(b));
}

std::optional<Vector> solve_spd(const Eigen::Ref<const Matrix>& a, Vector b, const CholeskyTest& test) {
  const std::optional<Matrix> l = cholesky_lower(a, test);
  if (!l) return std::nullopt;
  if (b.size() != a.rows()) throw LinalgError::dimension_mismatch("b rows", a.rows(), b.size());
  return solve_with_lower(*l, std::move(b));
}

std::optional<Matrix> inv_spd(const Eigen::Ref<const Matrix>& a, const CholeskyTest& test) {
  const std::optional<Matrix> l = cholesky_lower(a, test);
  if (!l) return std::nullopt;
  return inverse_from_lower(*l);
}

}  // namespace velkor::linalg
