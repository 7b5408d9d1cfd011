// Vector error-correction model by Johansen's reduced-rank maximum likelihood.
#pragma once

#include <cstdint>

#include "velkor_common/types.hpp"

namespace velkor::coint {

// dy_t = alpha beta^T y_{t-1} + Gamma_1 dy_{t-1} + ... + Gamma_q dy_{t-q} + u_t,
// no deterministic terms.
struct VecmResult {
  Vector eigenvalues;  // k, descending
  Matrix alpha;        // k x r loadings
  Matrix beta;         // k x r, top r x r block the identity
  Matrix gamma;        // k x (k q), column block j multiplies dy_{t-j}
  Matrix sigma_u;      // k x k, divisor n
  std::uint64_t k = 0;
  std::uint64_t n = 0;  // T - q - 1
  std::uint64_t q = 0;
  std::uint64_t r = 0;
  double llf = 0.0;
};

// Fit on a T x k matrix of levels (oldest row first) with k_ar_diff lagged
// differences at cointegration rank coint_rank (0..k). Throws CointError.
VecmResult fit_vecm(const Eigen::Ref<const Matrix>& data, std::uint64_t k_ar_diff, std::uint64_t coint_rank);

}  // namespace velkor::coint
