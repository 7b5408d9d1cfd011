// Column list and the design check shared by every estimator of velkor_ml.
#pragma once

#include "velkor_common/types.hpp"

namespace velkor::ml {

// The column list: one contiguous column-major n x p block, column j holding
// regressor j in row order. The engine reads it column by column.
using Columns = Matrix;

namespace util {

// Copy of X as a column list; checks nothing.
Columns columns(const Eigen::Ref<const Matrix>& x);

// In order: n = 0 or p = 0, len(y) != n, a non-finite element of x (column
// by column), then of y. Throws MlError.
void check_design(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y);

}  // namespace util
}  // namespace velkor::ml
