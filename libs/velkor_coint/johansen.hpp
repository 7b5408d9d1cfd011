// Johansen (1991) cointegration rank test with demeaned data (deterministic order 0).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::coint {

using CriticalRow = std::array<double, 3>;  // 90 %, 95 %, 99 %

struct JohansenResult {
  Vector eigenvalues;                        // k, descending
  Matrix eigenvectors;                       // k x k, V^T S_11 V = I
  Vector trace_stat;                         // entry r: H0 rank <= r
  Vector max_eig_stat;                       // entry r: rank r against r + 1
  std::vector<CriticalRow> trace_crit;       // entry r, for k - r common trends
  std::vector<CriticalRow> max_eig_crit;
  std::uint64_t k = 0;
  std::uint64_t n = 0;                       // T - k_ar_diff - 1
  std::uint64_t k_ar_diff = 0;

  // First r whose statistic does not exceed its 95 % value, k when all do;
  // none when that value is NaN (more than 12 common trends).
  std::optional<std::uint64_t> rank_trace() const;
  std::optional<std::uint64_t> rank_max_eig() const;
};

// Critical rows for d remaining common trends (NaN row for d = 0 or d > 12).
CriticalRow trace_critical_row(std::uint64_t d);
CriticalRow max_eig_critical_row(std::uint64_t d);

// Checks shared by the test and the VECM, in this order: at least one column,
// coint_rank <= k (when given), finite entries, T > k_ar_diff + 1, then
// n = T - k_ar_diff - 1 > k (k_ar_diff + 1). Returns n. Throws CointError.
Index usable_rows(const Eigen::Ref<const Matrix>& data, std::uint64_t k_ar_diff,
                  std::optional<std::uint64_t> coint_rank = std::nullopt);

// Test on a T x k matrix of levels, oldest row first, with k_ar_diff lagged
// differences. Throws CointError.
JohansenResult johansen(const Eigen::Ref<const Matrix>& data, std::uint64_t k_ar_diff);

}  // namespace velkor::coint
