// Exact zero restrictions on structural impulse responses and the column
// recursion that draws rotations satisfying them (Rubio-Ramirez, Waggoner and
// Zha 2010, sec. 5.2, alg. 3).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_rng/stream.hpp"

namespace velkor::ident {

// Theta_horizon(variable, shock) = 0 exactly.
struct ZeroRestriction {
  std::uint64_t variable = 0;
  std::uint64_t shock = 0;
  std::uint64_t horizon = 0;
};

// A validated, duplicate-free list of zero restrictions and the order in
// which the shocks' columns are drawn. Immutable once built.
class ZeroRestrictionSet {
 public:
  // Checks n_vars >= 1, then each restriction in list order (variable, shock,
  // horizon <= horizon); drops repeated triples (the first is kept); orders
  // the shocks by zero count, most first, ties to the lower index; refuses a
  // pattern that leaves some column no null space. An empty list is valid.
  // Throws IdentError.
  static ZeroRestrictionSet build(std::vector<ZeroRestriction> restrictions, std::uint64_t n_vars,
                                  std::uint64_t horizon);

  const std::vector<ZeroRestriction>& restrictions() const noexcept { return restrictions_; }
  const std::vector<std::uint64_t>& order() const noexcept { return order_; }
  std::uint64_t n_vars() const noexcept { return n_vars_; }
  std::uint64_t horizon() const noexcept { return horizon_; }
  // Indices into restrictions() of shock j's zeros, in list order.
  std::span<const std::size_t> rows_of(std::uint64_t j) const {
    return std::span<const std::size_t>(by_shock_).subspan(shock_begin_[j], shock_begin_[j + 1] - shock_begin_[j]);
  }

 private:
  ZeroRestrictionSet() = default;
  std::vector<ZeroRestriction> restrictions_;
  std::vector<std::uint64_t> order_;
  std::vector<std::size_t> by_shock_;
  std::vector<std::size_t> shock_begin_;  // n_vars + 1 offsets into by_shock_
  std::uint64_t n_vars_ = 0;
  std::uint64_t horizon_ = 0;
};

// A rotation and its importance weight (always 1.0).
struct ZeroRotation {
  Matrix q;
  double weight = 1.0;
};

// Reusable buffers of zero_constrained_rotation_into.
struct ZeroRotationWork {
  Matrix basis;  // n x n, the first `used` columns orthonormal
  Vector r;
  Vector x;
};

// For each shock j in set.order(): a standard normal n-vector (n stream
// normals in index order) projected off the columns already placed and off
// the rows Theta_h(variable, :) of j's zeros, normalised. base holds
// Theta_0..Theta_H (n x n, at least set.horizon() + 1). Throws IdentError.
ZeroRotation zero_constrained_rotation(std::span<const Matrix> base, const ZeroRestrictionSet& set,
                                       rng::Stream& stream);
// The same into q (n x n), with reused buffers. Returns the weight.
double zero_constrained_rotation_into(std::span<const Matrix> base, const ZeroRestrictionSet& set,
                                      rng::Stream& stream, Matrix& q, ZeroRotationWork& work);

}  // namespace velkor::ident
