/*
 * Implements the column-list copy and the design check used by the estimators; check_design tests
 * the shape before it scans any value, so an empty or mismatched design is reported without
 * reading an element.
 */
#include "velkor_ml/util.hpp"

#include <cmath>
#include <cstdint>

#include "velkor_ml/error.hpp"

namespace velkor::ml::util {

Columns columns(const Eigen::Ref<const Matrix>& x) { return Columns(x); }

void check_design(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y) {
  const Index n = x.rows();
  if (n == 0 || x.cols() == 0) throw MlError::empty_input("x");
  if (y.size() != n) {
    throw MlError::dimension_mismatch("y length must equal the number of rows of x", static_cast<std::uint64_t>(n),
                                      static_cast<std::uint64_t>(y.size()));
  }
  // The loop follows column-major storage, so the error is raised at the first non-finite element
  // in the lowest column.
  for (Index j = 0; j < x.cols(); ++j)
    for (Index i = 0; i < n; ++i)
      if (!std::isfinite(x(i, j))) throw MlError::non_finite("x");
  for (Index i = 0; i < n; ++i)
    if (!std::isfinite(y[i])) throw MlError::non_finite("y");
}

}  // namespace velkor::ml::util
