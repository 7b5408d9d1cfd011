#include "velkor_gmm/matrix.hpp"

#include <cmath>
#include <limits>

namespace velkor::gmm {
namespace {

// Relative pivot floor against the diagonal entry of the matrix itself, the
// rule of the least-squares engine.
constexpr double kPivotRelTol = 1e-13;

}  // namespace

Matrix spd_inverse(const Matrix& a, std::string_view label) {
  const Index k = a.rows();
  if (!a.allFinite()) throw GmmError::singular(label);
  Matrix l = Matrix::Zero(k, k);
  for (Index j = 0; j < k; ++j) {
    double d = a(j, j);
    for (Index p = 0; p < j; ++p) d -= l(j, p) * l(j, p);
    const double floor = std::max(kPivotRelTol * std::abs(a(j, j)), std::numeric_limits<double>::min());
    if (!(d > floor)) throw GmmError::singular(label);
    l(j, j) = std::sqrt(d);
    for (Index i = j + 1; i < k; ++i) {
      double v = a(i, j);
      for (Index p = 0; p < j; ++p) v -= l(i, p) * l(j, p);
      l(i, j) = v / l(j, j);
    }
  }
  Matrix inv = Matrix::Identity(k, k);
  l.triangularView<Eigen::Lower>().solveInPlace(inv);
  l.transpose().triangularView<Eigen::Upper>().solveInPlace(inv);
  return inv;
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
  const Index n = columns.empty() ? 0 : columns[0].size();
  Matrix m(n, static_cast<Index>(columns.size()));
  for (std::size_t j = 0; j < columns.size(); ++j) m.col(static_cast<Index>(j)) = columns[j];
  return m;
}

Matrix col_vec(const Vector& v) { return Matrix(v); }

}  // namespace velkor::gmm
