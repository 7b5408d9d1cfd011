// The ratio jump statistic of Barndorff-Nielsen and Shephard (2006).
#pragma once

#include "velkor_common/types.hpp"
#include "velkor_realized/error.hpp"

namespace velkor::realized::jump {

// Studentized ratio z = sqrt(n) ((RV - BV)/RV) / sqrt(max(TQ/BV^2, 1) ((pi/2)^2 + pi - 5)),
// asymptotically standard normal without jumps; large positive z signals a
// jump. No p-value. Throws RealizedError with the checks of realized
// variance, bipower variation and tripower quarticity in that order, then
// ZeroVariation when RV or BV is not positive.
double bns_jump_ratio(const Eigen::Ref<const Vector>& r);

}  // namespace velkor::realized::jump
