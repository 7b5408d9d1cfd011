// Functional VAR scenario (Inoue and Rossi 2021): a VAR on [scores, y] with
// the scores ordered first; the score innovations are set to w and the
// outcome's own Cholesky shock to zero.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_funcshock/error.hpp"

namespace velkor::funcshock {

struct FvarScenario {
  std::vector<std::uint64_t> horizons;  // 0 ... H
  Vector weights;                       // w, K
  Matrix responses;                     // (H + 1) x (K + 1): the K scores, then y
  Vector response_outcome;              // last column of responses
  double implied_outcome_innovation = 0.0;  // response of y at h = 0
};

// scores is T x K. Throws FuncShockError: empty y or scores, misaligned rows,
// no score columns, non-finite scores or y, w not of length K or non-finite,
// or a VAR-engine failure (wrapped).
FvarScenario fvar_scenario(const Eigen::Ref<const Matrix>& scores, const Vector& y, const Vector& w,
                           std::uint64_t lags, std::uint64_t horizon);

}  // namespace velkor::funcshock
