// Residual sums of squares of every admissible segment (at least h
// observations), the table behind Bai and Perron's (2003) dynamic programme.
#pragma once

#include <cstddef>
#include <vector>

#include "velkor_breaks/check.hpp"
#include "velkor_common/types.hpp"

namespace velkor::breaks {

// SSR(a, b) of the OLS of y_a..y_b on the columns restricted to a..b, for
// every a <= T - h and b >= a + h - 1. Rows of decreasing length are packed
// into one buffer: about (T - h + 1)(T - h + 2)/2 doubles.
class SegTable {
 public:
  // Grows each segment from its start one observation at a time (order
  // T^2 q^3). Throws BreaksError::singular_segment at the first stretch, by
  // start and then by end, whose X'X is not positive definite.
  static SegTable build(const Vector& y, const Columns& columns, std::size_t h);

  double ssr(std::size_t a, std::size_t b) const { return values_[offsets_[a] + (b + 1 - (a + h_))]; }
  std::size_t t() const { return t_; }
  std::size_t h() const { return h_; }

 private:
  std::vector<double> values_;
  std::vector<std::size_t> offsets_;  // start of row a in values_
  std::size_t t_ = 0;
  std::size_t h_ = 0;
};

}  // namespace velkor::breaks
