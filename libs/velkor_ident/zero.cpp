/*
 * Validates zero restrictions on impulse responses and draws a random orthonormal rotation q whose
 * columns make each restricted response zero. build checks each (variable, shock, horizon) triple,
 * keeps the first copy of duplicates, orders shocks by falling restriction count, rejects shocks
 * with too many rows and groups restriction indices by shock. zero_constrained_rotation_into walks
 * that order: for shock j it builds an orthonormal basis from the columns already placed and the
 * rows base[horizon].row(variable) of j's restrictions, projects a Gaussian draw off it and
 * normalises the remainder into column j.
 */
#include "velkor_ident/zero.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "velkor_ident/error.hpp"
#include "velkor_ident/haar.hpp"

namespace velkor::ident {
namespace {

// Folds the three fields into one 64-bit value in turn; TripleEq compares the same three fields,
// so duplicates collapse in the unordered_set.
struct TripleHash {
  std::size_t operator()(const ZeroRestriction& z) const noexcept {
    std::uint64_t h = z.variable * 0x9E3779B97F4A7C15ull;
    h ^= z.shock + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= z.horizon + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};
struct TripleEq {
  bool operator()(const ZeroRestriction& a, const ZeroRestriction& b) const noexcept {
    return a.variable == b.variable && a.shock == b.shock && a.horizon == b.horizon;
  }
};

// A restriction row whose norm after projection falls to 1e-10 of its original norm counts as
// already spanned and is not added.
constexpr double kDependentRow = 1e-10;  // relative norm left after projection
constexpr double kCollapsed = 1e-10;

// One modified Gram-Schmidt pass of v against the first `used` basis columns.
void project_off(const Matrix& basis, Index used, Eigen::Ref<Vector> v) {
  // Each dot product uses v as already reduced by the earlier columns, and the columns must be
  // unit length for the subtraction to remove the full component.
  for (Index c = 0; c < used; ++c) v -= basis.col(c).dot(v) * basis.col(c);
}

}  // namespace

ZeroRestrictionSet ZeroRestrictionSet::build(std::vector<ZeroRestriction> restrictions, std::uint64_t n_vars,
                                             std::uint64_t horizon) {
  if (n_vars == 0) throw IdentError::invalid_argument("n_vars must be at least 1");
  // horizon + 1 saturates at the largest value instead of wrapping to 0; it serves only as the
  // bound quoted in the error.
  const std::uint64_t bound = horizon == std::numeric_limits<std::uint64_t>::max() ? horizon : horizon + 1;
  ZeroRestrictionSet set;
  std::unordered_set<ZeroRestriction, TripleHash, TripleEq> seen;
  for (const ZeroRestriction& z : restrictions) {
    if (z.variable >= n_vars) throw IdentError::out_of_range("response variable", z.variable, n_vars);
    if (z.shock >= n_vars) throw IdentError::out_of_range("structural shock", z.shock, n_vars);
    if (z.horizon > horizon) throw IdentError::out_of_range("restriction horizon", z.horizon, bound);
    // Duplicates are dropped on their second appearance, so restrictions_ keeps the input order of
    // first copies.
    if (seen.insert(z).second) set.restrictions_.push_back(z);
  }
  const auto n = static_cast<std::size_t>(n_vars);
  std::vector<std::size_t> count(n, 0);
  for (const ZeroRestriction& z : set.restrictions_) ++count[static_cast<std::size_t>(z.shock)];
  set.order_.resize(n);
  for (std::size_t j = 0; j < n; ++j) set.order_[j] = j;
  // Shocks with more restrictions come first, ascending index on ties; counts {1, 2, 0} give the
  // order 1, 0, 2, and the check below passes since 2 <= 2, 1 <= 1 and 0 <= 0.
  std::stable_sort(set.order_.begin(), set.order_.end(),
                   [&](std::uint64_t a, std::uint64_t b) { return count[a] > count[b]; });
  // The k-th column drawn (1-based) must be orthogonal to k - 1 columns and
  // z_j rows: a non-empty complement needs z_j <= n - k.
  for (std::size_t k = 1; k <= n; ++k)
    if (count[static_cast<std::size_t>(set.order_[k - 1])] > n - k)
      throw IdentError::invalid_argument("zero pattern is infeasible / over-restricted (a shock's null space is empty)");
  set.shock_begin_.assign(n + 1, 0);
  // Prefix sums of the counts: shock j's indices occupy by_shock_ from shock_begin_[j] up to
  // shock_begin_[j + 1]; counts {1, 2, 0} give {0, 1, 3, 3}.
  for (std::size_t j = 0; j < n; ++j) set.shock_begin_[j + 1] = set.shock_begin_[j] + count[j];
  set.by_shock_.resize(set.restrictions_.size());
  // One write cursor per shock, starting at its begin, so indices land in input order within each
  // shock.
  std::vector<std::size_t> fill(set.shock_begin_.begin(), set.shock_begin_.end() - 1);
  for (std::size_t r = 0; r < set.restrictions_.size(); ++r)
    set.by_shock_[fill[static_cast<std::size_t>(set.restrictions_[r].shock)]++] = r;
  set.n_vars_ = n_vars;
  set.horizon_ = horizon;
  return set;
}

double zero_constrained_rotation_into(std::span<const Matrix> base, const ZeroRestrictionSet& set,
                                      rng::Stream& stream, Matrix& q, ZeroRotationWork& work) {
  const std::uint64_t un = set.n_vars();
  if (base.empty()) throw IdentError::dimension_mismatch("base IRF set must be non-empty", 1, 0);
  const auto n = static_cast<Index>(un);
  for (const Matrix& m : base) {
    if (m.rows() != n)
      throw IdentError::dimension_mismatch("each base IRF matrix must be n x n", un, static_cast<std::uint64_t>(m.rows()));
    if (m.cols() != n)
      throw IdentError::dimension_mismatch("each base IRF matrix must be n x n", un, static_cast<std::uint64_t>(m.cols()));
  }
  // base must cover horizons 0 through horizon, with the same saturation as in build.
  const std::uint64_t need = set.horizon() == std::numeric_limits<std::uint64_t>::max() ? set.horizon()
                                                                                         : set.horizon() + 1;
  if (static_cast<std::uint64_t>(base.size()) < need)
    throw IdentError::dimension_mismatch("base IRF set is shorter than the restriction horizon + 1", need, base.size());

  q.setZero(n, n);
  work.basis.resize(n, n);
  work.r.resize(n);
  work.x.resize(n);
  Index placed = 0;
  for (std::uint64_t j : set.order()) {
    // Placed columns are orthonormal already; restriction rows join the
    // basis when they keep a relative norm above 1e-10 after projection.
    Index used = placed;
    // order()[0] to order()[placed - 1] are exactly the shocks already placed, so their q columns
    // seed the basis.
    for (Index c = 0; c < placed; ++c) work.basis.col(c) = q.col(static_cast<Index>(set.order()[static_cast<std::size_t>(c)]));
    for (std::size_t idx : set.rows_of(j)) {
      const ZeroRestriction& z = set.restrictions()[idx];
      work.r = base[static_cast<std::size_t>(z.horizon)].row(static_cast<Index>(z.variable)).transpose();
      const double u = work.r.squaredNorm();
      if (u == 0.0) continue;
      project_off(work.basis, used, work.r);
      const double v = work.r.squaredNorm();
      // used < n stops the basis from outgrowing n columns once it spans the space.
      if (std::sqrt(v) > std::sqrt(u) * kDependentRow && used < n) work.basis.col(used++) = work.r / std::sqrt(v);
    }
    for (Index i = 0; i < n; ++i)
      work.x[i] = positive_normal(stream, "positive uniform draw for a Gaussian null-space vector (stream returned 0 "
                                          "repeatedly)");
    // Projecting off placed columns and restriction rows makes column j orthogonal to earlier
    // columns and zeroes each of its restricted responses.
    project_off(work.basis, used, work.x);
    const double v = work.x.squaredNorm();
    // The negated comparison also throws when the norm is NaN.
    if (!(std::sqrt(v) > kCollapsed))
      throw IdentError::no_convergence("zero-restricted null space collapsed (over-restricted rotation column)");
    // The column is stored at shock index j, not at its draw position.
    q.col(static_cast<Index>(j)) = work.x / std::sqrt(v);
    ++placed;
  }
  return 1.0;
}

// Allocates fresh work per call; the _into form lets callers reuse q and work across draws.
ZeroRotation zero_constrained_rotation(std::span<const Matrix> base, const ZeroRestrictionSet& set,
                                       rng::Stream& stream) {
  ZeroRotation out;
  ZeroRotationWork work;
  out.weight = zero_constrained_rotation_into(base, set, stream, out.q, work);
  return out;
}

}  // namespace velkor::ident
