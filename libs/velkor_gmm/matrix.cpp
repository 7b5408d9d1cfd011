/*
 * Inverts symmetric positive definite matrices through a Cholesky factor and turns every failure
 * into GmmError::singular with the caller's label; also converts between Eigen matrices, row-major
 * vectors and column lists.
 */
#include "velkor_gmm/matrix.hpp"

#include "velkor_linalg/cholesky.hpp"

namespace velkor::gmm {
namespace {

// Relative pivot floor against the diagonal entry of the matrix itself, the
// rule of the least-squares engine.
constexpr double kPivotRelTol = 1e-13;

}  // namespace

Matrix spd_inverse(const Matrix& a, std::string_view label) {
  // Checking finiteness before factoring means a NaN or infinite entry is reported as singular
  // under the caller's label.
  if (!a.allFinite()) throw GmmError::singular(label);
  std::optional<Matrix> inv = linalg::inv_spd(a, linalg::CholeskyTest::relative_pivot(kPivotRelTol));
  // inv_spd returns no value when a pivot fails the relative test, which is reported the same way
  // as a non-finite input.
  if (!inv) throw GmmError::singular(label);
  return std::move(*inv);
}

Matrix solve_spd(const Matrix& a, const Matrix& b, std::string_view label) { return spd_inverse(a, label) * b; }

std::vector<double> mat_to_rowmajor(const Matrix& m) {
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(m.size()));
  for (Index i = 0; i < m.rows(); ++i)
    for (Index j = 0; j < m.cols(); ++j) out.push_back(m(i, j));
  return out;
}

Matrix mat_from_cols(const std::vector<Vector>& columns) {
  // An empty list gives a 0 x 0 matrix; otherwise the row count comes from the first column.
  const Index n = columns.empty() ? 0 : columns[0].size();
  Matrix m(n, static_cast<Index>(columns.size()));
  for (std::size_t j = 0; j < columns.size(); ++j) m.col(static_cast<Index>(j)) = columns[j];
  return m;
}

Matrix col_vec(const Vector& v) { return Matrix(v); }

}  // namespace velkor::gmm
