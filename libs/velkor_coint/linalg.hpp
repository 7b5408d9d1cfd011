// Matrix routines shared by the Johansen test and the VECM.
#pragma once

#include <string_view>

#include "velkor_common/types.hpp"

namespace velkor::coint {

// Subtracts from every column its mean (sum in row order over the row count).
// Leaves a matrix without rows or columns unchanged.
void demean_columns(Matrix& m);

// Least-squares residuals Y - Z B, B minimising ||Z B - Y|| (column-pivoting
// Householder QR, so a rank-deficient Z, e.g. a zero column, is handled).
// A Z without columns returns a copy of Y. Y is n x m, Z is n x q.
Matrix partial_out(const Eigen::Ref<const Matrix>& y, const Eigen::Ref<const Matrix>& z);

// a^T b / rows: the moment matrices S_ij = R_i^T R_j / n.
Matrix moment(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& b);

struct ReducedRankEig {
  Vector eigenvalues;   // k, descending
  Matrix eigenvectors;  // k x k, column j for eigenvalue j, V^T S_11 V = I
};

// Solves |lambda S_11 - S_10 S_00^-1 S_01| = 0 (Johansen 1991) through the
// symmetric problem L^-1 S_10 S_00^-1 S_01 L^-T with S_11 = L L^T.
// Throws CointError (NotPositiveDefinite "S_00"/"S_11", Linalg on eigensolver failure).
ReducedRankEig reduced_rank_eig(const Eigen::Ref<const Matrix>& s00, const Eigen::Ref<const Matrix>& s01,
                                const Eigen::Ref<const Matrix>& s11);

// log det of a symmetric positive definite matrix by Cholesky; 0 when empty.
// Throws CointError::NotPositiveDefinite naming `name`.
double ln_det_spd(const Eigen::Ref<const Matrix>& m, std::string_view name);

// Inverse of a symmetric positive definite matrix by Cholesky.
// Throws CointError::NotPositiveDefinite naming `name`.
Matrix inv_spd(const Eigen::Ref<const Matrix>& m, std::string_view name);

// Inverse by LU with partial pivoting. Throws CointError::Singular naming
// `name` when an entry of the inverse is NaN or infinite.
Matrix inv_general(const Eigen::Ref<const Matrix>& m, std::string_view name);

}  // namespace velkor::coint
