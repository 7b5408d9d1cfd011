// Forecast-error variance decomposition under any structural impact matrix:
// S_h(i, j) = sum_{s<=h} Theta_s(i, j)^2 / sum_k sum_{s<=h} Theta_s(i, k)^2
// (Lütkepohl 2005, sec. 2.3.3).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::ident {

// S_0..S_H of structural_ma(b, impact, p, horizon). Throws IdentError.
std::vector<Matrix> structural_fevd(const Eigen::Ref<const Matrix>& b, const Eigen::Ref<const Matrix>& impact,
                                    std::uint64_t p, std::uint64_t horizon);

// S_0..S_H of Theta_0..Theta_H (square, equal shapes, finite). A variable
// with zero forecast-error variance fails. Throws IdentError.
std::vector<Matrix> structural_fevd_from_theta(std::span<const Matrix> theta);

}  // namespace velkor::ident
