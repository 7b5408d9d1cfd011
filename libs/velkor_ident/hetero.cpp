/*
 * Tools for identification through heteroskedasticity across regimes. hetero_decompose factors
 * sigma1 = L L', forms W = L^-1 sigma2 L^-T and takes W's symmetric eigendecomposition V diag(r)
 * V'. Then B = L V satisfies B B' = L L' and B diag(r) B' = L W L' = sigma2, and hetero_identified
 * checks that the ratios r are distinct and away from 1. distinct_labels, split_regimes and
 * regime_moments turn regime labels into row sets and per-regime covariances, and box_m_test tests
 * groups for equal covariance. Failures from the linear-algebra and special-function layers are
 * rethrown as IdentError.
 */
#include "velkor_ident/hetero.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "velkor_ident/error.hpp"
#include "velkor_linalg/hygiene.hpp"
#include "velkor_stats/chi_squared.hpp"

namespace velkor::ident {
namespace {

// Factors through the jittered Cholesky so that a failed factorisation surfaces as IdentError of
// kind Linalg.
linalg::JitteredCholesky factor(const Eigen::Ref<const Matrix>& m) {
  try {
    return linalg::jittered_cholesky(m);
  } catch (const linalg::LinalgError& e) {
    throw IdentError::linalg(e);
  }
}

}  // namespace

// Forward substitution on a copy of m solves L X = M; only the lower triangle of l is read.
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
    // x = L^-1 sigma2, so solving against x' gives L^-1 sigma2' L^-T = W. Symmetrising removes
    // rounding asymmetry before the self-adjoint solver reads a single triangle.
    w = linalg::symmetrize(solve_lower(l, x.transpose()));
  } catch (const linalg::LinalgError& e) {
    throw IdentError::linalg(e);
  }
  Eigen::SelfAdjointEigenSolver<Matrix> es(w);
  if (es.info() != Eigen::Success)
    throw IdentError::linalg(linalg::LinalgError::eigen_failed("heteroskedasticity symmetric eigenproblem"));

  HeteroDecomp out;
  // Eigen returns these in ascending order, so the smallest gap is always found between adjacent
  // entries.
  out.variance_ratios = es.eigenvalues();
  out.B = l * es.eigenvectors();
  // Signs are normalised per column. With diag set, column j is made positive at row j; otherwise
  // it is made positive at its largest-magnitude entry, taking the first such row on ties because
  // of the strict >.
  for (Index j = 0; j < k; ++j) {
    Index r = j;
    if (!diag) {
      r = 0;
      for (Index i = 1; i < k; ++i)
        if (std::abs(out.B(i, j)) > std::abs(out.B(r, j))) r = i;
    }
    if (out.B(r, j) < 0.0) out.B.col(j) = -out.B.col(j);
  }
  // With k = 1 there are no adjacent pairs, so the gap stays infinite and only the distance from
  // unity decides identification.
  out.min_ratio_gap = std::numeric_limits<double>::infinity();
  for (Index j = 1; j < k; ++j) {
    const double gap = std::abs(out.variance_ratios(j) - out.variance_ratios(j - 1));
    if (gap < out.min_ratio_gap) out.min_ratio_gap = gap;  // false for NaN
  }
  out.ratio_dist_from_unity = (out.variance_ratios.array() - 1.0).abs();
  return out;
}

bool hetero_identified(const HeteroDecomp& dec) {
  // The tolerance is relative: 1e-6 while every |ratio| is at most 1, and 5e-5 when the largest is
  // 50. A NaN distance or gap fails its comparison, so NaN input is never reported as identified.
  const double tol = 1e-6 * std::max(1.0, dec.variance_ratios.cwiseAbs().maxCoeff());
  return dec.ratio_dist_from_unity.minCoeff() > tol && dec.min_ratio_gap > tol;
}

// Labels are kept in order of first appearance, with repeats dropped.
std::vector<std::int64_t> distinct_labels(std::span<const std::int64_t> labels) {
  std::vector<std::int64_t> out;
  std::unordered_set<std::int64_t> seen;
  for (const std::int64_t label : labels)
    if (seen.insert(label).second) out.push_back(label);
  return out;
}

// Rows labelled label1 go to rows1 and rows with any other label go to rows2, both in ascending
// row order.
RegimeSplit split_regimes(std::span<const std::int64_t> labels, std::int64_t label1) {
  RegimeSplit out;
  for (std::size_t t = 0; t < labels.size(); ++t)
    (labels[t] == label1 ? out.rows1 : out.rows2).push_back(static_cast<Index>(t));
  return out;
}

RegimeMoments regime_moments(const Eigen::Ref<const Matrix>& u, std::span<const Index> rows) {
  Matrix ur(static_cast<Index>(rows.size()), u.cols());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] < 0 || rows[i] >= u.rows()) throw InternalError("regime_moments: row outside the residuals");
    ur.row(static_cast<Index>(i)) = u.row(rows[i]);
  }
  const double nr = static_cast<double>(rows.size());
  RegimeMoments out;
  out.second = ur.transpose() * ur / nr;
  ur.rowwise() -= ur.colwise().mean();
  // The divisor is floored at 1, so a single row gives a zero centred matrix instead of dividing
  // by zero.
  out.centred = ur.transpose() * ur / std::max(nr - 1.0, 1.0);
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
    // Each group is weighted by n - 1, so pooled = sum((n_g - 1) S_g) / sum(n_g - 1).
    const double w = static_cast<double>(g.n - 1);
    pooled += w * g.cov;
    w_total += w;
    inv_sum += 1.0 / w;
  }
  pooled /= w_total;
  // M = (N - g) ln|S_pooled| - sum((n_g - 1) ln|S_g|), with the log-determinants taken from the
  // jittered Cholesky factors.
  double m = w_total * factor(pooled).log_det();
  for (const BoxMGroup& g : groups) m -= static_cast<double>(g.n - 1) * factor(g.cov).log_det();
  const double pd = static_cast<double>(p);
  const double gd = static_cast<double>(groups.size());
  // Box's small-sample scale. Example: p = 2 with two groups of n = 11 gives w = 10, inv_sum = 0.2
  // and w_total = 20, so c = 13 / 18 * (0.2 - 0.05) ≈ 0.108.
  const double c = (2.0 * pd * pd + 3.0 * pd - 1.0) / (6.0 * (pd + 1.0) * (gd - 1.0)) * (inv_sum - 1.0 / w_total);
  BoxMResult out;
  out.statistic = (1.0 - c) * m;
  // dof = p(p + 1)(g - 1) / 2, which is 3 for p = 2 and g = 2. p(p + 1) is always even, so the
  // integer division is exact.
  out.dof = pu * (pu + 1) * (static_cast<std::uint64_t>(groups.size()) - 1) / 2;
  try {
    // The upper tail of the chi-squared distribution gives the p-value.
    out.pvalue = stats::chi2_sf(out.statistic, static_cast<double>(out.dof));
  } catch (const stats::StatsError& e) {
    throw IdentError::stats(e);
  }
  return out;
}

}  // namespace velkor::ident
