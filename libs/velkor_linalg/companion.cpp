/*
 * Builds the companion matrix of a VAR from its lag coefficient matrices, after checking that they
 * are non-empty, square, of one size and finite. spectral_radius computes the eigenvalues only,
 * through Eigen's EigenSolver, and returns the largest modulus from max_modulus.
 */
#include "velkor_linalg/companion.hpp"

#include <cmath>

#include "velkor_linalg/error.hpp"

namespace velkor::linalg {

Matrix companion_from_var(const std::vector<Matrix>& coefs) {
  if (coefs.empty()) throw LinalgError::empty_input("coefs");
  const Index k = coefs[0].rows();
  if (k == 0) throw LinalgError::empty_input("coefs[0]");
  for (const Matrix& a : coefs) {
    if (a.rows() != a.cols()) throw LinalgError::not_square("VAR coefficient matrix", a.rows(), a.cols());
    if (a.rows() != k) {
      throw LinalgError::dimension_mismatch("all VAR coefficient matrices must share one dimension", k,
                                            a.rows());
    }
    if (!a.allFinite()) throw LinalgError::non_finite("coefs");
  }
  const Index p = static_cast<Index>(coefs.size());
  const Index kp = k * p;
  Matrix f = Matrix::Zero(kp, kp);
  // Lag i + 1 fills the top block row at columns i k through i k + k - 1.
  for (Index i = 0; i < p; ++i) f.block(0, i * k, k, k) = coefs[static_cast<std::size_t>(i)];
  // The ones sit k places left of the diagonal, which shifts each lag block down one step; for k =
  // 2 and p = 2 they are at (2, 0) and (3, 1).
  for (Index r = k; r < kp; ++r) f(r, r - k) = 1.0;
  return f;
}

double spectral_radius(const Eigen::Ref<const Matrix>& a) {
  if (a.rows() != a.cols()) throw LinalgError::not_square("a", a.rows(), a.cols());
  if (a.rows() == 0) throw LinalgError::empty_input("a");
  if (!a.allFinite()) throw LinalgError::non_finite("a");
  Eigen::EigenSolver<Matrix> es(a, /*computeEigenvectors=*/false);
  if (es.info() != Eigen::Success) throw LinalgError::eigen_failed("spectral_radius");
  return max_modulus(es.eigenvalues());
}

double max_modulus(std::span<const std::complex<double>> z) {
  // Starting from 0 makes an empty list return 0. A NaN modulus never compares greater, so it is
  // skipped.
  double best = 0.0;
  for (const auto& v : z) {
    // hypot avoids the overflow that squaring large parts would cause.
    const double r = std::hypot(v.real(), v.imag());
    if (r > best) best = r;
  }
  return best;
}

}  // namespace velkor::linalg
