// Small dense-matrix operations of the GMM estimators.
#pragma once

#include <string_view>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_gmm/error.hpp"

namespace velkor::gmm {

// Inverse of a symmetric positive definite matrix from its Cholesky factor.
// A non-finite entry, or a pivot not above max(1e-13 |a_jj|, the smallest
// normal double), throws GmmError::singular(label).
Matrix spd_inverse(const Matrix& a, std::string_view label);
// A^-1 b for symmetric positive definite A, as spd_inverse(a, label) * b.
Matrix solve_spd(const Matrix& a, const Matrix& b, std::string_view label);
// The entries of m row by row.
std::vector<double> mat_to_rowmajor(const Matrix& m);
// The matrix whose column j is columns[j] (all of one length).
Matrix mat_from_cols(const std::vector<Vector>& columns);
// v as an n x 1 matrix.
Matrix col_vec(const Vector& v);

}  // namespace velkor::gmm
