// Unrestricted MIDAS (U-MIDAS): OLS of a low-frequency target on a constant
// and every aligned high-frequency lag (Foroni, Marcellino and Schumacher
// 2015), with the standard errors of the OLS engine.
#pragma once

#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_hac/ols.hpp"
#include "velkor_midas/error.hpp"

namespace velkor::midas {

struct UmidasFit {
  Vector params;             // K + 1: constant, then lag 1..K in column order
  hac::OlsInference inference;
  double rsquared = 0.0;     // 1 - RSS/TSS; NaN when TSS is not positive
};

// y (n) on [1, lags[0], ..., lags[K-1]]. Throws MidasError: no lag columns;
// MidasError::ols wrapping any failure of the OLS fit or of its inference
// (lengths and finiteness are the engine's checks), or a non-finite
// coefficient or standard error.
UmidasFit umidas(const Eigen::Ref<const Vector>& y, std::vector<Vector> lags, const hac::SeType& se);

// Throws MidasError::ols (numerical breakdown of what) when an
// OLS coefficient or standard error is not finite: the engine's normal equations overflow for
// data near the double range without failing.
void check_ols_solution(const Eigen::Ref<const Vector>& values, const char* what);

// Centred R-squared 1 - ssr / sum (y - mean)^2; NaN when that sum is not > 0.
double centred_rsquared(const Eigen::Ref<const Vector>& y, double ssr);

}  // namespace velkor::midas
