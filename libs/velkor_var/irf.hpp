// Moving-average representation, impulse responses and the forecast-error
// variance decomposition of a VAR (operations declared in results.hpp).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_var/results.hpp"

namespace velkor::var {

// Impulse responses at horizons 0..H; entry (i, j) of each matrix is the
// response of variable i to shock j.
struct Irf {
  std::vector<Matrix> irfs;       // Phi_h: unit reduced-form innovations
  std::vector<Matrix> orth_irfs;  // Theta_h = Phi_h P: one-s.d. Cholesky shocks
};

// MA matrices Phi_0..Phi_H of the lag matrices A_1..A_p (square, one order,
// finite), Lütkepohl (2005), eq. (2.1.22). Throws VarError.
std::vector<Matrix> ma_rep(std::span<const Matrix> coefs, std::uint64_t horizon);

}  // namespace velkor::var
