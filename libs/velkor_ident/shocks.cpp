/*
 * Builds the regressors of a VAR with intercept from a data panel, and the chain from residuals to
 * structural shocks. U = Y - X B gives the residuals, forward substitution solves L e_t = u_t row
 * by row, and eps = E Q applies one rotation. The functions share no state; each caller passes one
 * function's output to the next.
 */
#include "velkor_ident/shocks.hpp"

#include <cmath>

#include "velkor_ident/error.hpp"

namespace velkor::ident {

std::pair<Matrix, Matrix> build_regressors(const Eigen::Ref<const Matrix>& data, std::uint64_t p) {
  if (p == 0) throw IdentError::invalid_argument("lag length p must be at least 1");
  const auto t_rows = static_cast<std::uint64_t>(data.rows());
  if (t_rows < p + 1)
    throw IdentError::dimension_mismatch("data must have at least p + 1 rows to form one regression row", p + 1,
                                         t_rows);
  if (!data.allFinite()) throw IdentError::non_finite("data");
  const Index k = data.cols();
  const auto pp = static_cast<Index>(p);
  // There is one regression row per data row after the first p. For example, T = 10 and p = 2 give
  // 8 rows, with y taken from data rows 2..9.
  const Index te = data.rows() - pp;
  Matrix y = data.bottomRows(te);
  Matrix x(te, 1 + k * pp);
  x.col(0).setOnes();
  for (Index l = 1; l <= pp; ++l)
    for (Index j = 0; j < k; ++j) x.col(1 + (l - 1) * k + j) = data.col(j).segment(pp - l, te);
  return {std::move(y), std::move(x)};
}

Matrix reduced_form_residuals(const Eigen::Ref<const Matrix>& y, const Eigen::Ref<const Matrix>& x,
                              const Eigen::Ref<const Matrix>& b) {
  Matrix u = y;
  u.noalias() -= x * b;
  return u;
}

Matrix orthogonalized_residuals(const Eigen::Ref<const Matrix>& u, const Eigen::Ref<const Matrix>& l) {
  const Index n = u.cols();
  if (l.rows() != n || l.cols() != n)
    throw IdentError::dimension_mismatch("Cholesky factor must be n x n with n the residual column count",
                                         static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(l.rows()));
  // The substitution below divides by each l(j, j), so a zero or non-finite diagonal is rejected
  // first.
  for (Index j = 0; j < n; ++j)
    if (l(j, j) == 0.0 || !std::isfinite(l(j, j)))
      throw IdentError::invalid_argument("Cholesky factor has a zero or non-finite diagonal entry");
  Matrix e = Matrix::Zero(u.rows(), n);
  for (Index t = 0; t < u.rows(); ++t)
    for (Index j = 0; j < n; ++j) {
      double s = u(t, j);
      // Only entries left of the diagonal are read, so the upper triangle of l may hold anything.
      for (Index m = 0; m < j; ++m) s -= l(j, m) * e(t, m);
      e(t, j) = s / l(j, j);
    }
  return e;
}

Matrix structural_shocks(const Eigen::Ref<const Matrix>& e, const Eigen::Ref<const Matrix>& q) {
  Matrix eps(e.rows(), q.cols());
  eps.noalias() = e * q;
  return eps;
}

}  // namespace velkor::ident
