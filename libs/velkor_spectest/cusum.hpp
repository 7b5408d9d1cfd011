// Brown, Durbin and Evans (1975) CUSUM test on recursive residuals.
#pragma once

#include <optional>
#include <vector>

#include "velkor_spectest/common.hpp"

namespace velkor::spectest {

struct CusumTest {
  std::vector<double> recursive_residuals;  // w_t, t = k .. n-1
  std::vector<double> path;                 // cumulative sum of w over sigma
  std::vector<double> bound_upper;          // a (sqrt(m) + 2 (r+1) / sqrt(m)), m = n - k
  std::vector<double> bound_lower;          // -bound_upper
  double sigma = 0.0;                       // sqrt(SSR / (n - k)) of the full-sample fit
  double a = 0.948;                         // 5 % bound coefficient
};

// Standardised CUSUM path of the recursive residuals of y on the k columns,
// with the 5 % lines. Throws SpecTestError: InsufficientDof for n <= k,
// ExactFit when sigma is not positive and finite, SingularDesign
// ("recursive-residual window") when the first t >= k rows are not of full
// rank.
CusumTest cusum_test(const Vector& y, const Columns& columns);

// S^-1 (full symmetric) of a symmetric k x k S via its lower Cholesky factor,
// without regularisation; nullopt when a pivot is not strictly positive.
std::optional<Matrix> inv_spd(const Matrix& s);

}  // namespace velkor::spectest
