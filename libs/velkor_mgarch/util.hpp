// Matrix helpers of the correlation step: moments, correlation from a
// covariance, the quadratic form of a Cholesky factor and the DCC update.
#pragma once

#include <cstddef>

#include "velkor_common/types.hpp"

namespace velkor::mgarch {

// T rows of k values, one row per date.
using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// (1/T) sum_t z_t z_t^T over the first t_count rows and k columns of rows,
// every entry accumulated.
Matrix moment_matrix(const RowMatrix& rows, std::size_t t_count, std::size_t k);

// R with d_i = sqrt(S_ii), R_ii = 1 exactly and R_ij = S_ij / (d_i d_j);
// no guard against a zero diagonal. r is resized to match s.
void corr_from_cov(const Matrix& s, Matrix& r);
Matrix corr_from_cov(const Matrix& s);

// x^T (L L^T)^-1 x: sum of squares of the forward-substitution solution of
// L w = x, for the first k = L.rows() entries of x.
double quad_form(const Matrix& l, const double* x);

// The DCC step in place: Q_ij <- (1 - a - b) qbar_ij + a z_i z_j + b Q_ij,
// with 1 - a - b formed once.
void advance_q(const Matrix& qbar, const double* z, double a, double b, Matrix& q);

}  // namespace velkor::mgarch
