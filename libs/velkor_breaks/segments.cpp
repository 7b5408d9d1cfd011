/*
 * Fills the packed SSR table by growing one cross-product accumulator from each start a to the end
 * of the sample. It stores each SSR once the stretch holds h observations.
 */
#include "velkor_breaks/segments.hpp"

#include "velkor_breaks/error.hpp"
#include "velkor_breaks/supf.hpp"

namespace velkor::breaks {

SegTable SegTable::build(const Vector& y, const Columns& columns, std::size_t h) {
  SegTable table;
  const auto t_len = static_cast<std::size_t>(y.size());
  table.t_ = t_len;
  table.h_ = h;
  // A zero or oversized h leaves both buffers empty, so only t() and h() are meaningful then.
  if (h == 0 || h > t_len) return table;
  const std::size_t rows = t_len - h + 1;
  table.offsets_.resize(rows);
  std::size_t total = 0;
  // Row a holds the ends a+h-1..T-1. For example, T = 5 and h = 2 give rows of 4, 3, 2 and 1
  // values, 10 in all.
  for (std::size_t a = 0; a < rows; ++a) {
    table.offsets_[a] = total;
    total += t_len - a - h + 1;
  }
  table.values_.resize(total);

  const Matrix x = observation_major(columns);
  const double* xd = x.data();
  const std::size_t q = columns.size();
  double* out = table.values_.data();
  with_cross_products(q, [&](auto cp) {
    for (std::size_t a = 0; a < rows; ++a) {
      cp.clear();
      for (std::size_t t = a; t < t_len; ++t) {
        // xd + t*q addresses observation t's q regressors in the observation-major layout. Writes
        // follow the same row-then-end order as the packing, so out needs no index.
        cp.add(xd + t * q, y[static_cast<Index>(t)]);
        if (t + 1 < a + h) continue;
        const std::optional<double> s = cp.ssr();
        if (!s) throw BreaksError::singular_segment(a, t);
        *out++ = *s;
      }
    }
  });
  return table;
}

}  // namespace velkor::breaks
