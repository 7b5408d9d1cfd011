/*
 * Implements the two inverse-Hessian representations that the quasi-Newton driver calls direction
 * and update on, plus its option check. DenseInvHessian stores an explicit row-major matrix and
 * applies the rank-two update in place. LbfgsMemory stores a bounded queue of step pairs and
 * rebuilds the product by the two-loop recursion on each call. Both rely on update being called
 * only with s'y > 0, which the driver ensures by skipping low-curvature pairs.
 */
#include "velkor_optim/quasinewton.hpp"

#include "velkor_optim/error.hpp"

namespace velkor::optim {

using detail::dot;

DenseInvHessian::DenseInvHessian(Index dim)
    : matrix(static_cast<std::size_t>(dim * dim), 0.0), n(dim), first_update(true) {
  // i * n + i is the diagonal entry in row-major order.
  for (Index i = 0; i < n; ++i) matrix[static_cast<std::size_t>(i * n + i)] = 1.0;
}

Vector DenseInvHessian::direction(const Vector& g) const {
  Vector d(n);
  const double* row = matrix.data();
  for (Index i = 0; i < n; ++i, row += n) {
    double s = -0.0;
    for (Index j = 0; j < n; ++j) s += row[j] * g[j];
    // The row sum is negated afterwards, so d = -H g.
    d[i] = -s;
  }
  return d;
}

// BFGS inverse update H+ = (I - rho s y') H (I - rho y s') + rho s s',
// expanded: H + (rho + rho^2 y'Hy) s s' - rho (s u' + u s'), u = H y.
void DenseInvHessian::update(const Vector& s, const Vector& y) {
  const double sy = dot(s, y);
  if (first_update) {
    const double yy = dot(y, y);
    // The rescale applies only with positive curvature; otherwise the identity stays, but
    // first_update is still cleared, so it is tried once. Example: s'y = 2, y'y = 4 gives 0.5 I.
    if (sy > 0.0 && yy > 0.0) {
      const double scale = sy / yy;
      std::fill(matrix.begin(), matrix.end(), 0.0);
      for (Index i = 0; i < n; ++i) matrix[static_cast<std::size_t>(i * n + i)] = scale;
    }
    first_update = false;
  }
  Vector u(n);
  const double* row = matrix.data();
  for (Index i = 0; i < n; ++i, row += n) {
    double acc = -0.0;
    for (Index j = 0; j < n; ++j) acc += row[j] * y[j];
    u[i] = acc;
  }
  const double yu = dot(y, u);
  // This is finite because the driver calls update only when sy exceeds a positive threshold.
  const double rho = 1.0 / sy;
  const double c = rho + rho * rho * yu;
  double* m = matrix.data();
  for (Index i = 0; i < n; ++i, m += n) {
    const double cs = c * s[i];
    // Both rank-one terms are symmetric in i and j, so the matrix stays symmetric.
    for (Index j = 0; j < n; ++j) m[j] += cs * s[j] - rho * (s[i] * u[j] + u[i] * s[j]);
  }
}

LbfgsMemory::LbfgsMemory(std::uint64_t m) : memory(m), gamma(1.0) {}

// Two-loop recursion (Nocedal and Wright 2006, Algorithm 7.4).
Vector LbfgsMemory::direction(const Vector& g) const {
  Vector q = g;
  std::vector<double> a(pairs.size());
  // The first loop runs newest to oldest and stores a[k], which the second loop reuses oldest to
  // newest.
  for (std::size_t k = pairs.size(); k-- > 0;) {
    a[k] = pairs[k].rho * dot(pairs[k].s, q);
    q -= a[k] * pairs[k].y;
  }
  Vector r = gamma * q;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const double b = pairs[k].rho * dot(pairs[k].y, r);
    r += (a[k] - b) * pairs[k].s;
  }
  return -r;
}

void LbfgsMemory::update(const Vector& s, const Vector& y) {
  const double sy = dot(s, y);
  const double yy = dot(y, y);
  // A zero y leaves the previous gamma.
  if (yy > 0.0) gamma = sy / yy;
  // The oldest pair is dropped once full, so at most memory pairs are kept; lbfgs checks that
  // memory >= 1.
  if (pairs.size() >= memory) pairs.pop_front();
  pairs.push_back(Pair{s, y, 1.0 / sy});
}

namespace detail {

namespace {
void check_tolerance(const char* name, double value, const char* requirement) {
  if (!(value >= 0.0 && value < std::numeric_limits<double>::infinity())) {
    throw OptimError::invalid_option(name, value, requirement);
  }
}
}  // namespace

void validate_quasi_newton(double grad_tol, double f_tol, double x_tol, const LineSearchOptions& ls,
                           const Vector& x0) {
  check_tolerance("grad_tol", grad_tol, "0 <= grad_tol < infinity");
  check_tolerance("f_tol", f_tol, "0 <= f_tol < infinity");
  check_tolerance("x_tol", x_tol, "0 <= x_tol < infinity");
  // One check covers both coefficients, and the reported value is c1.
  if (!(0.0 < ls.c1 && ls.c1 < ls.c2 && ls.c2 < 1.0)) {
    throw OptimError::invalid_option("line_search.c1/c2", ls.c1, "0 < c1 < c2 < 1");
  }
  if (x0.size() == 0) throw OptimError::empty("x0");
  if (!x0.allFinite()) throw OptimError::non_finite("x0");
}

}  // namespace detail
}  // namespace velkor::optim
