// Proxy (external-instrument) identification of one structural shock
// (Stock and Watson 2018; Mertens and Ravn 2013; Montiel Olea, Stock and
// Watson 2021).
#pragma once

#include <cstdint>
#include <span>

#include "velkor_common/types.hpp"

namespace velkor::ident {

struct ProxySvar {
  Matrix irf;              // (H + 1) x n, row h = Psi_h impact
  Vector impact;           // n, unit * relative_impact; impact[nv] = unit
  Vector relative_impact;  // n, cov_um / cov_um[nv]
  Vector cov_um;           // n, Cov(m, u_j) over the finite proxy rows, divisor N
  Vector shock;            // T, u_t' Sigma_u^-1 b / (b' Sigma_u^-1 b), every row
  double first_stage_f = 0.0;  // t^2 of the regression of u[., nv] on 1 and m
  double reliability = 0.0;    // Corr(m, u[., nv])^2
  std::uint64_t n_proxy = 0;   // finite proxy values N
};

// The shock whose impact column is proportional to Cov(m, u) and raises
// variable nv by unit on impact. u is T x n, proxy T values (NaN or infinite
// = missing), psi the MA matrices Psi_0..Psi_H, sigma_u n x n; robust_f picks
// the HC1 first-stage F. Throws IdentError.
ProxySvar proxy_svar(const Eigen::Ref<const Matrix>& u, const Eigen::Ref<const Vector>& proxy,
                     std::span<const Matrix> psi, const Eigen::Ref<const Matrix>& sigma_u, std::uint64_t nv,
                     bool robust_f, double unit);

// x with sigma_u x = b by a plain Cholesky factorisation of the lower triangle
// (no jitter). Throws IdentError when sigma_u is not positive definite.
Vector spd_solve(const Eigen::Ref<const Matrix>& sigma_u, const Eigen::Ref<const Vector>& b);

}  // namespace velkor::ident
