/*
 * Computes delta-method standard errors of impulse responses from a fitted VarResults.
 * irf_asymptotic_se first builds the covariance of the stacked lag coefficients. For each horizon
 * it then forms the Jacobian G_h of vec Phi_h from powers of the transposed companion matrix and
 * the MA matrices, and sandwiches it with that covariance. Orthogonalised responses add a second
 * term for the Cholesky factor's dependence on sigma_u; orth_delta_pieces builds it from
 * elimination, commutation and duplication matrices. se_from_cov reads each response's variance
 * off the diagonal in column-major vec order.
 */
#include "velkor_var/irf_asymptotic.hpp"

#include <cmath>

#include "velkor_var/error.hpp"
#include "velkor_var/estimate.hpp"

namespace velkor::var {
namespace {

// L: k(k+1)/2 x k^2, picks vech out of vec (column-major, row >= column).
Matrix elimination(Index k) {
  // Column j of vec(S) is entry (j % k, j / k), and only entries on or below the diagonal are
  // kept. For k = 2, j = 0, 1 and 3 are kept and j = 2, entry (0, 1), is dropped, so L is 3 x 4
  // with ones at (0,0), (1,1) and (2,3).
  Matrix l = Matrix::Zero(k * (k + 1) / 2, k * k);
  Index n = 0;
  for (Index j = 0; j < k * k; ++j)
    if (j % k >= j / k) l(n++, j) = 1.0;
  return l;
}

// K: k^2 x k^2 with K(i k + j, j k + i) = 1.
Matrix commutation(Index k) {
  // K vec(A) = vec(A') for a k x k A: output index i k + j is entry (j, i) of the result, and
  // input index j k + i is entry (i, j) of A.
  Matrix c = Matrix::Zero(k * k, k * k);
  for (Index i = 0; i < k; ++i)
    for (Index j = 0; j < k; ++j) c(i * k + j, j * k + i) = 1.0;
  return c;
}

// D: k^2 x k(k+1)/2 with vec(S) = D vech(S) for symmetric S.
Matrix duplication(Index k) {
  // Columns follow the vech order that elimination() uses. For k = 2, n = 0 fills index 0, n = 1
  // fills indices 1 and 2, and n = 2 fills index 3. A diagonal entry sets the same cell twice,
  // which still leaves 1.
  Matrix d = Matrix::Zero(k * k, k * (k + 1) / 2);
  Index n = 0;
  for (Index s = 0; s < k; ++s)
    for (Index q = s; q < k; ++q) {
      d(s * k + q, n) = 1.0;
      d(q * k + s, n) = 1.0;
      ++n;
    }
  return d;
}

}  // namespace

// Block (i, j) of the a.rows()*r x a.cols()*s result is a(i, j) times all of b.
Matrix kron(const Matrix& a, const Matrix& b) {
  const Index r = b.rows(), s = b.cols();
  Matrix out(a.rows() * r, a.cols() * s);
  for (Index i = 0; i < a.rows(); ++i)
    for (Index j = 0; j < a.cols(); ++j) out.block(i * r, j * s, r, s) = a(i, j) * b;
  return out;
}

Matrix sandwich(const Matrix& a, const Matrix& v) {
  const Matrix av = a * v;
  return av * a.transpose();
}

// There is no condition-number check: a singular or near-singular input is caught only when the LU
// inverse comes out with an inf or NaN. The thrown error names the matrix through name.
Matrix inv_general(const Matrix& a, std::string_view name) {
  const Matrix inv = a.partialPivLu().inverse();
  if (!inv.allFinite()) throw VarError::not_positive_definite(name);
  return inv;
}

// cov is k^2 x k^2 in vec order, so the variance of response (i, j) sits at diagonal index j k +
// i.
Matrix se_from_cov(const Matrix& cov, Index k) {
  Matrix se(k, k);
  for (Index i = 0; i < k; ++i)
    for (Index j = 0; j < k; ++j) {
      const double v = cov(j * k + i, j * k + i);
      se(i, j) = v > 0.0 ? std::sqrt(v) : 0.0;  // NaN and negatives give 0
    }
  return se;
}

std::tuple<Matrix, Matrix, Matrix> orth_delta_pieces(const Matrix& sigma_u, const Matrix& p, const Matrix& eye) {
  const Index k = eye.rows();
  // P' kron I_k is d vec(Phi P) / d vec Phi with P held fixed. It is applied to G_h for the
  // coefficient part of the orthogonalised covariance.
  Matrix m = kron(p.transpose(), eye);
  const Matrix l = elimination(k);
  const Matrix kk = commutation(k);
  const Matrix b = l * (kron(eye, p) * kk + kron(p, eye)) * l.transpose();
  Matrix r = l.transpose() * inv_general(b, "orthogonalized IRF band matrix B");
  const Matrix d = duplication(k);
  // D+ = (D'D)^-1 D' is the left inverse of the duplication matrix, so D+ vec(S) = vech(S) for
  // symmetric S.
  const Matrix d_plus = inv_general(d.transpose() * d, "duplication matrix") * d.transpose();
  // This is not divided by nobs here. irf_asymptotic_se divides the sigma term by nobs when it
  // uses it.
  Matrix sigma_sigma = 2.0 * (d_plus * kron(sigma_u, sigma_u) * d_plus.transpose());
  return {std::move(m), std::move(r), std::move(sigma_sigma)};
}

std::vector<Matrix> irf_asymptotic_se(const VarResults& res, std::uint64_t horizon, bool orth, bool cumulative) {
  // Both the companion and G_h need at least one lag matrix.
  if (res.lags == 0) throw VarError::invalid_argument("asymptotic IRF standard errors require at least one lag");
  // phi holds H + 1 matrices, Phi_0 .. Phi_H.
  const std::vector<Matrix> phi = res.ma_rep(horizon);
  const Index k = static_cast<Index>(res.k);
  const Index p = static_cast<Index>(res.lags);
  // With an intercept, row and column 0 of zz_inv belong to the constant, so the lag regressors
  // start at index c.
  const Index c = res.has_const ? 1 : 0;
  const Index na = k * k * p;

  // Lag-coefficient block of (Z'Z)^-1 kron sigma_u, alpha = vec[A_1 .. A_p].
  Matrix sigma_alpha(na, na);
  // alpha index a is row a % k (the equation) and column a / k of [A_1 .. A_p]. For k = 2, p = 1
  // and c = 1, a = 3 maps to zz_inv index 2 and equation 1. zz_inv is not scaled by nobs here.
  for (Index a = 0; a < na; ++a)
    for (Index b = 0; b < na; ++b)
      sigma_alpha(a, b) = res.zz_inv(c + a / k, c + b / k) * res.sigma_u(a % k, b % k);

  const Matrix at = res.companion().transpose();
  const std::size_t hcount = phi.size();  // H + 1
  std::vector<Matrix> q;                  // Q_n = J (A')^n, n = 0 .. H-1
  q.reserve(hcount);
  Matrix power = Matrix::Identity(k * p, k * p);
  // The loop stops at n = H - 1 because G_h only needs Q_0 .. Q_{h-1}. For H = 0, q stays empty.
  for (std::size_t n = 0; n + 1 < hcount; ++n) {
    q.push_back(power.topRows(k));
    power = power * at;
  }
  std::vector<Matrix> g(hcount);  // G_h, h >= 1
  for (std::size_t h = 1; h < hcount; ++h) {
    g[h] = Matrix::Zero(k * k, na);
    for (std::size_t m = 0; m < h; ++m) g[h] += kron(q[h - 1 - m], phi[m]);
  }
  // This runs before the orth branch, so a sigma_u that is not positive definite throws for
  // reduced-form errors too.
  const Matrix pchol = chol_lower(res.sigma_u, "sigma_u");

  std::vector<Matrix> se;
  se.reserve(hcount);
  Matrix w = Matrix::Zero(k * k, na);
  if (!orth) {
    for (std::size_t h = 0; h < hcount; ++h) {
      if (h == 0) {
        se.push_back(Matrix::Zero(k, k));
        continue;
      }
      // For cumulative responses w = G_1 + .. + G_h, the Jacobian of Phi_0 + .. + Phi_h.
      if (cumulative) w += g[h];
      se.push_back(se_from_cov(sandwich(cumulative ? w : g[h], sigma_alpha), k));
    }
    return se;
  }
  const Matrix eye = Matrix::Identity(k, k);
  const auto [mm, r, sigma_sigma] = orth_delta_pieces(res.sigma_u, pchol, eye);
  const double t_eff = static_cast<double>(res.nobs);
  // psi accumulates Phi_0 .. Phi_h, the cumulated response that the sigma term uses.
  Matrix psi = Matrix::Zero(k, k);
  for (std::size_t h = 0; h < hcount; ++h) {
    if (h > 0 && cumulative) w += g[h];
    psi += phi[h];
    const Matrix& y = cumulative ? psi : phi[h];
    Matrix cov = sandwich(kron(eye, y) * r, sigma_sigma) / t_eff;
    // At h = 0 only the sigma_u term remains. For h > 0 the coefficient term (P' kron I) G_h is
    // added, treating the two parts as uncorrelated.
    if (h > 0) cov = sandwich(mm * (cumulative ? w : g[h]), sigma_alpha) + cov;
    se.push_back(se_from_cov(cov, k));
  }
  return se;
}

}  // namespace velkor::var
