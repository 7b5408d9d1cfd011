/*
 * Computes the Granger-causality Wald test for a fitted VAR, with an F approximation.
 * test_causality validates the two index sets and collects each (lag, causing, caused) coefficient
 * from params. It builds their covariance as elements of sigma_u ⊗ (Z'Z)^-1 and forms beta' V^-1
 * beta through a Cholesky factor. f_sf checks its arguments and forwards to the stats library,
 * rewrapping any StatsError as a VarError.
 */
#include "velkor_var/causality.hpp"

#include <cmath>
#include <vector>

#include "velkor_stats/error.hpp"
#include "velkor_stats/f_dist.hpp"
#include "velkor_var/error.hpp"
#include "velkor_var/estimate.hpp"

namespace velkor::var {
namespace {

// Non-empty, in range, no repeats; checked in the caller's order.
void check_index_set(std::span<const std::uint64_t> set, std::uint64_t k) {
  // An empty set would leave the restriction vector empty.
  if (set.empty()) throw VarError::invalid_argument("caused/causing index sets must be non-empty");
  for (std::size_t a = 0; a < set.size(); ++a) {
    // Reports k as expected and the offending index as got; for k = 3 and index 5 this reads
    // "(expected 3, got 5)".
    if (set[a] >= k) throw VarError::dimension_mismatch("variable index out of range", k, set[a]);
    // Compares each entry with every earlier one, so the first repeat met in the caller's order
    // throws.
    for (std::size_t b = 0; b < a; ++b)
      if (set[b] == set[a])
        throw VarError::invalid_argument("caused/causing index sets must not contain duplicates");
  }
}

}  // namespace

double f_sf(double x, double d1, double d2) {
  if (!std::isfinite(d1) || d1 <= 0.0 || !std::isfinite(d2) || d2 <= 0.0)
    throw VarError::invalid_argument("F degrees of freedom must be positive and finite");
  // Only NaN is rejected here; an infinite statistic is passed on to stats::f_sf.
  if (std::isnan(x)) throw VarError::non_finite("F statistic");
  try {
    return stats::f_sf(x, d1, d2);
  } catch (const stats::StatsError& e) {
    throw VarError::stats(e);
  }
}

// Wald test of H0: the lag coefficients of `causing` in the equations of
// `caused` are zero, Lütkepohl (2005), sec. 3.6.1, with
// Cov(vec B) = sigma_u (x) (Z'Z)^-1 and the F approximation lambda / q.
CausalityTest VarResults::test_causality(std::span<const std::uint64_t> caused,
                                         std::span<const std::uint64_t> causing) const {
  // With no lags there are no coefficients to restrict.
  if (lags == 0) throw VarError::invalid_argument("Granger causality needs at least one lag");
  check_index_set(caused, k);
  check_index_set(causing, k);

  // The constant, when present, occupies row 0 of params, so lag blocks start at row c.
  const Index c = has_const ? 1 : 0;
  const auto n = static_cast<Index>(k);
  std::vector<Index> row;
  std::vector<Index> eq;
  for (Index l = 1; l <= static_cast<Index>(lags); ++l)
    for (std::uint64_t j : causing)
      for (std::uint64_t i : caused) {
        // Lag l of variable j sits in params row c + (l - 1) k + j. With a constant, k = 3, l = 2
        // and j = 1, that is 1 + 3 + 1 = row 5. The equation index i selects the column.
        row.push_back(c + (l - 1) * n + static_cast<Index>(j));
        eq.push_back(static_cast<Index>(i));
      }
  const auto q = static_cast<Index>(row.size());
  Vector beta(q);
  Matrix v(q, q);
  for (Index a = 0; a < q; ++a) {
    beta(a) = params(row[a], eq[a]);
    // Element (a, b) of sigma_u ⊗ (Z'Z)^-1 restricted to the chosen coefficients.
    for (Index b = 0; b < q; ++b) v(a, b) = zz_inv(row[a], row[b]) * sigma_u(eq[a], eq[b]);
  }
  // Throws not_positive_definite if the restricted covariance has a non-positive pivot.
  const Matrix l = chol_lower(v, "restriction covariance C Cov(beta) C'");
  Vector x = beta;
  l.triangularView<Eigen::Lower>().solveInPlace(x);
  // The two triangular solves give x = V^-1 beta without forming the inverse, so lambda = beta'
  // V^-1 beta.
  l.transpose().triangularView<Eigen::Upper>().solveInPlace(x);
  double lambda = 0.0;
  for (Index a = 0; a < q; ++a) lambda += beta(a) * x(a);

  CausalityTest out;
  out.df_num = static_cast<std::uint64_t>(q);
  // The denominator degrees of freedom scale with the number of equations: k times the
  // per-equation residual degrees of freedom.
  out.df_den = k * df_resid;
  // Dividing the Wald statistic by its q restrictions gives the approximately F(q, k df_resid)
  // statistic.
  out.statistic = lambda / static_cast<double>(q);
  out.p_value = f_sf(out.statistic, static_cast<double>(out.df_num), static_cast<double>(out.df_den));
  return out;
}

}  // namespace velkor::var
