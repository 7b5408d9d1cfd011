// Long-run (Blanchard and Quah 1989) identification: the long-run impact
// matrix is the lower Cholesky factor of C(1) Sigma_u C(1)', its columns
// assigned to shocks by the caller's zero pattern.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::ident {

// A long-run zero: entry (variable, shock) of C(1) B is zero.
using LongRunZero = std::pair<std::uint64_t, std::uint64_t>;

struct LongRunSvar {
  std::vector<Matrix> irf;     // Theta_h = Phi_h B, h = 0..H, n x n
  Matrix impact;               // B, u_t = B eps_t
  Matrix long_run;             // C(1) B
  Matrix long_run_multiplier;  // C(1) = (I - A_1 - ... - A_p)^-1
};

// ord (n entries): column c of the lower Cholesky factor belongs to shock
// ord[c]. No list gives the identity; a list must give the n shocks the zero
// counts 0..n-1, each on the leading variables. Throws IdentError.
std::vector<std::uint64_t> resolve_ordering(const std::optional<std::vector<LongRunZero>>& restrictions,
                                            std::uint64_t n);

// Structural responses under long-run zero restrictions from the lag matrices
// A_1..A_p (n x n) and sigma_u; normalize_impact makes the impact diagonal
// non-negative instead of the recursive long-run effects positive.
// Throws IdentError.
LongRunSvar long_run_svar(std::span<const Matrix> coefs, const Eigen::Ref<const Matrix>& sigma_u,
                          std::uint64_t horizon, const std::optional<std::vector<LongRunZero>>& restrictions,
                          bool normalize_impact);

// Running sums of the responses: entry h is Theta_0 + ... + Theta_h.
std::vector<Matrix> cumulative_responses(std::span<const Matrix> irf);

// FEVD of the (h + 1)-step forecast error for h = 0..H: squared responses
// accumulated over 0..h, each row over its total. A row whose total is not
// positive is zeros, where structural_fevd_from_theta throws. Responses of
// unequal or non-square shapes are an InternalError.
std::vector<Matrix> long_run_fevd(std::span<const Matrix> irf);

}  // namespace velkor::ident
