// Ridge regression and least squares through a thin SVD of the design.
#pragma once

#include "velkor_common/types.hpp"

namespace velkor::ml::ridge {

// argmin ||y - Xb||^2 + alpha ||b||^2 = V diag(s / (s^2 + alpha)) U'y, no
// cut-off for small singular values (alpha = 0 with a zero singular value
// gives NaN). Checks the design and alpha >= 0 finite. Throws MlError.
Vector ridge(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y, double alpha);

// Minimum-norm least squares: singular values at or below
// max(s) * max(n, p) * eps are treated as zero. Throws MlError.
Vector ols_svd(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y);

}  // namespace velkor::ml::ridge
