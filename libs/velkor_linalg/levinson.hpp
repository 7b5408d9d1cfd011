// Sample autocovariances and the Durbin-Levinson recursion.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::linalg {

// gamma(0..nlags) of y around its mean, every lag divided by n.
// Throws LinalgError (EmptyInput, DimensionMismatch when n < nlags + 1, NonFinite).
Vector autocovariances_biased(const Eigen::Ref<const Vector>& y, std::uint64_t nlags);

struct LevinsonDurbin {
  std::vector<Vector> phis;  // phis[k-1]: the k coefficients of the order-k fit, lag 1 first
  Vector pacf;               // p + 1 entries: 1, phi_11, ..., phi_pp
  Vector sigma2;             // p + 1 innovation variances: gamma(0), then sigma2[k-1] (1 - phi_kk^2)
};

// AR(1..p) fits from autocovariances gamma(0..p) (Durbin 1960; Brockwell and
// Davis 1991, sec. 5.2); entries beyond p are ignored. Throws LinalgError
// (EmptyInput, DimensionMismatch, NonFinite, NotPositiveDefinite).
LevinsonDurbin levinson_durbin(const Eigen::Ref<const Vector>& acov, std::uint64_t order);

}  // namespace velkor::linalg
