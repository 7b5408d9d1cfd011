#include "velkor_breaks/dp.hpp"

#include <cmath>
#include <limits>

#include "velkor_common/error.hpp"

namespace velkor::breaks {

GlobalPartitions global_partitions(const SegTable& table, std::size_t max_breaks) {
  const std::size_t t_len = table.t();
  const std::size_t h = table.h();
  check_invariant(max_breaks >= 1 && h >= 1 && t_len / h >= max_breaks + 1,
                  "global_partitions needs T >= h (M + 1)");
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  // cost[m][e]: least SSR of 0..e in m + 1 regimes; arg[m][e]: its last break.
  std::vector<std::vector<double>> cost(max_breaks + 1, std::vector<double>(t_len, kInf));
  std::vector<std::vector<std::size_t>> arg(max_breaks + 1, std::vector<std::size_t>(t_len, kNone));
  for (std::size_t e = h - 1; e < t_len; ++e) cost[0][e] = table.ssr(0, e);

  for (std::size_t m = 1; m <= max_breaks; ++m) {
    const std::vector<double>& prev = cost[m - 1];
    std::vector<double>& cur = cost[m];
    std::vector<std::size_t>& cur_arg = arg[m];
    // Candidates p in increasing order for every end e at once, so that one
    // row of the table is read contiguously; a strict improvement keeps the
    // smallest p among equal values, as a per-e scan would.
    for (std::size_t p = h * m - 1; p + h < t_len; ++p) {
      const double base = prev[p];
      if (!std::isfinite(base)) continue;
      for (std::size_t e = std::max(p + h, h * (m + 1) - 1); e < t_len; ++e) {
        const double v = base + table.ssr(p + 1, e);
        if (v < cur[e]) {
          cur[e] = v;
          cur_arg[e] = p;
        }
      }
    }
  }

  GlobalPartitions out;
  out.ssr.resize(max_breaks + 1);
  out.ssr[0] = table.ssr(0, t_len - 1);
  out.breaks.resize(max_breaks);
  for (std::size_t m = 1; m <= max_breaks; ++m) {
    out.ssr[m] = cost[m][t_len - 1];
    std::vector<std::uint64_t>& dates = out.breaks[m - 1];
    dates.resize(m);
    std::size_t e = t_len - 1;
    for (std::size_t j = m; j >= 1; --j) {
      e = arg[j][e];
      check_invariant(e != kNone, "global_partitions: missing break date");
      dates[j - 1] = e;
    }
  }
  return out;
}

}  // namespace velkor::breaks
