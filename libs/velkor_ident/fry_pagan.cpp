/*
 * Computes the pointwise medians of a set of impulse-response draws and picks the single draw
 * closest to them. median_target first checks that every draw has the same number of horizons,
 * that all matrices are square and n x n, and that each target cell indexes inside them. It then
 * fills median_irf cell by cell, using selection when a cell's draws are free of NaN and a stable
 * sort otherwise. Finally it standardises each target cell by its spread over the draws, drops the
 * constant cells, and returns the draw with the smallest sum of squared z-scores.
 */
#include "velkor_ident/fry_pagan.hpp"

#include <algorithm>
#include <cmath>

#include "velkor_ident/error.hpp"
#include "velkor_ident/summary.hpp"

namespace velkor::ident {
namespace {

// Type-7 median by a stable sort with less-than (the rule for NaN input).
double sorted_median(std::vector<double>& x) {
  std::stable_sort(x.begin(), x.end(), [](double a, double b) { return a < b; });
  return quantile_type7(x, 0.5);
}

// The same from the order statistics k and k + 1 by selection.
double selected_median(std::vector<double>& x) {
  const std::size_t m = x.size();
  // With one element the range kth + 1 to end would be empty, so min_element would return end; the
  // lone value is returned before that can happen.
  if (m == 1) return x[0];
  // Type-7 position: for m = 4, pos = 1.5 and k = 1, so the result is the 2nd smallest value plus
  // half the gap to the 3rd. After nth_element nothing past kth is smaller, so the minimum of that
  // tail is the (k+1)-th order statistic.
  const double pos = 0.5 * static_cast<double>(m - 1);
  const auto k = static_cast<std::size_t>(pos);
  const auto kth = x.begin() + static_cast<std::ptrdiff_t>(k);
  std::nth_element(x.begin(), kth, x.end());
  const double lo = *kth;
  const double hi = *std::min_element(kth + 1, x.end());
  return lo + (pos - static_cast<double>(k)) * (hi - lo);
}

}  // namespace

MedianTargetResult median_target(const std::vector<std::vector<Matrix>>& draws,
                                 const std::vector<TargetCell>& targets) {
  if (draws.empty()) throw IdentError::invalid_argument("median_target requires at least one accepted draw");
  if (targets.empty()) throw IdentError::invalid_argument("median_target requires at least one target cell");
  if (draws[0].empty())
    throw IdentError::invalid_argument("each draw must contain at least one IRF horizon matrix");
  const std::size_t e = draws[0].size();
  const Matrix& first = draws[0][0];
  if (first.rows() != first.cols())
    throw IdentError::dimension_mismatch("structural IRF matrices must be square",
                                         static_cast<std::uint64_t>(first.rows()),
                                         static_cast<std::uint64_t>(first.cols()));
  const Index n = first.rows();
  const auto un = static_cast<std::uint64_t>(n);
  for (const auto& d : draws) {
    if (d.size() != e)
      throw IdentError::dimension_mismatch("all draws must share the same horizon length", e, d.size());
    for (const Matrix& m : d) {
      if (m.rows() != n)
        throw IdentError::dimension_mismatch("all IRF matrices must have n rows", un,
                                             static_cast<std::uint64_t>(m.rows()));
      if (m.cols() != n)
        throw IdentError::dimension_mismatch("all IRF matrices must have n columns", un,
                                             static_cast<std::uint64_t>(m.cols()));
    }
  }
  for (const TargetCell& c : targets) {
    if (c.variable >= un) throw IdentError::out_of_range("response variable", c.variable, un);
    if (c.shock >= un) throw IdentError::out_of_range("structural shock", c.shock, un);
    if (c.horizon >= e) throw IdentError::out_of_range("horizon", c.horizon, e);
  }

  const std::size_t nd = draws.size();
  MedianTargetResult res;
  res.median_irf.assign(e, Matrix(n, n));
  // One scratch buffer serves every cell; both median helpers reorder it, so it is refilled in
  // full before each cell.
  std::vector<double> x(nd);
  for (std::size_t h = 0; h < e; ++h)
    for (Index i = 0; i < n; ++i)
      for (Index j = 0; j < n; ++j) {
        bool nan = false;
        for (std::size_t d = 0; d < nd; ++d) {
          x[d] = draws[d][h](i, j);
          nan = nan || std::isnan(x[d]);
        }
        // NaN breaks the strict ordering that nth_element relies on, so any cell holding a NaN
        // takes the sorted path instead.
        res.median_irf[h](i, j) = nan ? sorted_median(x) : selected_median(x);
      }

  struct Kept {
    std::size_t h;
    Index i, j;
    double med, sd;
  };
  std::vector<Kept> kept;
  const auto dn = static_cast<double>(nd);
  for (const TargetCell& c : targets) {
    const auto h = static_cast<std::size_t>(c.horizon);
    const auto i = static_cast<Index>(c.variable), j = static_cast<Index>(c.shock);
    double mean = 0.0;
    for (std::size_t d = 0; d < nd; ++d) mean += draws[d][h](i, j);
    mean /= dn;
    double var = 0.0;
    for (std::size_t d = 0; d < nd; ++d) {
      const double dev = draws[d][h](i, j) - mean;
      var += dev * dev;
    }
    // Population variance with divisor D, the draw count. A constant cell gives 0, and a NaN
    // variance also fails the > 0 test; either way the cell is left out, so z never divides by
    // zero.
    var /= dn;
    if (var > 0.0) kept.push_back({h, i, j, res.median_irf[h](i, j), std::sqrt(var)});
  }
  // When every target cell is constant across the draws, no statistic can be formed and the
  // defaults stand.
  if (kept.empty()) return res;  // index 0, statistic 0.0

  bool found = false;
  double best = 0.0;
  for (std::size_t d = 0; d < nd; ++d) {
    double stat = 0.0;
    for (const Kept& k : kept) {
      const double z = (draws[d][k.h](k.i, k.j) - k.med) / k.sd;
      stat += z * z;
    }
    // A draw whose distance is NaN is skipped. The strict < keeps the earliest draw when two draws
    // tie.
    if (std::isnan(stat)) continue;
    if (!found || stat < best) {
      found = true;
      best = stat;
      res.mt_index = d;
    }
  }
  // If every draw was skipped, the index stays 0 and the statistic is 0.0. An infinite best keeps
  // its index, but the statistic is still reported as 0.0.
  res.mt_statistic = found && std::isfinite(best) ? best : 0.0;
  return res;
}

}  // namespace velkor::ident
