// Least-squares estimation of a reduced-form VAR(p), and the Cholesky
// routines the VAR library shares.
#pragma once

#include <cstdint>
#include <string_view>

#include "velkor_common/types.hpp"
#include "velkor_var/results.hpp"

namespace velkor::var {

// Fits y_t = nu + A_1 y_{t-1} + ... + A_p y_{t-p} + u_t by OLS (Lütkepohl 2005,
// sec. 3.2) on rows skip..T-1 of endog (T x k, oldest first), with the
// intercept nu only when has_const. Needs at least p + w + 1 rows after skip.
// Throws VarError.
VarResults estimate(const Eigen::Ref<const Matrix>& endog, std::uint64_t lags, bool has_const,
                    std::uint64_t skip = 0);

// Lower Cholesky factor of the square matrix m (lower triangle read); a pivot
// that is not strictly positive throws VarError::not_positive_definite(name).
Matrix chol_lower(const Eigen::Ref<const Matrix>& m, std::string_view name);

// log det m = 2 sum log L_ii through chol_lower; 0 for an empty matrix.
double ln_det_spd(const Eigen::Ref<const Matrix>& m, std::string_view name);

}  // namespace velkor::var
