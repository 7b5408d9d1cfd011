// Maximum forecast-error-variance (max-share) identification of one shock
// (Uhlig 2004; Francis, Owyang, Roush and DiCecio 2014; Barsky and Sims 2011).
#pragma once

#include <cstdint>
#include <span>

#include "velkor_common/types.hpp"

namespace velkor::ident {

// Sign rule of the identified shock: the window sum of the target's response,
// the target's impact response, or the eigensolver's sign.
enum class MaxShareSign { Cumsum, Impact, None };

struct MaxShareShock {
  Matrix irf;          // (H + 1) x k, row h = Theta_h q after the sign rule
  Vector impact;       // k, a copy of row 0 of irf
  Vector q;            // k, unit rotation of the orthogonalised shocks
  Vector fev_share;    // H + 1, share of the target's FEV accumulated over 0..h
  Vector eigenvalues;  // ascending; k, or k - 1 with the impact excluded
  double share_window = 0.0;  // largest eigenvalue / trace of the full objective matrix
};

// Objective matrix S (k x k) on the target rows v_h of Theta_0..Theta_H:
// window weighting sum_{h0..h1} v_h v_h', cumulative weighting
// sum_{h0..h1} (sum_{s<=h} v_s v_s') / (sum_{s<=h} |v_s|^2). The arguments are
// those max_share_shock has validated. Throws IdentError.
Matrix objective_matrix(std::span<const Matrix> theta, std::uint64_t target, std::uint64_t h0, std::uint64_t h1,
                        bool cumulative, std::uint64_t k);

// The unit-variance rotation q of the orthogonalised shocks (Theta_h, k x k,
// h = 0..H) maximising q' S q, optionally with zero impact on the target
// (q orthogonal to v_0). Throws IdentError.
MaxShareShock max_share_shock(std::span<const Matrix> theta, std::uint64_t target, std::uint64_t h0,
                              std::uint64_t h1, bool exclude_impact, bool cumulative, MaxShareSign sign);

}  // namespace velkor::ident
