// Automatic block length for the stationary and circular block bootstraps.
#pragma once

#include "velkor_common/types.hpp"

namespace velkor::bootstrap {

struct BlockLengths {
  double stationary;  // expected block length 1/p of the stationary bootstrap
  double circular;    // block length of the circular block bootstrap
};

// Politis and White (2004) with the correction of Patton, Politis and White
// (2009): flat-top lag-window estimates, bandwidth from the sample
// autocorrelations. Both lengths lie in [1, ceil(min(3 sqrt(n), n/3))] and are
// not rounded. Throws BootstrapError (EmptySample, NonFinite, TooShort, Degenerate).
BlockLengths optimal_block_length(const Eigen::Ref<const Vector>& y);

}  // namespace velkor::bootstrap
