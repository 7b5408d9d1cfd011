/*
 * Solves a dense square system by Gaussian elimination with partial pivoting on its own copies of
 * A and b, then back substitution.
 */
#include "velkor_regime/linsolve.hpp"

#include <cmath>
#include <utility>

namespace velkor::regime::linsolve {

std::vector<double> solve(std::vector<double> a, std::vector<double> b, std::size_t n, std::string_view name) {
  check_invariant(a.size() == n * n && b.size() == n, "linsolve: shapes do not match n");
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t piv = c;
    double best = std::fabs(a[c * n + c]);
    for (std::size_t r = c + 1; r < n; ++r) {
      const double m = std::fabs(a[r * n + c]);
      if (m > best) {
        best = m;
        piv = r;
      }
    }
    // The negated test also throws on a NaN column, since NaN >= 1e-300 is false.
    if (!(best >= 1e-300)) throw RegimeError::singular(name);
    if (piv != c) {
      for (std::size_t m = 0; m < n; ++m) std::swap(a[c * n + m], a[piv * n + m]);
      std::swap(b[c], b[piv]);
    }
    for (std::size_t r = c + 1; r < n; ++r) {
      const double factor = a[r * n + c] / a[c * n + c];
      if (factor == 0.0) continue;
      for (std::size_t m = c; m < n; ++m) a[r * n + m] -= factor * a[c * n + m];
      b[r] -= factor * b[c];
    }
  }
  std::vector<double> x(n);
  // The i-- > 0 form stops the unsigned index after row 0 and skips the loop when n is 0.
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t m = i + 1; m < n; ++m) s -= a[i * n + m] * x[m];
    x[i] = s / a[i * n + i];
  }
  return x;
}

}  // namespace velkor::regime::linsolve
