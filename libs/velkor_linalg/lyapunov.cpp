/*
 * Solves X = A X A^T + Q by doubling, after checking shapes, finiteness and a spectral radius
 * below 1. is_symmetric, an exact comparison, decides whether the result is symmetrised at the
 * end.
 */
#include "velkor_linalg/lyapunov.hpp"

#include <cmath>
#include <limits>

#include "velkor_linalg/companion.hpp"
#include "velkor_linalg/error.hpp"
#include "velkor_linalg/hygiene.hpp"

namespace velkor::linalg {

namespace {

constexpr int kMaxIterations = 100;
constexpr double kEps = std::numeric_limits<double>::epsilon();     // 2^-52
constexpr double kTiny = std::numeric_limits<double>::min();        // smallest positive normal

}  // namespace

bool is_symmetric(const Eigen::Ref<const Matrix>& a) {
  if (a.rows() != a.cols()) return false;
  for (Index c = 1; c < a.cols(); ++c) {
    for (Index r = 0; r < c; ++r) {
      // Negated equality makes a NaN pair count as asymmetric, while -0.0 and 0.0 compare equal.
      if (!(a(r, c) == a(c, r))) return false;
    }
  }
  return true;
}

Matrix solve_discrete_lyapunov(const Eigen::Ref<const Matrix>& a, const Eigen::Ref<const Matrix>& q) {
  if (a.rows() != a.cols()) throw LinalgError::not_square("a", a.rows(), a.cols());
  const Index n = a.rows();
  constexpr const char* kQShape = "q must be square with the same dimension as a";
  if (q.rows() != n) throw LinalgError::dimension_mismatch(kQShape, n, q.rows());
  if (q.cols() != n) throw LinalgError::dimension_mismatch(kQShape, n, q.cols());
  if (n == 0) throw LinalgError::empty_input("a");
  if (!a.allFinite() || !q.allFinite()) throw LinalgError::non_finite("a / q");

  const double rho = spectral_radius(a);
  if (!(rho < 1.0)) throw LinalgError::unstable(rho);

  Matrix x = q;
  Matrix am = a;
  Matrix u(n, n);
  for (int it = 1;; ++it) {
    u.noalias() = am * x * am.transpose();
    // A NaN anywhere in U (inf - inf after an overflow) counts as overflow too.
    if (!u.allFinite()) throw LinalgError::non_finite("doubling iterate (intermediate overflow)");
    // Both sizes are taken before X is updated. kTiny keeps the threshold positive when X is zero,
    // so a zero q stops after one step.
    const double c = u.cwiseAbs().maxCoeff();
    const double d = x.cwiseAbs().maxCoeff();
    x += u;
    const double e = std::fmax(d, kTiny);
    if (c <= e * kEps) break;
    if (it == kMaxIterations) throw LinalgError::no_convergence(kMaxIterations, c / e);
    // After iteration k, X sums 2^k terms of the series and am becomes a^(2^k).
    am = am * am;
  }
  // Rounding can leave X slightly asymmetric, so it is averaged, but only when q is exactly
  // symmetric.
  if (is_symmetric(q)) x = symmetrize(x);
  return x;
}

}  // namespace velkor::linalg
