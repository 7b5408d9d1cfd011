// Design checks and matrix routines shared by the static and dynamic
// recession models; the normal and logistic functions they evaluate.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_recession/error.hpp"

namespace velkor::recession {

struct DesignShape {
  std::size_t n = 0;  // observations
  std::size_t k = 0;  // predictor columns
};

// Checks, first failure thrown: n = 0; no columns; per column a wrong length
// ("x column 0".."x column 2", then "an x column") then a non-finite value;
// per observation a non-finite y then one other than 0 or 1; all-zero or
// all-one y; k >= n.
DesignShape validate(const Eigen::Ref<const Vector>& y, const std::vector<Vector>& x);

// sum_j b_j x_j, n values.
Vector linear_index(const std::vector<Vector>& x, const Eigen::Ref<const Vector>& b, std::size_t n);

// Inverse of a symmetric positive-definite k x k matrix through its Cholesky
// factor; RecessionError::singular_information when the factorisation fails,
// needs a diagonal jitter, or has a pivot below 1e-13 of its diagonal entry.
// Symmetric, so the row-major and column-major layouts coincide.
Matrix inv_spd_rowmajor(const Matrix& a);

// Standard errors sqrt(cov_jj) (NaN where cov_jj <= 0) and z = b / se.
std::pair<Vector, Vector> se_and_z(const Eigen::Ref<const Vector>& params, const Matrix& cov);

// McFadden's null log-likelihood n (ybar ln ybar + (1 - ybar) ln(1 - ybar)).
double null_loglik(const Eigen::Ref<const Vector>& y);

namespace detail {

// Steps 4-5 of validate: the response is finite, binary and not degenerate.
void check_response(const Eigen::Ref<const Vector>& y);

}  // namespace detail

// Phi(x) and 1 - Phi(x) = Phi(-x), each as erfc of a scaled argument.
double norm_cdf(double x) noexcept;
double norm_sf(double x) noexcept;
// phi(x) = exp(-x^2/2) / sqrt(2 pi).
double norm_pdf(double x) noexcept;
// 1 / (1 + exp(-eta)) in the branch that cannot overflow.
double logistic(double eta) noexcept;

}  // namespace velkor::recession
