// Global SSR-minimising partitions with 1..M breaks, by the dynamic programme
// of Bai and Perron (2003), "Computation and analysis of multiple structural
// change models", J. Applied Econometrics 18, 1-22, sec. 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velkor_breaks/segments.hpp"

namespace velkor::breaks {

struct GlobalPartitions {
  std::vector<double> ssr;                          // M + 1 values; ssr[0] = SSR(0, T-1)
  std::vector<std::vector<std::uint64_t>> breaks;   // breaks[m-1]: the m dates, increasing
};

// Every regime holds at least h observations; among equal totals the
// smaller last break wins at each stage. Requires T >= h (M + 1), checked
// by the caller (InternalError otherwise).
GlobalPartitions global_partitions(const SegTable& table, std::size_t max_breaks);

}  // namespace velkor::breaks
