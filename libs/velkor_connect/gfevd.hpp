// Generalized forecast-error variance decomposition (Pesaran and Shin 1998).
#pragma once

#include <span>

#include "velkor_common/types.hpp"

namespace velkor::connect {

// theta (N x N): entry (i, j) the share of variable i's forecast-error variance
// over horizons 0..H due to shocks in j, rows normalised to sum to 1
// (Diebold and Yilmaz 2012). psi holds Psi_0..Psi_H (N x N each), sigma the
// residual covariance. Throws ConnectError.
Matrix generalized_fevd(std::span<const Matrix> psi, const Eigen::Ref<const Matrix>& sigma);

}  // namespace velkor::connect
