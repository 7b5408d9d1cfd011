// Companion matrix of a VAR and eigenvalue moduli.
#pragma once

#include <complex>
#include <span>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::linalg {

// kp x kp companion matrix of y_t = A_1 y_{t-1} + ... + A_p y_{t-p}: top block
// row [A_1 ... A_p], identity blocks below it (Lütkepohl 2005, eq. 2.1.8).
// coefs[i] = A_{i+1}, k x k, row = equation. Throws LinalgError.
Matrix companion_from_var(const std::vector<Matrix>& coefs);

// Largest eigenvalue modulus of a square real matrix.
// Throws LinalgError (NotSquare, EmptyInput, NonFinite, EigenFailed).
double spectral_radius(const Eigen::Ref<const Matrix>& a);

// Largest hypot(re, im); NaN moduli are skipped; 0 for an empty list.
double max_modulus(std::span<const std::complex<double>> z);
inline double max_modulus(const Eigen::VectorXcd& z) {
  return max_modulus(std::span<const std::complex<double>>(z.data(), static_cast<std::size_t>(z.size())));
}

}  // namespace velkor::linalg
