// Classical and Bollerslev-Wooldridge (1992) robust standard errors of a
// GARCH-family estimate from a numerical Hessian and numerical scores.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "velkor_garch/model.hpp"

namespace velkor::garch {

struct StdErrors {
  std::vector<double> se_mle;     // k, parameter order
  std::vector<double> se_robust;  // k, parameter order
};

using Rows = std::vector<std::vector<double>>;

// Hessian of -l by central differences with steps max(|theta_i|, 0.1) 2^-13,
// scores by forward differences with steps max(|theta_i|, 0.1) 2^-26; the
// classical covariance A^-1 / T and the sandwich A^-1 B A^-1 / T, A the
// Hessian over T and B the score covariance (divisor T - 1). For GARCH and
// GJR an omega within two Hessian steps of zero takes relative steps
// (omega 2^-13 and omega 2^-26), so that the perturbed points stay valid
// for returns in decimal units. Throws GarchError: a perturbed point
// outside the valid region, SingularHessian.
StdErrors std_errors(const GarchModel& model, std::span<const double> theta, std::size_t nobs);

// a b for matrices held as lists of rows.
Rows matmul(const Rows& a, const Rows& b);

namespace detail {
// Inverse by Gauss-Jordan elimination with partial pivoting (among equal
// pivot magnitudes the last row); throws SingularHessian for a pivot that is
// not finite or below 1e-300 in magnitude.
Rows gauss_jordan_inverse(Rows a);
}  // namespace detail

}  // namespace velkor::garch
