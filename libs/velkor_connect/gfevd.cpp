/*
 * Computes the generalized forecast-error variance decomposition from the moving-average matrices
 * Psi_0..Psi_H and a residual covariance, and validates every input before any arithmetic. The
 * checks run in a fixed order: psi present, sigma non-empty, sigma square, each Psi of sigma's
 * order, all values finite, sigma diagonal positive. The first failing check decides the error.
 * One pass over psi then accumulates numerators and own-variance denominators, and each row of
 * theta is rescaled to sum to 1.
 */
#include "velkor_connect/gfevd.hpp"

#include <cmath>
#include <cstdint>

#include "velkor_connect/error.hpp"

namespace velkor::connect {

// Pesaran and Shin (1998), eq. (10): theta(i, j) is proportional to
// sigma_jj^-1 sum_h (e_i' Psi_h Sigma e_j)^2 over sum_h e_i' Psi_h Sigma Psi_h' e_i;
// each row is then scaled to sum to 1 (Diebold and Yilmaz 2012).
Matrix generalized_fevd(std::span<const Matrix> psi, const Eigen::Ref<const Matrix>& sigma) {
  if (psi.empty()) throw ConnectError::invalid_argument("psi must contain at least Psi_0");
  const Index n = sigma.rows();
  if (n == 0) throw ConnectError::invalid_argument("sigma must be non-empty");
  const auto nu = static_cast<std::uint64_t>(n);
  if (sigma.cols() != n)
    throw ConnectError::dimension_mismatch("sigma must be square", nu, static_cast<std::uint64_t>(sigma.cols()));
  for (const Matrix& m : psi) {
    if (m.rows() != n || m.cols() != n)
      throw ConnectError::dimension_mismatch("every Psi_h must be square of sigma's order", nu,
                                             static_cast<std::uint64_t>(m.rows() != n ? m.rows() : m.cols()));
  }
  if (!sigma.allFinite()) throw ConnectError::non_finite("sigma");
  for (const Matrix& m : psi)
    if (!m.allFinite()) throw ConnectError::non_finite("psi");
  for (Index j = 0; j < n; ++j)
    if (!(sigma(j, j) > 0.0)) throw ConnectError::not_positive("sigma diagonal entry");

  Matrix num = Matrix::Zero(n, n);
  Vector den = Vector::Zero(n);
  Matrix t(n, n);
  for (const Matrix& m : psi) {
    // T = Psi_h Sigma, so row i of T dotted with row i of Psi_h is e_i' Psi_h Sigma Psi_h' e_i,
    // and the squared entries of T are the numerator terms.
    t.noalias() = m * sigma;
    for (Index i = 0; i < n; ++i) {
      double own = 0.0;
      for (Index l = 0; l < n; ++l) own += t(i, l) * m(i, l);
      den(i) = own + den(i);
    }
    num.array() += t.array().square();
  }

  Matrix theta(n, n);
  for (Index i = 0; i < n; ++i) {
    if (!(den(i) > 0.0)) throw ConnectError::not_positive("own-variable forecast-error variance");
    double s = 0.0;
    for (Index j = 0; j < n; ++j) {
      theta(i, j) = num(i, j) / (sigma(j, j) * den(i));
      s += theta(i, j);
    }
    // The row sum can still be zero after den(i) passed if every squared entry of T underflowed.
    if (!(s > 0.0)) throw ConnectError::not_positive("generalized-FEVD row sum");
    theta.row(i) /= s;
  }
  return theta;
}

}  // namespace velkor::connect
