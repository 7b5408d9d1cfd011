/*
 * Holds the non-template helpers of the Nelder-Mead minimiser: option checks, the expansion,
 * contraction and shrink coefficients, simplex construction, vertex ordering and simplex size. The
 * driver calls validate_nelder_mead and simplex_coefficients once. It calls simplex_vertices on
 * each build or rebuild, and sort_positions then simplex_size at the top of every iteration.
 */
#include "velkor_optim/neldermead.hpp"

#include <cmath>

namespace velkor::optim::detail {
namespace {

// NaN fails v >= 0.0 and is rejected, and zero is allowed.
bool finite_nonnegative(double v) { return v >= 0.0 && v < std::numeric_limits<double>::infinity(); }

// IEEE total order on non-NaN values: only -0.0 < +0.0 differs from <.
bool total_less(double a, double b) { return a < b || (a == b && std::signbit(a) && !std::signbit(b)); }

}  // namespace

void validate_nelder_mead(const NelderMeadOptions& o, const Vector& x0) {
  if (!finite_nonnegative(o.x_tol)) throw OptimError::invalid_option("x_tol", o.x_tol, "0 <= x_tol < infinity");
  if (!finite_nonnegative(o.f_tol)) throw OptimError::invalid_option("f_tol", o.f_tol, "0 <= f_tol < infinity");
  if (!(o.initial_step > 0.0 && o.initial_step < std::numeric_limits<double>::infinity())) {
    throw OptimError::invalid_option("initial_step", o.initial_step, "0 < initial_step < infinity");
  }
  if (x0.size() == 0) throw OptimError::empty("x0");
  if (!x0.allFinite()) throw OptimError::non_finite("x0");
}

SimplexCoefficients simplex_coefficients(bool adaptive, Index n) {
  if (adaptive && n >= 3) {
    const double nd = static_cast<double>(n);
    // Example for n = 4: gamma 1.5, rho 0.625 and sigma 0.75.
    return {2.0 / nd + 1.0, 0.75 - 1.0 / (2.0 * nd), 1.0 - 1.0 / nd};
  }
  return {2.0, 0.5, 0.5};
}

void simplex_vertices(const Vector& base, double initial_step, std::vector<Vector>& vertices) {
  const Index n = base.size();
  // This writes n + 1 vertices, so the caller must size the vector to n + 1 beforehand.
  for (Index k = 0; k <= n; ++k) {
    vertices[k] = base;
    if (k == 0) continue;
    const double b = base[k - 1];
    // b + step*b, not b*(1 + step): 3 + 0.05*3 is 3.15, 3*1.05 is not.
    vertices[k][k - 1] = b != 0.0 ? b + initial_step * b : 0.00025;
  }
}

// Only the index list is reordered; vertices and values stay in place. Stability keeps equal
// values in their previous order.
void sort_positions(const Vector& values, std::vector<Index>& positions) {
  for (std::size_t i = 1; i < positions.size(); ++i) {
    const Index p = positions[i];
    std::size_t j = i;
    while (j > 0 && total_less(values[p], values[positions[j - 1]])) {
      positions[j] = positions[j - 1];
      --j;
    }
    positions[j] = p;
  }
}

// positions[0] must be the best vertex, so this is called after sort_positions. The result is the
// largest coordinate gap from it.
double simplex_size(const std::vector<Vector>& vertices, const std::vector<Index>& positions) {
  const Vector& v0 = vertices[positions[0]];
  double d = 0.0;
  for (std::size_t k = 1; k < positions.size(); ++k) {
    const Vector& v = vertices[positions[k]];
    for (Index j = 0; j < v0.size(); ++j) {
      const double a = std::fabs(v[j] - v0[j]);
      if (a > d) d = a;
    }
  }
  return d;
}

}  // namespace velkor::optim::detail
