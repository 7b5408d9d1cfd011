// Sample autocorrelations with Bartlett standard errors and partial
// autocorrelations (Durbin-Levinson on the biased autocorrelations, or
// successive OLS regressions on lags).
#pragma once

#include <cstdint>
#include <string_view>

#include "velkor_common/types.hpp"
#include "velkor_diag/error.hpp"

namespace velkor::diag {

struct AcfResult {
  Vector acf;          // r_0 .. r_nlags, r_0 = 1
  Vector bartlett_se;  // 0, sqrt(1/n), sqrt((1 + 2 sum_{i<j} r_i^2) / n), ...
};

// r_0 .. r_nlags of x about its mean: r_j = c_j / n / gamma_0, or
// c_j / (n - j) / gamma_0 when adjusted, with c_j = sum_t (x_t - m)(x_{t+j} - m)
// and gamma_0 = sum (x_t - m)^2 / n. Throws DiagError::constant_series (named
// `name`) when gamma_0 is not positive. Callers check finiteness and
// nlags < n.
Vector autocorrelations(const Eigen::Ref<const Vector>& x, std::uint64_t nlags, bool adjusted, std::string_view name);

// Autocorrelations and their Bartlett (1946) standard errors under the MA(j-1)
// null. Requires finite x, n >= 2 and 1 <= nlags <= n - 1; throws DiagError.
AcfResult acf(const Eigen::Ref<const Vector>& x, std::uint64_t nlags, bool adjusted);

// Partial autocorrelations 1, p_1 .. p_nlags by the Durbin-Levinson recursion
// on the biased (divisor n) autocorrelations. Requires finite x, n >= 2 and
// 1 <= nlags < n/2; throws DiagError.
Vector pacf_yw(const Eigen::Ref<const Vector>& x, std::uint64_t nlags);

// Partial autocorrelations by regression: p_k is the lag-k slope of x_t on a
// constant and x_{t-1} .. x_{t-k} over t = k .. n-1 (Box, Jenkins, Reinsel &
// Ljung 2015, sec. 3.2.5). Same requirements as pacf_yw; the regressions add
// their own errors (singular lags, too short a regression sample).
Vector pacf_ols(const Eigen::Ref<const Vector>& x, std::uint64_t nlags);

}  // namespace velkor::diag
