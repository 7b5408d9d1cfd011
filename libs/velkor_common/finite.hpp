// Whether every value of a series is finite, in one branch-free pass that the
// compiler vectorises; callers look up the offending index only on failure.
//
//   if (!all_finite(x.data(), n)) { ... find the first non-finite x[i] ... }
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace velkor {

inline bool all_finite(const double* x, std::size_t n) noexcept {
  // In 64-bit integer operations: adding 1 to an all-ones exponent (NaN,
  // +-inf) carries into the sign bit.
  constexpr std::uint64_t kExponent = 0x7ff0000000000000ULL;
  constexpr std::uint64_t kExponentOne = 0x0010000000000000ULL;
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < n; ++i) carry |= (std::bit_cast<std::uint64_t>(x[i]) & kExponent) + kExponentOne;
  return (carry >> 63) == 0;
}

}  // namespace velkor
