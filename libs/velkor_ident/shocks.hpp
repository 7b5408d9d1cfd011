// Reduced-form residuals of one coefficient matrix, their orthogonalisation
// by a lower-triangular factor and the structural shocks of one rotation.
#pragma once

#include <cstdint>
#include <utility>

#include "velkor_common/types.hpp"

namespace velkor::ident {

// Y (T_eff x k) and X (T_eff x (1 + k p)) of a VAR with intercept:
// X[t] = (1, y_{t+p-1}', ..., y_t'). Checks p >= 1, T >= p + 1, then finite
// data. Throws IdentError.
std::pair<Matrix, Matrix> build_regressors(const Eigen::Ref<const Matrix>& data, std::uint64_t p);

// U = Y - X B. Shapes are the caller's contract.
Matrix reduced_form_residuals(const Eigen::Ref<const Matrix>& y, const Eigen::Ref<const Matrix>& x,
                              const Eigen::Ref<const Matrix>& b);

// Rows L^-1 u_t by forward substitution, reading only the lower triangle of
// l. Checks l is n x n and its diagonal non-zero and finite. Throws IdentError.
Matrix orthogonalized_residuals(const Eigen::Ref<const Matrix>& u, const Eigen::Ref<const Matrix>& l);

// eps = E Q. Shapes are the caller's contract.
Matrix structural_shocks(const Eigen::Ref<const Matrix>& e, const Eigen::Ref<const Matrix>& q);

}  // namespace velkor::ident
