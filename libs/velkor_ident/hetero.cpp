#include "velkor_ident/hetero.hpp"

#include <cmath>
#include <limits>

#include "velkor_ident/error.hpp"
#include "velkor_linalg/hygiene.hpp"
#include "velkor_stats/chi_squared.hpp"

namespace velkor::ident {
namespace {

linalg::JitteredCholesky factor(const Eigen::Ref<const Matrix>& m) {
  try {
    return linalg::jittered_cholesky(m);
  } catch (const linalg::LinalgError& e) {
    throw IdentError::linalg(e);
  }
}

}  // namespace

Matrix solve_lower(const Eigen::Ref<const Matrix>& l, const Eigen::Ref<const Matrix>& m) {
  Matrix x = m;
  l.triangularView<Eigen::Lower>().solveInPlace(x);
  return x;
}

HeteroDecomp hetero_decompose(const Eigen::Ref<const Matrix>& sigma1, const Eigen::Ref<const Matrix>& sigma2,
                              bool diag) {
  const Index k = sigma1.rows();
  const auto ku = static_cast<std::uint64_t>(k);
  if (k == 0) throw IdentError::invalid_argument("sigma1 must be at least 1 x 1");
  if (sigma1.cols() != k) throw IdentError::dimension_mismatch("sigma1", ku, static_cast<std::uint64_t>(sigma1.cols()));
  if (!sigma1.allFinite()) throw IdentError::non_finite("sigma1");
  if (sigma2.rows() != k) throw IdentError::dimension_mismatch("sigma2", ku, static_cast<std::uint64_t>(sigma2.rows()));
  if (sigma2.cols() != k) throw IdentError::dimension_mismatch("sigma2", ku, static_cast<std::uint64_t>(sigma2.cols()));
  if (!sigma2.allFinite()) throw IdentError::non_finite("sigma2");

  const Matrix l = factor(sigma1).factor;
  const Matrix x = solve_lower(l, sigma2);
  Matrix w;
  try {
    w = linalg::symmetrize(solve_lower(l, x.transpose()));
  } catch (const linalg::LinalgError& e) {
    throw IdentError::linalg(e);
  }
  Eigen::SelfAdjointEigenSolver<Matrix> es(w);
  if (es.info() != Eigen::Success)
    throw IdentError::linalg(linalg::LinalgError::eigen_failed("heteroskedasticity symmetric eigenproblem"));

  HeteroDecomp out;
  out.variance_ratios = es.eigenvalues();
  out.B = l * es.eigenvectors();
  for (Index j = 0; j < k; ++j) {
    Index r = j;
    if (!diag) {
      r = 0;
      for (Index i = 1; i < k; ++i)
        if (std::abs(out.B(i, j)) > std::abs(out.B(r, j))) r = i;
    }
    if (out.B(r, j) < 0.0) out.B.col(j) = -out.B.col(j);
  }
  out.min_ratio_gap = std::numeric_limits<double>::infinity();
  for (Index j = 1; j < k; ++j) {
    const double gap = std::abs(out.variance_ratios(j) - out.variance_ratios(j - 1));
    if (gap < out.min_ratio_gap) out.min_ratio_gap = gap;  // false for NaN
  }
  out.ratio_dist_from_unity = (out.variance_ratios.array() - 1.0).abs();
  return out;
}

BoxMResult box_m_test(std::span<const BoxMGroup> groups) {
  if (groups.size() < 2) throw IdentError::invalid_argument("Box's M test needs at least two groups");
  const Index p = groups[0].cov.rows();
  if (p == 0) throw IdentError::invalid_argument("group covariances must be at least 1 x 1");
  const auto pu = static_cast<std::uint64_t>(p);
  Matrix pooled = Matrix::Zero(p, p);
  double w_total = 0.0, inv_sum = 0.0;
  for (const BoxMGroup& g : groups) {
    if (g.cov.rows() != p)
      throw IdentError::dimension_mismatch("group covariance", pu, static_cast<std::uint64_t>(g.cov.rows()));
    if (g.cov.cols() != p)
      throw IdentError::dimension_mismatch("group covariance", pu, static_cast<std::uint64_t>(g.cov.cols()));
    if (!g.cov.allFinite()) throw IdentError::non_finite("group covariance");
    if (g.n < 2) throw IdentError::invalid_argument("each group needs at least two observations for Box's M");
    // With n <= p the centred covariance is singular and its log-determinant
    // would be the jitter's, not the data's.
    if (g.n <= pu)
      throw IdentError::invalid_argument("each group needs more observations than variables for Box's M");
    const double w = static_cast<double>(g.n - 1);
    pooled += w * g.cov;
    w_total += w;
    inv_sum += 1.0 / w;
  }
  pooled /= w_total;
  double m = w_total * factor(pooled).log_det();
  for (const BoxMGroup& g : groups) m -= static_cast<double>(g.n - 1) * factor(g.cov).log_det();
  const double pd = static_cast<double>(p);
  const double gd = static_cast<double>(groups.size());
  const double c = (2.0 * pd * pd + 3.0 * pd - 1.0) / (6.0 * (pd + 1.0) * (gd - 1.0)) * (inv_sum - 1.0 / w_total);
  BoxMResult out;
  out.statistic = (1.0 - c) * m;
  out.dof = pu * (pu + 1) * (static_cast<std::uint64_t>(groups.size()) - 1) / 2;
  try {
    out.pvalue = stats::chi2_sf(out.statistic, static_cast<double>(out.dof));
  } catch (const stats::StatsError& e) {
    throw IdentError::stats(e);
  }
  return out;
}

}  // namespace velkor::ident
