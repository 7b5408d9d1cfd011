/*
 * Checks the sup-F and Bai-Perron inputs in a fixed order and returns T, q and the minimal regime
 * length h. It also lays the regressor columns out observation by observation for the SSR kernels.
 * Callers run validate first, because observation_major takes the length of every column from the
 * first one.
 */
#include "velkor_breaks/check.hpp"

#include <cmath>

#include "velkor_breaks/error.hpp"

namespace velkor::breaks {

Sizes validate(const Vector& y, const Columns& columns, double trim) {
  const auto t = static_cast<std::size_t>(y.size());
  if (t == 0) throw BreaksError::empty_input("y");
  if (columns.empty()) throw BreaksError::no_regressors();
  for (const Vector& c : columns) {
    if (static_cast<std::size_t>(c.size()) != t)
      throw BreaksError::dimension_mismatch(t, static_cast<std::size_t>(c.size()),
                                            "every column of x must match the length of y");
  }
  if (!y.allFinite()) throw BreaksError::non_finite("y");
  for (const Vector& c : columns) {
    if (!c.allFinite()) throw BreaksError::non_finite("x");
  }
  // Written as a negation so that a NaN trim, which fails both comparisons, is rejected too.
  if (!(trim > 0.0 && trim < 0.5)) {
    throw BreaksError::invalid_argument(
        "trim must be strictly between 0 and 0.5 (the fraction of the sample reserved as the minimal regime "
        "length; 0.15 is the standard choice)");
  }
  const std::size_t q = columns.size();
  // Example: trim 0.25 and T = 20 give h = 5, so q = 5 is rejected below and q = 4 passes.
  const auto h = static_cast<std::size_t>(std::ceil(trim * static_cast<double>(t)));
  if (h <= q) throw BreaksError::trim_too_small(h, q, t);
  return {t, q, h};
}

Matrix observation_major(const Columns& columns) {
  const Index q = static_cast<Index>(columns.size());
  const Index t = q == 0 ? 0 : columns[0].size();
  Matrix x(q, t);
  for (Index j = 0; j < q; ++j) x.row(j) = columns[static_cast<std::size_t>(j)].transpose();
  return x;
}

}  // namespace velkor::breaks
