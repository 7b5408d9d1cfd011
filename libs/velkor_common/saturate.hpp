// Counts that saturate at the largest std::uint64_t instead of wrapping, so a
// size check on an absurd request fails cleanly rather than passing on a
// wrapped-around value.
//
//   const std::uint64_t rows_needed = sat_add(sat_mul(k, lags), 1);
#pragma once

#include <cstdint>
#include <limits>

namespace velkor {

// a + b, or the largest std::uint64_t when the sum would overflow.
constexpr std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) noexcept {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return a > kMax - b ? kMax : a + b;
}

// a * b, or the largest std::uint64_t when the product would overflow.
constexpr std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) noexcept {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return a != 0 && b > kMax / a ? kMax : a * b;
}

}  // namespace velkor
