/*
 * Provides plain index-order reductions for the optimisers.
 */
#include "velkor_optim/objective.hpp"

namespace velkor::optim::detail {

double dot(const Vector& a, const Vector& b) {
  // Starting at -0.0 makes an empty sum return -0.0.
  double s = -0.0;
  for (Index i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

double max_abs(const Vector& v) {
  double m = 0.0;
  for (Index i = 0; i < v.size(); ++i) {
    const double a = std::fabs(v[i]);
    if (a > m) m = a;
  }
  return m;
}

}  // namespace velkor::optim::detail
