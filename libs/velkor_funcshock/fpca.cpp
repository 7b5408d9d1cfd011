// Functional principal components (Ramsay and Silverman 2005, ch. 8) on the
// grid points themselves, without quadrature weights, as used by Inoue and
// Rossi (2021) for yield-curve shocks.
#include "velkor_funcshock/fpca.hpp"

#include <algorithm>
#include <cmath>

namespace velkor::funcshock {

Fpca functional_pca(const Eigen::Ref<const Matrix>& curves, std::uint64_t n_factors) {
  const Index t_len = curves.rows();
  const Index m = curves.cols();
  if (t_len == 0) throw FuncShockError::empty_input("curves (T x M panel)");
  if (m == 0) throw FuncShockError::empty_input("curves (each row must have at least one grid point)");
  // The message names no row, so one pass in storage order serves.
  if (!curves.allFinite()) throw FuncShockError::non_finite("curves");
  if (t_len == 1)
    throw FuncShockError::dimension_mismatch("curves: a covariance needs at least 2 observations (rows)", 2, 1);
  const auto mm = static_cast<std::uint64_t>(m);
  if (n_factors == 0 || n_factors > mm) throw FuncShockError::invalid_factor_count(n_factors, mm);
  const auto k = static_cast<Index>(n_factors);

  Fpca out;
  const double tt = static_cast<double>(t_len);
  out.mean = curves.colwise().sum().transpose() / tt;
  // One pass over the panel in row blocks that stay in cache, accumulated on
  // the lower triangle and mirrored.
  constexpr Index kBlock = 256;
  Matrix cov = Matrix::Zero(m, m);
  Matrix block;
  for (Index r = 0; r < t_len; r += kBlock) {
    const Index len = std::min(kBlock, t_len - r);
    block = curves.middleRows(r, len).rowwise() - out.mean.transpose();
    cov.selfadjointView<Eigen::Lower>().rankUpdate(block.transpose());
  }
  cov /= tt;
  cov.triangularView<Eigen::StrictlyUpper>() = cov.transpose();
  out.total = cov.trace();
  // Equal rows leave only rounding noise in x - mean: report them as such.
  bool identical = true;
  for (Index t = 1; t < t_len && identical; ++t) identical = curves.row(t) == curves.row(0);
  if (out.total <= 0.0 || identical) throw FuncShockError::zero_variance();

  Eigen::SelfAdjointEigenSolver<Matrix> eig(cov);
  if (eig.info() != Eigen::Success) throw FuncShockError::eigen_no_convergence();
  out.eigenfunctions.resize(m, k);
  out.eigenvalues.resize(k);
  for (Index j = 0; j < k; ++j) {
    Vector phi = eig.eigenvectors().col(m - 1 - j);
    Index at = 0;
    double largest = 0.0;
    for (Index i = 0; i < m; ++i) {
      if (std::abs(phi[i]) > largest) {
        largest = std::abs(phi[i]);
        at = i;
      }
    }
    if (phi[at] < 0.0) phi = -phi;
    out.eigenfunctions.col(j) = phi;
    out.eigenvalues[j] = eig.eigenvalues()[m - 1 - j];
  }
  out.scores.resize(t_len, k);
  for (Index r = 0; r < t_len; r += kBlock) {
    const Index len = std::min(kBlock, t_len - r);
    block = curves.middleRows(r, len).rowwise() - out.mean.transpose();
    out.scores.middleRows(r, len).noalias() = block * out.eigenfunctions;
  }
  out.explained = out.eigenvalues / out.total;
  return out;
}

}  // namespace velkor::funcshock
