/*
 * Finds the one rotation of orthogonalised shocks whose shock explains the largest share of one
 * variable's forecast-error variance over a horizon window. max_share_shock validates the response
 * stack and has objective_matrix build the quadratic form q' S q. It takes the top eigenvector of
 * S, or of S restricted to the complement of the target's impact row, then fixes the sign, rotates
 * every response and accumulates the shock's FEV share. eigen_sym turns an eigensolver failure
 * into IdentError.
 */
#include "velkor_ident/max_share.hpp"

#include <string_view>

#include "velkor_ident/error.hpp"

namespace velkor::ident {
namespace {

// Symmetric eigendecomposition, eigenvalues ascending.
Eigen::SelfAdjointEigenSolver<Matrix> eigen_sym(const Matrix& m, std::string_view name) {
  Eigen::SelfAdjointEigenSolver<Matrix> es(m);
  if (es.info() != Eigen::Success) throw IdentError::linalg(linalg::LinalgError::eigen_failed(name));
  return es;
}

}  // namespace

Matrix objective_matrix(std::span<const Matrix> theta, std::uint64_t target, std::uint64_t h0, std::uint64_t h1,
                        bool cumulative, std::uint64_t k) {
  const auto n = static_cast<Index>(k);
  const auto row = static_cast<Index>(target);
  Matrix s = Matrix::Zero(n, n);
  if (!cumulative) {
    // Breaking at h == h1 instead of a loop test keeps the loop finite even when h1 is the largest
    // uint64_t value.
    for (std::uint64_t h = h0;; ++h) {
      const auto v = theta[static_cast<std::size_t>(h)].row(row);
      // v is a 1 x k row, so v' v is the k x k outer product whose form q' v' v q is the squared
      // response (v q)^2.
      s.noalias() += v.transpose() * v;
      if (h == h1) break;
    }
    return s;
  }
  Matrix a = Matrix::Zero(n, n);
  double d = 0.0;
  // a and d accumulate from h = 0, not h0, since each term divides squared responses up to h by
  // the total FEV up to h; d is the trace of a. Example: v_0 = (1, 0), v_1 = (0, 1), h0 = h1 = 1
  // gives a = I, d = 2, S = I / 2.
  for (std::uint64_t h = 0;; ++h) {
    const auto v = theta[static_cast<std::size_t>(h)].row(row);
    a.noalias() += v.transpose() * v;
    d += v.squaredNorm();
    if (h >= h0) {
      // The negated test also rejects a NaN denominator.
      if (!(d > 0.0)) throw IdentError::invalid_argument("cumulative weighting: the target FEV denominator is zero");
      s += a / d;
    }
    if (h == h1) break;
  }
  return s;
}

MaxShareShock max_share_shock(std::span<const Matrix> theta, std::uint64_t target, std::uint64_t h0,
                              std::uint64_t h1, bool exclude_impact, bool cumulative, MaxShareSign sign) {
  if (theta.empty()) throw IdentError::invalid_argument("theta must contain at least the impact matrix (horizon >= 0)");
  const Index n = theta[0].rows();
  if (n == 0) throw IdentError::invalid_argument("theta matrices must be non-empty (k >= 1)");
  for (const Matrix& t : theta) {
    if (t.rows() != n || t.cols() != n)
      throw IdentError::invalid_argument("every theta[s] must be the same square k x k matrix");
    if (!t.allFinite()) throw IdentError::non_finite("theta");
  }
  const auto k = static_cast<std::uint64_t>(n);
  const std::uint64_t big_h = theta.size() - 1;
  if (target >= k) throw IdentError::out_of_range("target", target, k);
  if (h1 < h0) throw IdentError::invalid_argument("window bounds must satisfy h0 <= h1");
  if (h1 > big_h) throw IdentError::out_of_range("h1 (window end must not exceed the IRF horizon)", h1, big_h + 1);
  if (exclude_impact) {
    if (sign == MaxShareSign::Impact)
      throw IdentError::invalid_argument("sign=\"impact\" is invalid with exclude_impact=true (impact response is zero)");
    if (k == 1)
      throw IdentError::invalid_argument("exclude_impact requires k >= 2 (the null space of the impact row is empty)");
  }

  const Matrix s = objective_matrix(theta, target, h0, h1, cumulative, k);
  const double trace = s.trace();
  const auto row = static_cast<Index>(target);
  MaxShareShock out;
  double lambda = 0.0;
  if (!exclude_impact) {
    const auto es = eigen_sym(s, "max-share eigenproblem");
    out.eigenvalues = es.eigenvalues();
    // Eigenvalues are ascending, so the last column belongs to the largest.
    lambda = out.eigenvalues(n - 1);
    out.q = es.eigenvectors().col(n - 1);
  } else {
    // Barsky and Sims (2011): maximise over the orthogonal complement of the
    // target's impact row, spanned by the unit eigenvectors of the projector.
    const Vector r = theta[0].row(row).transpose();
    const double m = r.squaredNorm();
    if (!(m > 0.0)) throw IdentError::invalid_argument("exclude_impact: the target impact row is zero (no constraint to impose)");
    const Matrix proj = Matrix::Identity(n, n) - r * r.transpose() / m;
    const auto ep = eigen_sym(proj, "max-share impact-exclusion projector");
    // The projector has eigenvalue 0 once, along r, and 1 on the rest; ascending order puts the 0
    // first, so the right n - 1 columns are an orthonormal basis orthogonal to r.
    const Matrix basis = ep.eigenvectors().rightCols(n - 1);
    const Matrix reduced = basis.transpose() * s * basis;
    const auto er = eigen_sym(reduced, "max-share reduced eigenproblem");
    out.eigenvalues = er.eigenvalues();
    lambda = out.eigenvalues(n - 2);
    // The reduced problem has n - 1 eigenvalues, its largest at n - 2; the orthonormal basis keeps
    // q a unit vector with zero impact on the target.
    out.q = basis * er.eigenvectors().col(n - 2);
  }

  const std::size_t count = theta.size();
  out.irf.resize(static_cast<Index>(count), n);
  for (std::size_t h = 0; h < count; ++h) out.irf.row(static_cast<Index>(h)).noalias() = (theta[h] * out.q).transpose();
  double c = 0.0;
  // Cumsum sums the target's response over h0..h1 and Impact reads its period-0 response; None
  // leaves c = 0, keeping the eigensolver's sign.
  if (sign == MaxShareSign::Cumsum) {
    c = out.irf.col(row).segment(static_cast<Index>(h0), static_cast<Index>(h1 - h0 + 1)).sum();
  } else if (sign == MaxShareSign::Impact) {
    c = out.irf(0, row);
  }
  // Flipping q and irf together keeps irf row h equal to Theta_h q.
  if (c < 0.0) {
    out.q = -out.q;
    out.irf = -out.irf;
  }
  out.impact = out.irf.row(0).transpose();
  out.fev_share.resize(static_cast<Index>(count));
  double num = 0.0, den = 0.0;
  // den is the target's total FEV up to h over all orthogonalised shocks; a zero target row in
  // Theta_0 gives 0/0, a NaN share at h = 0.
  for (std::size_t h = 0; h < count; ++h) {
    const double x = out.irf(static_cast<Index>(h), row);
    num += x * x;
    den += theta[h].row(row).squaredNorm();
    out.fev_share(static_cast<Index>(h)) = num / den;
  }
  // With exclude_impact, lambda comes from the reduced problem but the trace from the full S.
  out.share_window = lambda / trace;
  return out;
}

}  // namespace velkor::ident
