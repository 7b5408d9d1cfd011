/*
 * Computes moving-average (impulse-response) matrices of a VAR and the quantities built on them.
 * The free ma_rep validates the lag matrices and runs the recursion Phi_h = sum_j Phi_{h-j} A_j.
 * VarResults::ma_rep also covers a VAR(0). orth_ma_rep and irf post-multiply by the lower Cholesky
 * factor of sigma_u, and fevd turns cumulative squared orthogonal responses into shares of
 * variance.
 */
#include "velkor_var/irf.hpp"

#include <new>

#include "velkor_var/error.hpp"
#include "velkor_var/estimate.hpp"

namespace velkor::var {
namespace {

// H + 1 matrices must be countable; a horizon near 2^64 is an allocation failure.
std::size_t list_length(std::uint64_t horizon) {
  // Rejecting horizon ≥ max_size also keeps horizon + 1 from overflowing.
  if (horizon >= std::vector<Matrix>().max_size()) throw std::bad_alloc();
  return static_cast<std::size_t>(horizon) + 1;
}

}  // namespace

std::vector<Matrix> ma_rep(std::span<const Matrix> coefs, std::uint64_t horizon) {
  if (coefs.empty()) throw VarError::invalid_argument("coefs must contain at least one lag matrix");
  const Index n = coefs[0].rows();
  if (n == 0) throw VarError::invalid_argument("coefs matrices must be non-empty");
  for (const Matrix& a : coefs) {
    if (a.rows() != n)
      throw VarError::dimension_mismatch("all VAR coefficient matrices must be square of one size",
                                         static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(a.rows()));
    if (a.cols() != n)
      throw VarError::dimension_mismatch("all VAR coefficient matrices must be square of one size",
                                         static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(a.cols()));
    if (!a.allFinite()) throw VarError::non_finite("coefs");
  }
  const std::size_t count = list_length(horizon);
  const std::size_t p = coefs.size();
  std::vector<Matrix> phi;
  phi.reserve(count);
  // Phi_0 is the identity: a unit shock moves only its own variable on impact.
  phi.push_back(Matrix::Identity(n, n));
  for (std::size_t h = 1; h < count; ++h) {
    Matrix next = Matrix::Zero(n, n);
    // Phi_h = sum over j = 1 to min(p, h) of Phi_{h-j} A_j. For p = 1 this reduces to Phi_h =
    // A_1^h.
    for (std::size_t j = 1; j <= std::min(p, h); ++j) next.noalias() += phi[h - j] * coefs[j - 1];
    phi.push_back(std::move(next));
  }
  return phi;
}

std::vector<Matrix> VarResults::ma_rep(std::uint64_t horizon) const {
  // Calls the free function, which rechecks the stored lag matrices.
  if (lags > 0) return var::ma_rep(coefs, horizon);
  // A VAR(0) has no dynamics: the identity, then zeros.
  const auto n = static_cast<Index>(k);
  std::vector<Matrix> phi(list_length(horizon), Matrix::Zero(n, n));
  phi[0].setIdentity();
  return phi;
}

std::vector<Matrix> VarResults::orth_ma_rep(std::uint64_t horizon) const {
  const Matrix p = chol_lower(sigma_u, "sigma_u");
  std::vector<Matrix> theta = ma_rep(horizon);
  // Theta_h = Phi_h P with P P' = sigma_u, so the shocks become orthogonal with unit variance.
  for (Matrix& m : theta) m = m * p;
  return theta;
}

Irf VarResults::irf(std::uint64_t horizon) const {
  Irf out;
  out.irfs = ma_rep(horizon);
  // A sigma_u that fails Cholesky throws here, after the plain responses have been computed.
  const Matrix p = chol_lower(sigma_u, "sigma_u");
  out.orth_irfs.reserve(out.irfs.size());
  for (const Matrix& m : out.irfs) out.orth_irfs.emplace_back(m * p);
  return out;
}

// Lütkepohl (2005), sec. 2.3.3: the share of shock j in the h-step MSE of
// variable i is sum_{m<h} Theta_m(i, j)^2 over the row total.
std::vector<Matrix> VarResults::fevd(std::uint64_t periods) const {
  if (periods == 0) throw VarError::invalid_argument("fevd needs at least one period");
  // Horizon periods - 1 yields exactly periods matrices, for horizons 1 to periods.
  const std::vector<Matrix> theta = orth_ma_rep(periods - 1);
  const auto n = static_cast<Index>(k);
  const auto rows = static_cast<Index>(theta.size());
  Matrix acc = Matrix::Zero(n, n);
  // One matrix per variable i: row h holds the shares of each shock in that variable's (h +
  // 1)-step MSE.
  std::vector<Matrix> out(k, Matrix::Zero(rows, n));
  for (Index h = 0; h < rows; ++h) {
    // acc accumulates squared orthogonal responses, so after step h it holds sum over m ≤ h of
    // Theta_m(i, j)².
    acc += theta[static_cast<std::size_t>(h)].cwiseAbs2();
    for (Index i = 0; i < n; ++i) {
      double s = 0.0;
      for (Index j = 0; j < n; ++j) s += acc(i, j);
      // A row total of zero or less leaves the shares undefined, so the function throws instead of
      // dividing.
      if (s <= 0.0) throw VarError::not_positive_definite("forecast MSE diagonal in fevd");
      // Each row is normalised by its total, so the shares in it sum to 1.
      out[static_cast<std::size_t>(i)].row(h) = acc.row(i) / s;
    }
  }
  return out;
}

}  // namespace velkor::var
