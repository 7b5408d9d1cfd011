// Design columns and the input checks that open every local projection.
//
// A horizon's sample is the rows t = s .. s + n - 1 (s the largest lag any
// column reaches back, n = T - h - s); entry i of a column belongs to t = s + i.
#pragma once

#include <cstdint>
#include <string_view>

#include "velkor_common/types.hpp"
#include "velkor_lp/config.hpp"
#include "velkor_lp/error.hpp"

namespace velkor::lp::design {

// Dependent column of horizon h: y_{t+h}, or y_t + ... + y_{t+h} summed in
// increasing date order when cumulate. Requires s + n + h <= y.size().
Vector outcome_column(const Vector& y, std::uint64_t h, std::uint64_t s, std::uint64_t n, bool cumulate);

// Impulse column: x_t (the same at every horizon), or x_t + ... + x_{t+h}
// when cumulate. Requires s + n + h <= x.size().
Vector impulse_column(const Vector& x, std::uint64_t h, std::uint64_t s, std::uint64_t n, bool cumulate);

// Lag column of v at lag k (1 <= k <= s): entry i is v_{s+i-k}.
inline auto lag_column(const Vector& v, std::uint64_t k, std::uint64_t s, std::uint64_t n) {
  check_invariant(k >= 1 && k <= s, "lag_column: lag outside 1..s");
  return v.segment(static_cast<Index>(s - k), static_cast<Index>(n));
}

// Rows of one horizon, T - h - s, or 0 when that is negative.
inline std::uint64_t horizon_rows(std::uint64_t t, std::uint64_t h, std::uint64_t s) noexcept {
  return t > h && t - h > s ? t - h - s : 0;
}

// Bartlett kernel sum of the score rows g_t (one row per period):
// sum_t g_t g_t' + sum_j w_j sum_t (g_t g_{t-j}' + g_{t-j} g_t'), w_j from
// hac::kernel_weight at bandwidth b (lags 1 .. min(b, rows - 1)). Unscaled.
Matrix bartlett_meat(const Matrix& g, std::uint64_t b);

// LengthMismatch(name, expected, got) unless the two lengths agree.
void check_length(std::string_view name, std::uint64_t expected, std::uint64_t got);
// NonFinite with the first NaN or infinity of v, scanned from index 0.
void check_finite(std::string_view name, const Vector& v);
// SeriesTooShort(T, p) unless p < T.
void check_lags(std::uint64_t t, std::uint64_t p);

}  // namespace velkor::lp::design
