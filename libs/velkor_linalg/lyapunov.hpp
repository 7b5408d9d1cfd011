// Discrete Lyapunov equation X = A X A^T + Q.
#pragma once

#include "velkor_common/types.hpp"

namespace velkor::linalg {

// Exact symmetry a(r, c) == a(c, r) off the diagonal; false when not square.
bool is_symmetric(const Eigen::Ref<const Matrix>& a);

// Solves X = a X a^T + q by doubling (Anderson and Moore 1979, sec. 6.7):
// X <- X + A X A^T, A <- A A, at most 100 times. Needs spectral radius of a < 1.
// A symmetric q gives a symmetric X. Throws LinalgError (NotSquare,
// DimensionMismatch, EmptyInput, NonFinite, EigenFailed, Unstable, NoConvergence).
Matrix solve_discrete_lyapunov(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& q);

}  // namespace velkor::linalg
