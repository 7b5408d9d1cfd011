/*
 * Identifies the impact matrix of a structural VAR from non-Gaussian residuals. nongaussian_svar
 * whitens the residuals with Sigma^{-1/2}, centres them and runs symmetric FastICA, which returns
 * an orthogonal unmixing matrix; multiplying by Sigma^{1/2} turns that rotation into the impact
 * matrix. sym_matrix_power supplies both whitening roots and the decorrelation step inside every
 * FastICA iteration, and excess_kurtosis scores the recovered shocks. Columns are then reordered
 * and sign-normalised before the responses are built from the coefficients.
 */
#include "velkor_ident/nongaussian.hpp"

#include <cmath>
#include <limits>

#include "velkor_common/error.hpp"
#include "velkor_ident/error.hpp"
#include "velkor_ident/summary.hpp"

namespace velkor::ident {

Matrix sym_matrix_power(const Eigen::Ref<const Matrix>& a, double power) {
  check_invariant(a.rows() == a.cols(), "sym_matrix_power: matrix must be square");
  Eigen::SelfAdjointEigenSolver<Matrix> es(a);
  if (es.info() != Eigen::Success)
    throw IdentError::linalg(linalg::LinalgError::eigen_failed("nongaussian whitening / decorrelation eigenproblem"));
  const Vector& lambda = es.eigenvalues();
  // The test runs on the computed eigenvalues, so a singular matrix throws here instead of
  // producing infinities under a negative power.
  if (!(lambda.array() > 0.0).all())
    throw IdentError::invalid_argument("matrix is not positive definite (non-positive eigenvalue)");
  Vector d(lambda.size());
  // For power -0.5 and eigenvalues 4 and 1 the diagonal becomes 0.5 and 1; V is orthonormal, so V
  // d V' is again symmetric.
  for (Index i = 0; i < lambda.size(); ++i) d(i) = std::pow(lambda(i), power);
  const Matrix& v = es.eigenvectors();
  return v * d.asDiagonal() * v.transpose();
}

double excess_kurtosis(const Eigen::Ref<const Matrix>& x, Index j, Index n) {
  const auto col = x.col(j).head(n).array();
  const double nd = static_cast<double>(n);
  const double mean = col.sum() / nd;
  const auto dev = col - mean;
  const double m2 = dev.square().sum() / nd;
  const double m4 = dev.square().square().sum() / nd;
  // A constant column, or n = 1, gives zero spread and returns NaN rather than dividing by zero;
  // the negated comparison also sends a NaN m2 here.
  if (!(m2 > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  return m4 / (m2 * m2) - 3.0;
}

FastIcaFit fastica_symmetric(const Eigen::Ref<const Matrix>& zc, std::uint64_t max_iter, double tol) {
  const Index n = zc.rows();
  const Index k = zc.cols();
  const double nd = static_cast<double>(n);
  FastIcaFit fit;
  // Starting from the identity draws no random initial rotation, so the same data always give the
  // same fit.
  fit.W = Matrix::Identity(k, k);
  Matrix g(n, k);
  Matrix w_plus(k, k);
  for (std::uint64_t it = 1;; ++it) {
    // Hyvärinen (1999), eq. (20) with g = tanh: E[g(w'z) z] - E[g'(w'z)] w.
    g.noalias() = zc * fit.W.transpose();
    // tanh(x) = 1 - 2 / (exp(2x) + 1) on the vectorised exp.
    g = 1.0 - 2.0 / ((2.0 * g.array()).exp() + 1.0);
    // gamma(i) is the sample mean of g'(w_i'z) = 1 - tanh^2, the E[g'] term of the fixed-point
    // update for component i.
    const Vector gamma = (1.0 - g.array().square()).colwise().sum().transpose() / nd;
    // Rows of zc are observations, so g' zc sums over time; row i becomes the mean of tanh(w_i'z)
    // z'.
    w_plus.noalias() = g.transpose() * zc;
    w_plus /= nd;
    w_plus -= gamma.asDiagonal() * fit.W;
    // Symmetric decorrelation (W W')^{-1/2} W.
    const Matrix w_new = sym_matrix_power(w_plus * w_plus.transpose(), -0.5) * w_plus;
    // After decorrelation every row has unit norm, so |w_new_i . w_i| is 1 when direction i is
    // unchanged up to sign; a pure sign flip gives |-1| - 1 = 0 and does not block convergence.
    const double change = ((w_new.array() * fit.W.array()).rowwise().sum().abs() - 1.0).abs().maxCoeff();
    fit.W = w_new;
    // The tolerance test runs before the max_iter cap, so convergence reached on the last allowed
    // iteration is still recorded as converged.
    fit.n_iter = it;
    if (change < tol) {
      fit.converged = true;
      break;
    }
    if (it == max_iter) break;
  }
  return fit;
}

NonGaussianSvar nongaussian_svar(const Eigen::Ref<const Matrix>& resid, const Eigen::Ref<const Matrix>& sigma,
                                 const Eigen::Ref<const Matrix>& b, std::uint64_t lags, std::uint64_t horizon,
                                 std::uint64_t max_iter, bool order_by_colnorm, double tol) {
  const Index k = sigma.rows();
  const auto ku = static_cast<std::uint64_t>(k);
  if (k == 0) throw IdentError::invalid_argument("sigma must be at least 1 x 1");
  if (sigma.cols() != k)
    throw IdentError::dimension_mismatch("sigma must be square", ku, static_cast<std::uint64_t>(sigma.cols()));
  if (resid.cols() != k)
    throw IdentError::dimension_mismatch("resid must have one column per variable (matching sigma)", ku,
                                         static_cast<std::uint64_t>(resid.cols()));
  const Index n = resid.rows();
  if (n <= 1) throw IdentError::invalid_argument("resid must contain at least two observations");
  if (max_iter == 0) throw IdentError::invalid_argument("max_iter must be at least 1");
  if (!(tol > 0.0) || !std::isfinite(tol)) throw IdentError::invalid_argument("tol must be a positive finite number");
  if (!sigma.allFinite()) throw IdentError::non_finite("sigma");
  if (!resid.allFinite()) throw IdentError::non_finite("resid");

  // Because q is orthogonal, big_b big_b' = root q q' root = sigma, so whitening with inv_root and
  // mapping back with root keeps the impact consistent with sigma.
  const Matrix root = sym_matrix_power(sigma, 0.5);
  const Matrix inv_root = sym_matrix_power(sigma, -0.5);
  Matrix zc = resid * inv_root;
  // Means are removed after whitening because the FastICA update assumes centred input.
  zc.rowwise() -= zc.colwise().mean();
  const FastIcaFit fit = fastica_symmetric(zc, max_iter, tol);
  // q is W transposed, so column j of s = zc q is FastICA component j.
  const Matrix q = fit.W.transpose();
  const Matrix big_b = root * q;
  const Matrix s = zc * q;

  Vector kurt(k), key(k);
  for (Index j = 0; j < k; ++j) {
    kurt(j) = excess_kurtosis(s, j, n);
    key(j) = order_by_colnorm ? big_b.col(j).norm() : std::abs(kurt(j));
  }
  // Stable insertion sort, largest key first; a NaN key compares equal.
  NonGaussianSvar out;
  out.order.resize(static_cast<std::size_t>(k));
  for (std::size_t j = 0; j < out.order.size(); ++j) {
    std::size_t pos = j;
    // Equal keys keep component order; for keys (1, 3, 2) the loop yields order (1, 2, 0).
    while (pos > 0 && key(static_cast<Index>(j)) > key(static_cast<Index>(out.order[pos - 1]))) {
      out.order[pos] = out.order[pos - 1];
      --pos;
    }
    out.order[pos] = j;
  }
  out.impact.resize(k, k);
  out.rotation.resize(k, k);
  out.shock_kurtosis.resize(k);
  for (Index j = 0; j < k; ++j) {
    const auto c = static_cast<Index>(out.order[static_cast<std::size_t>(j)]);
    Index r = 0;
    // r is the row with the largest |entry| in column c; on ties the first such row wins.
    for (Index i = 1; i < k; ++i)
      if (std::abs(big_b(i, c)) > std::abs(big_b(r, c))) r = i;
    // The same sign multiplies the columns of B and of q, so impact stays Sigma^{1/2} times
    // rotation; kurtosis is even in the sign and is copied unchanged.
    const double sgn = big_b(r, c) < 0.0 ? -1.0 : 1.0;
    out.impact.col(j) = sgn * big_b.col(c);
    out.rotation.col(j) = sgn * q.col(c);
    out.shock_kurtosis(j) = kurt(c);
  }
  out.converged = fit.converged;
  out.n_iter = fit.n_iter;
  // Responses are built from the ordered, signed impact, so irf column j lines up with impact
  // column j and shock_kurtosis(j).
  out.irf = structural_ma(b, out.impact, lags, horizon);
  return out;
}

}  // namespace velkor::ident
