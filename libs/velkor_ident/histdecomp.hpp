// Historical decomposition of a VAR sample into a deterministic baseline and
// the accumulated contributions of the structural shocks.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::ident {

struct HistoricalDecomposition {
  std::vector<Matrix> contributions;  // K_t, [t](variable, shock), t = 0..T_eff-1
  std::vector<Matrix> irfs;           // Theta_0..Theta_H
  Matrix baseline;                    // T_eff x n
  Matrix shocks;                      // T_eff x n
  std::uint64_t n_vars = 0;
  std::uint64_t t_eff = 0;
};

// The decomposition for coefficients b ((1 + n p) x n, intercept row first),
// covariance sigma and rotation q (impact L q, L = jittered Cholesky of
// sigma), responses up to horizon >= T_eff - 1. Throws IdentError.
HistoricalDecomposition decompose(const Eigen::Ref<const Matrix>& data, const Eigen::Ref<const Matrix>& b,
                                  const Eigen::Ref<const Matrix>& sigma, const Eigen::Ref<const Matrix>& q,
                                  std::uint64_t lags, std::uint64_t horizon);

// K_t[i, j] = sum_{s<=t} Theta_s[i, j] eps[t - s, j] for t = 0..T_eff-1.
// Throws IdentError when fewer than T_eff responses are given.
std::vector<Matrix> hd_recursion(std::span<const Matrix> theta, const Eigen::Ref<const Matrix>& eps);

// K_t[i, j] alone. The caller guarantees j < n, t < T_eff and t + 1 responses.
double hd_cell(std::span<const Matrix> theta, const Eigen::Ref<const Matrix>& eps, std::uint64_t i, std::uint64_t j,
               std::uint64_t t);

// Per shock: K_end[i, j] - K_{start-1}[i, j] when 0 < start != end, else
// K_end[i, j]. The caller guarantees start <= end < T_eff.
std::vector<double> episode_contribution_cells(std::span<const Matrix> theta, const Eigen::Ref<const Matrix>& eps,
                                               std::uint64_t i, std::uint64_t start, std::uint64_t end);

// Lag matrices A_1..A_p (A_l the transposed l-th block of b) and intercept c.
std::pair<std::vector<Matrix>, Vector> coefs_and_intercept(const Eigen::Ref<const Matrix>& b, std::uint64_t n,
                                                           std::uint64_t p);

// The zero-shock path from the actual pre-sample rows, T_eff x n. Throws
// IdentError.
Matrix baseline_path(std::span<const Matrix> a, const Eigen::Ref<const Vector>& c,
                     const Eigen::Ref<const Matrix>& data, std::uint64_t p);

}  // namespace velkor::ident
