/*
 * Implements the dense matrix steps of the Johansen reduced-rank regression: column demeaning,
 * least-squares residuals, moment matrices, the generalised symmetric eigenproblem, and Cholesky
 * or LU log-determinants and inverses. Each positive-definite routine goes through the local
 * cholesky_lower wrapper, so a failed or non-finite factor becomes
 * CointError::not_positive_definite carrying the caller's matrix name. reduced_rank_eig takes the
 * matrices that moment produces; the routines keep no shared state.
 */
#include "velkor_coint/linalg.hpp"

#include "velkor_coint/error.hpp"
#include "velkor_linalg/cholesky.hpp"
#include "velkor_linalg/error.hpp"

namespace velkor::coint {

namespace {

// Lower Cholesky factor of m; a non-finite factor (a NaN pivot) fails too.
Matrix cholesky_lower(const Eigen::Ref<const Matrix>& m, std::string_view name) {
  // The finite_factor test also rejects a factor holding NaN, which an ordinary LLT lets through;
  // an empty optional means failure.
  std::optional<Matrix> l = linalg::cholesky_lower(m, linalg::CholeskyTest::finite_factor());
  if (!l) throw CointError::not_positive_definite(name);
  return std::move(*l);
}

}  // namespace

void demean_columns(Matrix& m) {
  const Index rows = m.rows();
  // With no rows each mean would be 0/0; returning early leaves the matrix as it was.
  if (rows == 0) return;
  for (Index j = 0; j < m.cols(); ++j) {
    double sum = 0.0;
    // Summed in row order, e.g. column {1, 2, 6} has mean 3 and becomes {-2, -1, 3}.
    for (Index i = 0; i < rows; ++i) sum += m(i, j);
    const double mean = sum / static_cast<double>(rows);
    m.col(j).array() -= mean;
  }
}

Matrix partial_out(const Eigen::Ref<const Matrix>& y, const Eigen::Ref<const Matrix>& z) {
  // The residuals are Y itself, and no QR is built on an n x 0 matrix.
  if (z.cols() == 0) return y;
  const Eigen::ColPivHouseholderQR<Matrix> qr(z);
  const Matrix b = qr.solve(y);
  Matrix resid = y;
  // noalias is valid because resid does not overlap z or b, so no temporary is made for the
  // product.
  resid.noalias() -= z * b;
  return resid;
}

Matrix moment(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b) {
  Matrix s(a.cols(), b.cols());
  const double n = static_cast<double>(a.rows());
  for (Index j = 0; j < b.cols(); ++j)
    for (Index i = 0; i < a.cols(); ++i) s(i, j) = a.col(i).dot(b.col(j)) / n;
  return s;
}

ReducedRankEig reduced_rank_eig(const Eigen::Ref<const Matrix>& s00, const Eigen::Ref<const Matrix>& s01,
                                const Eigen::Ref<const Matrix>& s11) {
  const Index k = s11.rows();
  // S_00 is factored before S_11, so when both are bad the error names S_00.
  const Matrix s00_inv = linalg::inverse_from_lower(cholesky_lower(s00, "S_00"));
  const Matrix a = (s01.transpose() * s00_inv) * s01;
  const Matrix l = cholesky_lower(s11, "S_11");

  // L^-1 by forward substitution, column by column.
  Matrix l_inv = Matrix::Zero(k, k);
  for (Index c = 0; c < k; ++c) {
    l_inv(c, c) = 1.0 / l(c, c);
    for (Index i = c + 1; i < k; ++i) {
      double sum = 0.0;
      for (Index m = c; m < i; ++m) sum += l(i, m) * l_inv(m, c);
      // Forward substitution: l_inv(i, c) = -(sum of l(i, m) l_inv(m, c) for m = c..i-1) / l(i,
      // i). For L = [[2, 0], [1, 4]] this gives 0.5 and 0.25 on the diagonal and l_inv(1, 0) = -(1
      // * 0.5) / 4 = -0.125.
      l_inv(i, c) = -sum / l(i, i);
    }
  }

  Matrix g = (l_inv * a) * l_inv.transpose();
  // G is symmetric only up to rounding; averaging each off-diagonal pair makes it exactly
  // symmetric, since SelfAdjointEigenSolver reads only the lower triangle.
  for (Index i = 0; i < k; ++i)
    for (Index j = 0; j < i; ++j) {
      const double v = (g(i, j) + g(j, i)) * 0.5;
      g(i, j) = v;
      g(j, i) = v;
    }

  const Eigen::SelfAdjointEigenSolver<Matrix> eig(g);
  if (eig.info() != Eigen::Success)
    throw CointError::linalg(linalg::LinalgError::eigen_failed("Johansen reduced-rank eigenproblem"));
  // With W orthonormal, V = L^-T W gives V^T S_11 V = W^T L^-1 L L^T L^-T W = I.
  const Matrix v = l_inv.transpose() * eig.eigenvectors();

  // The solver returns ascending eigenvalues; the test wants them descending.
  ReducedRankEig out{Vector(k), Matrix(k, k)};
  // The same reversed index is used for eigenvalue and eigenvector, so each pair stays together.
  for (Index j = 0; j < k; ++j) {
    out.eigenvalues(j) = eig.eigenvalues()(k - 1 - j);
    out.eigenvectors.col(j) = v.col(k - 1 - j);
  }
  return out;
}

double ln_det_spd(const Eigen::Ref<const Matrix>& m, std::string_view name) {
  return linalg::ln_det_from_lower(cholesky_lower(m, name));
}

Matrix inv_spd(const Eigen::Ref<const Matrix>& m, std::string_view name) {
  return linalg::inverse_from_lower(cholesky_lower(m, name));
}

Matrix inv_general(const Eigen::Ref<const Matrix>& m, std::string_view name) {
  // A singular input shows up as non-finite entries in the LU inverse; this check is what detects
  // it.
  const Matrix inv = Eigen::PartialPivLU<Matrix>(m).inverse();
  if (!inv.allFinite()) throw CointError::singular(name);
  return inv;
}

}  // namespace velkor::coint
