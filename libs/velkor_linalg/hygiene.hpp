// Symmetrisation and a Cholesky factorisation with a diagonal-jitter ladder.
#pragma once

#include <cstdint>

#include "velkor_common/types.hpp"

namespace velkor::linalg {

// (m + m^T) / 2 of a square m, each pair summed before halving. 0 x 0 gives 0 x 0.
// Throws LinalgError (NotSquare, NonFinite, also when a sum overflows).
Matrix symmetrize(const Eigen::Ref<const Matrix>& m);

struct JitteredCholesky {
  Matrix factor;              // lower L, L L^T = S + jitter I with S = symmetrize(m); zeros above
  double jitter = 0.0;        // diagonal shift of the successful attempt; 0 when none was needed
  std::uint64_t attempts = 0; // factorisations tried, the successful one included (1 to 6)

  // 2 sum_i ln L(i, i): log-determinant of S + jitter I (not of the input). 0 when empty.
  double log_det() const;
};

// Lower Cholesky factor of the symmetric part S of m, shifting the diagonal by
// 0, then scale*1e-12, 1e-11, ... up to about scale*1e-8 (scale = mean |S(i, i)|,
// 1 when that is 0) until the factorisation succeeds; each try starts from S.
// Throws LinalgError (NotSquare, EmptyInput, NonFinite, CholeskyFailed).
JitteredCholesky jittered_cholesky(const Eigen::Ref<const Matrix>& m);

// Working memory of jittered_cholesky_into, reused across calls: after the
// first call of a size no further allocation happens.
struct CholeskyWorkspace {
  Matrix sym;  // the symmetric part S
};

// jittered_cholesky with every attempt factorised in place in factor.factor
// (n x n, zeros above the diagonal) and S kept in `work`. Same ladder,
// results and errors; factor.jitter and factor.attempts are set.
void jittered_cholesky_into(const Eigen::Ref<const Matrix>& m, JitteredCholesky& factor, CholeskyWorkspace& work);

}  // namespace velkor::linalg
