// Ljung-Box and Box-Pierce portmanteau statistics for every lag up to nlags.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_diag/error.hpp"

namespace velkor::diag {

struct LjungBoxResult {
  std::vector<std::uint64_t> lags;  // 1 .. nlags
  Vector lb_stat;                   // entry i for lag i + 1
  Vector lb_pvalue;
  Vector bp_stat;
  Vector bp_pvalue;
  std::uint64_t nobs = 0;  // series length
};

// Q_LB(k) = n(n+2) sum_{j<=k} r_j^2/(n-j) (Ljung & Box 1978) and
// Q_BP(k) = n sum_{j<=k} r_j^2 (Box & Pierce 1970), each against chi2(k).
// Requires finite x, n >= 2 and 1 <= nlags <= n - 1; throws DiagError.
LjungBoxResult ljung_box(const Eigen::Ref<const Vector>& x, std::uint64_t nlags);

}  // namespace velkor::diag
