// Continuous distributions used for p-values and quantiles.
//
// ContinuousDist: a type with cdf(x) = P(X <= x) and sf(x) = P(X > x), both
// const and non-throwing; a value that cannot be computed comes back as NaN.
// Used with the concrete types only (no run-time selection).
#pragma once

#include <concepts>

#include "velkor_stats/chi_squared.hpp"
#include "velkor_stats/f_dist.hpp"
#include "velkor_stats/normal.hpp"
#include "velkor_stats/student_t.hpp"

namespace velkor::stats {

template <class D>
concept ContinuousDist = requires(const D& d, double x) {
  { d.cdf(x) } noexcept -> std::same_as<double>;
  { d.sf(x) } noexcept -> std::same_as<double>;
};

static_assert(ContinuousDist<StdNormal>);
static_assert(ContinuousDist<StudentT>);

}  // namespace velkor::stats
