// Functional principal components of a panel of curves on a shared grid.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_funcshock/error.hpp"

namespace velkor::funcshock {

struct Fpca {
  Vector mean;            // mean curve, M
  Matrix eigenfunctions;  // M x K, column k = phi_k, unit length, sign-normalised
  Matrix scores;          // T x K, (x_t - mean)' phi_k
  Vector eigenvalues;     // K, decreasing
  Vector explained;       // K, eigenvalue / total
  double total = 0.0;     // trace of the covariance
};

// Demeans the T x M panel (row t = curve t), eigendecomposes Xc'Xc / T and
// keeps the K leading eigenfunctions, each with its entry of largest
// magnitude positive. Throws FuncShockError: empty panel or grid, a
// non-finite value, T = 1, K outside 1..M, identical curves, no convergence.
Fpca functional_pca(const Eigen::Ref<const Matrix>& curves, std::uint64_t n_factors);

}  // namespace velkor::funcshock
