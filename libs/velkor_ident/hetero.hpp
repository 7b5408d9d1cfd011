// Identification through heteroskedasticity with two known variance regimes
// (Rigobon 2003; Lanne and Lütkepohl 2008), and Box's M test of equal
// covariance matrices (Box 1949).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::ident {

struct HeteroDecomp {
  Matrix B;                      // k x k, sigma1 = B B', sigma2 = B diag(variance_ratios) B'
  Vector variance_ratios;        // k, ascending; shock j of B belongs to ratio j
  double min_ratio_gap = 0.0;    // min |l_j - l_{j-1}| over neighbours (NaN skipped); +inf for k = 1
  Vector ratio_dist_from_unity;  // k, |l_j - 1|
};

// One group of Box's M test: its covariance (divisor n - 1) and size n.
struct BoxMGroup {
  Matrix cov;
  std::uint64_t n = 0;
};

struct BoxMResult {
  double statistic = 0.0;
  std::uint64_t dof = 0;
  double pvalue = 1.0;
};

// X with L X = M by forward substitution; only the lower triangle of L is
// read and nothing is checked.
Matrix solve_lower(const Eigen::Ref<const Matrix>& l, const Eigen::Ref<const Matrix>& m);

// Simultaneous diagonalisation of sigma1 and sigma2 (k x k, finite): B = L V
// with L the Cholesky factor of sigma1 and V the eigenvectors of
// L^-1 sigma2 L^-T. diag picks the sign rule: a non-negative diagonal, else
// the largest-magnitude entry of each column positive. Throws IdentError.
HeteroDecomp hetero_decompose(const Eigen::Ref<const Matrix>& sigma1, const Eigen::Ref<const Matrix>& sigma2,
                              bool diag);

// Point identification of a decomposition: every ratio differs from 1 and
// from its neighbour by more than 1e-6 max(1, max_j |ratio_j|), strictly.
bool hetero_identified(const HeteroDecomp& dec);

// Distinct labels in order of first appearance.
std::vector<std::int64_t> distinct_labels(std::span<const std::int64_t> labels);

// Row positions of the two regimes, each in time order: regime 1 holds the
// rows labelled label1, regime 2 every other row.
struct RegimeSplit {
  std::vector<Index> rows1;
  std::vector<Index> rows2;
};
RegimeSplit split_regimes(std::span<const std::int64_t> labels, std::int64_t label1);

// Moments of the residual rows of one regime (u is n x k).
struct RegimeMoments {
  Matrix second;   // uncentred, divisor n_r: identifies B
  Matrix centred;  // centred, divisor max(n_r - 1, 1): feeds Box's M
};
// A row outside u is an InternalError.
RegimeMoments regime_moments(const Eigen::Ref<const Matrix>& u, std::span<const Index> rows);

// Box's M statistic with its chi-square approximation (Box 1949) over at
// least two groups, each with more observations than variables.
// Throws IdentError.
BoxMResult box_m_test(std::span<const BoxMGroup> groups);

}  // namespace velkor::ident
