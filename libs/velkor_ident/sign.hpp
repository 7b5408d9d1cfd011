// Sign restrictions on structural impulse responses and the acceptance test
// of a candidate (Uhlig 2005; Rubio-Ramirez, Waggoner and Zha 2010).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::ident {

// Theta_h(variable, shock) must be strictly negative (negative = true) or
// strictly positive for every h in horizon_lo..horizon_hi.
struct SignRestriction {
  std::uint64_t variable = 0;
  std::uint64_t shock = 0;
  std::uint64_t horizon_lo = 0;
  std::uint64_t horizon_hi = 0;
  bool negative = false;
};

// A validated list of sign restrictions on n x n responses Theta_0..Theta_H.
// Immutable once built.
class SignRestrictionSet {
 public:
  // Checks n_vars >= 1, a non-empty list, then each restriction in list order
  // (variable, shock, horizon_lo <= horizon_hi, horizon_hi <= horizon).
  // Throws IdentError.
  static SignRestrictionSet build(std::vector<SignRestriction> restrictions, std::uint64_t n_vars,
                                  std::uint64_t horizon);

  const std::vector<SignRestriction>& restrictions() const noexcept { return restrictions_; }
  // Distinct restricted shocks, ascending.
  const std::vector<std::uint64_t>& restricted_shocks() const noexcept { return restricted_shocks_; }
  std::uint64_t n_vars() const noexcept { return n_vars_; }
  std::uint64_t horizon() const noexcept { return horizon_; }

  // The orientation test on any source of cells: cell(h, i, j) returns
  // Theta_h(i, j). Writes +1/-1 per shock into orientation (n_vars entries;
  // unrestricted shocks +1) and returns true, or returns false at the first
  // shock that no orientation satisfies. Per shock, +1 is tried first; zero
  // and NaN fail both.
  template <class Cell>
  bool orient(Cell&& cell, double* orientation) const;

 private:
  SignRestrictionSet() = default;

  std::vector<SignRestriction> restrictions_;
  std::vector<std::uint64_t> restricted_shocks_;
  // restrictions_ grouped by shock: indices into restrictions_, list order
  // within a shock, shocks in restricted_shocks_ order.
  std::vector<std::uint32_t> by_shock_;
  std::vector<std::size_t> shock_begin_;  // restricted_shocks_.size() + 1 offsets into by_shock_
  std::uint64_t n_vars_ = 0;
  std::uint64_t horizon_ = 0;
};

// Orientation vector (n entries of +1.0/-1.0) under which Theta_0..Theta_H
// satisfy every restriction of set, or nothing. The caller guarantees H + 1
// matrices of n x n with H >= the set's horizon bound of each restriction.
std::optional<std::vector<double>> accept_orientations(const SignRestrictionSet& set,
                                                       std::span<const Matrix> theta);

template <class Cell>
bool SignRestrictionSet::orient(Cell&& cell, double* orientation) const {
  for (std::uint64_t j = 0; j < n_vars_; ++j) orientation[j] = 1.0;
  for (std::size_t s = 0; s < restricted_shocks_.size(); ++s) {
    const std::uint64_t e = restricted_shocks_[s];
    const std::size_t b = shock_begin_[s], f = shock_begin_[s + 1];
    // sgn = +1 tests the column as it is, -1 the negated column.
    bool ok = false;
    for (double sgn : {1.0, -1.0}) {
      ok = true;
      for (std::size_t r = b; r < f && ok; ++r) {
        const SignRestriction& c = restrictions_[by_shock_[r]];
        for (std::uint64_t h = c.horizon_lo; h <= c.horizon_hi; ++h) {
          const double x = sgn * cell(h, c.variable, e);
          if (!(c.negative ? x < 0.0 : x > 0.0)) {
            ok = false;
            break;
          }
          if (h == c.horizon_hi) break;  // horizon_hi may be the largest u64
        }
      }
      if (ok) {
        orientation[e] = sgn;
        break;
      }
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace velkor::ident
