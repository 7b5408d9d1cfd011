// Non-Gaussian identification of the SVAR impact matrix by a deterministic
// symmetric FastICA (Hyvärinen 1999; Lanne, Meitz and Saikkonen 2017;
// Gouriéroux, Monfort and Renne 2017).
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::ident {

struct FastIcaFit {
  Matrix W;  // k x k unmixing matrix, row i = component i
  bool converged = false;
  std::uint64_t n_iter = 0;
};

struct NonGaussianSvar {
  Matrix impact;                     // B = Sigma^{1/2} Q, ordered and signed
  std::vector<Matrix> irf;           // Theta_0..Theta_H for the columns of impact
  Matrix rotation;                   // Q, same order and signs
  Vector shock_kurtosis;             // excess kurtosis of each shock, final order
  bool converged = false;
  std::uint64_t n_iter = 0;
  std::vector<std::uint64_t> order;  // order[j] = FastICA component in column j
};

// V diag(l_i^power) V' of a symmetric positive-definite a (square). Throws
// IdentError on an eigen failure or a non-positive eigenvalue.
Matrix sym_matrix_power(const Eigen::Ref<const Matrix>& a, double power);

// Excess kurtosis m4 / m2^2 - 3 (population moments) of the first n entries
// of column j; NaN when m2 <= 0.
double excess_kurtosis(const Eigen::Ref<const Matrix>& x, Index j, Index n);

// Symmetric FastICA with the log-cosh contrast (g = tanh) on centred, white
// data zc (n x k), started from the identity; stops when no unmixing
// direction moves by tol or more, or after max_iter iterations.
// Throws IdentError.
FastIcaFit fastica_symmetric(const Eigen::Ref<const Matrix>& zc, std::uint64_t max_iter, double tol);

// Impact matrix and responses from the residuals resid (n x k), sigma_u and
// the coefficients b ((1 + k p) x k, intercept row first). Columns are sorted
// by |excess kurtosis| (or by column norm), largest first, and signed so the
// largest-magnitude entry is positive. Throws IdentError.
NonGaussianSvar nongaussian_svar(const Eigen::Ref<const Matrix>& resid, const Eigen::Ref<const Matrix>& sigma,
                                 const Eigen::Ref<const Matrix>& b, std::uint64_t lags, std::uint64_t horizon,
                                 std::uint64_t max_iter, bool order_by_colnorm, double tol);

}  // namespace velkor::ident
