// The Fry-Pagan (2011) median target: the one draw whose responses are
// jointly closest, in standardised squared distance, to the pointwise median.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::ident {

// Response variable i to shock j at horizon h.
struct TargetCell {
  std::uint64_t variable = 0;
  std::uint64_t shock = 0;
  std::uint64_t horizon = 0;
};

struct MedianTargetResult {
  std::vector<Matrix> median_irf;  // pointwise type-7 medians, H + 1 of n x n
  std::uint64_t mt_index = 0;      // position of the median-target draw
  double mt_statistic = 0.0;
};

// draws: a non-empty list of Theta_0..Theta_H (n x n); cells with zero
// variance over the draws are left out of the statistic (divisor D).
// Throws IdentError.
MedianTargetResult median_target(const std::vector<std::vector<Matrix>>& draws,
                                 const std::vector<TargetCell>& targets);

}  // namespace velkor::ident
