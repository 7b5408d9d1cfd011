/*
 * Validates a list of sign restrictions into an immutable set and indexes it by shock for the
 * orientation test. build keeps the caller's list unchanged and adds a grouping. The grouping is
 * made of the distinct restricted shocks in ascending order, a prefix-sum offset array and a
 * permutation of list indices in which each shock's restrictions are contiguous.
 * accept_orientations adapts a span of stored response matrices to the cell callback that orient
 * expects.
 */
#include "velkor_ident/sign.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "velkor_common/error.hpp"
#include "velkor_ident/error.hpp"

namespace velkor::ident {

SignRestrictionSet SignRestrictionSet::build(std::vector<SignRestriction> restrictions, std::uint64_t n_vars,
                                             std::uint64_t horizon) {
  if (n_vars == 0) throw IdentError::invalid_argument("n_vars must be at least 1");
  if (restrictions.empty())
    throw IdentError::invalid_argument("at least one sign restriction is required to identify a set");
  // Saturates: with horizon = u64 max no restriction can exceed it.
  const std::uint64_t bound = horizon == std::numeric_limits<std::uint64_t>::max() ? horizon : horizon + 1;
  SignRestrictionSet set;
  for (const SignRestriction& r : restrictions) {
    // Restrictions are checked in list order, and the first failing one throws.
    if (r.variable >= n_vars) throw IdentError::out_of_range("response variable", r.variable, n_vars);
    if (r.shock >= n_vars) throw IdentError::out_of_range("structural shock", r.shock, n_vars);
    if (r.horizon_hi < r.horizon_lo)
      throw IdentError::invalid_argument("sign restriction has horizon_lo greater than horizon_hi");
    // bound, horizon + 1 saturated, is only the limit reported in the error.
    if (r.horizon_hi > horizon) throw IdentError::out_of_range("restriction horizon", r.horizon_hi, bound);
    set.restricted_shocks_.push_back(r.shock);
  }
  // by_shock_ stores indices as uint32, so a longer list could not be indexed; this is reported as
  // an allocation failure.
  if (restrictions.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  std::sort(set.restricted_shocks_.begin(), set.restricted_shocks_.end());
  set.restricted_shocks_.erase(std::unique(set.restricted_shocks_.begin(), set.restricted_shocks_.end()),
                               set.restricted_shocks_.end());
  // Group the restrictions by shock with a counting pass, list order kept.
  const std::size_t ns = set.restricted_shocks_.size();
  const auto slot_of = [&](std::uint64_t e) {
    return static_cast<std::size_t>(
        std::lower_bound(set.restricted_shocks_.begin(), set.restricted_shocks_.end(), e) -
        set.restricted_shocks_.begin());
  };
  set.shock_begin_.assign(ns + 1, 0);
  // This counts each shock's restrictions one slot to the right, and the next line turns the
  // counts into offsets. For example, shocks {2, 0, 2} give restricted_shocks_ {0, 2}, counts [0,
  // 1, 2] and offsets [0, 1, 3].
  for (const SignRestriction& r : restrictions) ++set.shock_begin_[slot_of(r.shock) + 1];
  for (std::size_t k = 0; k < ns; ++k) set.shock_begin_[k + 1] += set.shock_begin_[k];
  // fill starts at each group's offset and advances as indices are placed in list order, which
  // keeps the list order within each shock. For {2, 0, 2}, by_shock_ becomes [1, 0, 2].
  std::vector<std::size_t> fill(set.shock_begin_.begin(), set.shock_begin_.end() - 1);
  set.by_shock_.resize(restrictions.size());
  for (std::size_t r = 0; r < restrictions.size(); ++r)
    set.by_shock_[fill[slot_of(restrictions[r].shock)]++] = static_cast<std::uint32_t>(r);
  // The list is moved only after the grouping loops, because they read it.
  set.restrictions_ = std::move(restrictions);
  set.n_vars_ = n_vars;
  set.horizon_ = horizon;
  return set;
}

std::optional<std::vector<double>> accept_orientations(const SignRestrictionSet& set,
                                                       std::span<const Matrix> theta) {
  std::vector<double> o(static_cast<std::size_t>(set.n_vars()));
  const bool ok = set.orient(
      [&](std::uint64_t h, std::uint64_t i, std::uint64_t j) {
        // A restriction reaching past the given matrices breaks the caller's contract, so it
        // raises InternalError rather than IdentError.
        if (h >= theta.size()) throw InternalError("accept_orientations: restriction horizon beyond the responses");
        return theta[static_cast<std::size_t>(h)](static_cast<Index>(i), static_cast<Index>(j));
      },
      o.data());
  if (!ok) return std::nullopt;
  return o;
}

}  // namespace velkor::ident
