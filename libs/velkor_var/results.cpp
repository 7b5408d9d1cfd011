/*
 * Implements the stability operations of VarResults. Each one builds the companion matrix,
 * computes its eigenvalues without eigenvectors, and reads moduli off them. For p = 0 the roots
 * are empty and the fit counts as stable, but companion() itself throws. stability() gets both
 * answers from one eigendecomposition.
 */
#include "velkor_var/results.hpp"

#include <cmath>
#include <limits>

#include "velkor_linalg/companion.hpp"
#include "velkor_linalg/error.hpp"
#include "velkor_var/error.hpp"

namespace velkor::var {
namespace {

Eigen::VectorXcd eigenvalues(const Matrix& a, const char* what) {
  Eigen::EigenSolver<Matrix> es(a, /*computeEigenvectors=*/false);
  // The what string tags the failure; is_stable passes a different tag than the root operations.
  if (es.info() != Eigen::Success) throw VarError::linalg(linalg::LinalgError::eigen_failed(what));
  return es.eigenvalues();
}

}  // namespace

Matrix VarResults::companion() const {
  if (lags == 0) throw VarError::invalid_argument("a VAR(0) has no companion matrix");
  try {
    // Shape or finiteness failures in the lag matrices come out as VarError::linalg.
    return linalg::companion_from_var(coefs);
  } catch (const linalg::LinalgError& e) {
    throw VarError::linalg(e);
  }
}

namespace {

// 1/|lambda| (+inf for lambda = 0), largest first.
Vector reciprocal_moduli(const Eigen::VectorXcd& ev) {
  Vector out(ev.size());
  for (Index i = 0; i < ev.size(); ++i) {
    // hypot computes the modulus |re + i im|.
    const double mu = std::hypot(ev(i).real(), ev(i).imag());
    out(i) = mu == 0.0 ? std::numeric_limits<double>::infinity() : 1.0 / mu;
  }
  // Stable insertion sort, largest first; a NaN never moves past its neighbours.
  for (Index i = 1; i < out.size(); ++i)
    for (Index j = i; j > 0 && out(j - 1) < out(j); --j) std::swap(out(j - 1), out(j));
  return out;
}

}  // namespace

Vector VarResults::roots_moduli() const {
  if (lags == 0) return Vector();
  return reciprocal_moduli(eigenvalues(companion(), "VAR roots"));
}

bool VarResults::is_stable() const {
  if (lags == 0) return true;
  // The comparison is strict, so an eigenvalue of modulus exactly 1 counts as unstable.
  return linalg::max_modulus(eigenvalues(companion(), "spectral_radius")) < 1.0;
}

VarResults::Stability VarResults::stability() const {
  if (lags == 0) return {};
  const Eigen::VectorXcd ev = eigenvalues(companion(), "VAR roots");
  return {reciprocal_moduli(ev), linalg::max_modulus(ev) < 1.0};
}

}  // namespace velkor::var
