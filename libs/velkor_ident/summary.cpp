/*
 * Builds structural responses and reduces sets of response draws to per-cell bands. structural_ma
 * iterates a VAR's companion matrix, and structural_irf rotates Cholesky responses. summarize and
 * summarize_weighted turn draws into quantiles plus a minimum and maximum per cell, stored at (h n
 * + i) n + j in (h, i, j) order. summarize gathers values in blocks of horizons and selects only
 * the needed order statistics. summarize_weighted sorts each cell with its weights and
 * interpolates between weight mid-points. An empty draw list gives an all-NaN table of the same
 * shape.
 */
#include "velkor_ident/summary.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "velkor_common/saturate.hpp"
#include "velkor_ident/error.hpp"
#include "velkor_linalg/companion.hpp"
#include "velkor_linalg/error.hpp"

namespace velkor::ident {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::size_t cell_count(std::uint64_t n, std::uint64_t horizon) {
  // The product saturates, so an overflowing count becomes the largest u64 and fails the size test
  // with bad_alloc instead of wrapping.
  const std::uint64_t cells = sat_mul(sat_mul(n, n), sat_add(horizon, 1));
  if (cells > std::numeric_limits<std::size_t>::max() / sizeof(IrfBandPoint)) throw std::bad_alloc();
  return static_cast<std::size_t>(cells);
}

StructuralIrfSummary nan_summary(std::uint64_t n, std::uint64_t horizon, const std::vector<double>& probs) {
  StructuralIrfSummary s;
  s.probs = probs;
  s.n_vars = n;
  s.horizon = horizon;
  // NaN placeholders keep point() lookups valid for every cell even when no draw exists.
  s.points.assign(cell_count(n, horizon), IrfBandPoint{std::vector<double>(probs.size(), kNaN), kNaN, kNaN});
  return s;
}

// Calls f(h, i, j, values) for every cell in (h, i, j) order with the draws'
// values of that cell in draw order.
template <class F>
void for_each_cell(const std::vector<std::vector<Matrix>>& draws, std::uint64_t n, std::uint64_t horizon,
                   std::vector<double>& values, F&& f) {
  const std::size_t m = draws.size();
  values.resize(m);
  const auto nn = static_cast<Index>(n);
  for (std::uint64_t h = 0; h <= horizon; ++h) {
    const auto hh = static_cast<std::size_t>(h);
    for (Index i = 0; i < nn; ++i)
      for (Index j = 0; j < nn; ++j) {
        // Every draw must hold at least horizon + 1 matrices of at least n x n; nothing checks
        // this here.
        for (std::size_t d = 0; d < m; ++d) values[d] = draws[d][hh](i, j);
        f(values);
      }
    // Leaving before ++h keeps h from wrapping when horizon is the largest u64.
    if (h == horizon) break;
  }
}

// Puts the order statistics at the sorted positions [first, last) (all in
// [lo, hi)) in place: the middle one by selection, then each side on its own
// part, an adjacent position by a minimum scan.
void select_positions(std::span<double> x, std::size_t lo, std::size_t hi, const std::size_t* first,
                      const std::size_t* last) {
  while (first != last) {
    const auto at = [&](std::size_t i) { return x.begin() + static_cast<std::ptrdiff_t>(i); };
    const std::size_t* mid = first + (last - first) / 2;
    // When the smallest wanted position is lo itself, it is chosen so that a minimum scan can
    // place it. The scan costs one linear pass and leaves every later value no smaller.
    if (*first == lo) mid = first;
    const std::size_t idx = *mid;
    if (idx == lo) {
      std::iter_swap(at(idx), std::min_element(at(idx), at(hi)));
    } else {
      // After nth_element, [lo, idx) holds values no larger than x[idx] and [idx + 1, hi) values
      // no smaller. Each side can then be resolved on its own.
      std::nth_element(at(lo), at(idx), at(hi));
    }
    // Left-side positions are resolved by recursion within [lo, idx), and right-side ones by
    // continuing the loop within [idx + 1, hi).
    select_positions(x, lo, idx, first, mid);
    first = mid + 1;
    lo = idx + 1;
  }
}

// Order statistics of the type-7 quantiles, the minimum and the maximum of
// values by successive selection instead of a full sort. NaN anywhere falls
// back to the stable sort with less-than of the documented rule.
IrfBandPoint band_point(std::span<double> x, const std::vector<double>& probs, std::vector<std::size_t>& need) {
  const std::size_t m = x.size();
  IrfBandPoint pt;
  pt.quantiles.resize(probs.size());
  const bool any_nan = std::any_of(x.begin(), x.end(), [](double v) { return std::isnan(v); });
  // Samples of 16 or fewer values, and any NaN, take a full stable sort instead of selection.
  if (any_nan || m <= 16) {
    std::stable_sort(x.begin(), x.end(), [](double a, double b) { return a < b; });
    pt.set_min = x.front();
    pt.set_max = x.back();
    for (std::size_t k = 0; k < probs.size(); ++k) pt.quantiles[k] = quantile_type7(x, probs[k]);
    return pt;
  }
  need.clear();
  for (double q : probs) {
    // Type-7 reads sorted positions floor(pos) and floor(pos) + 1. For example, m = 101 and q =
    // 0.05 give pos 5, so positions 5 and 6 are needed.
    const double pos = q * static_cast<double>(m - 1);
    if (!(pos >= 0.0)) {
      need.push_back(0);
      continue;
    }
    if (pos >= static_cast<double>(m - 1)) continue;
    const auto k = static_cast<std::size_t>(std::floor(pos));
    need.push_back(k);
    need.push_back(k + 1);
  }
  std::sort(need.begin(), need.end());
  need.erase(std::unique(need.begin(), need.end()), need.end());
  select_positions(x, 0, m, need.data(), need.data() + need.size());
  const auto at = [&](std::size_t i) { return x.begin() + static_cast<std::ptrdiff_t>(i); };
  // Values before need.front() are no larger than it, so the minimum lies in [0, max(front, 1)).
  // With nothing selected, the whole range is scanned.
  pt.set_min = *std::min_element(x.begin(), at(need.empty() ? m : std::max<std::size_t>(need.front(), 1)));
  // Symmetrically, values from need.back() on include the maximum.
  pt.set_max = *std::max_element(at(need.empty() ? 0 : need.back()), x.end());
  for (std::size_t k = 0; k < probs.size(); ++k) pt.quantiles[k] = quantile_type7(x, probs[k]);
  return pt;
}

}  // namespace

const IrfBandPoint& StructuralIrfSummary::point(std::uint64_t h, std::uint64_t i, std::uint64_t j) const {
  // The bound reported is horizon + 1, saturated.
  if (h > horizon) throw IdentError::out_of_range("horizon", h, sat_add(horizon, 1));
  if (i >= n_vars) throw IdentError::out_of_range("response variable", i, n_vars);
  if (j >= n_vars) throw IdentError::out_of_range("structural shock", j, n_vars);
  // For example, with n = 2, cell (h = 1, i = 0, j = 1) is stored at (2 + 0) * 2 + 1 = 5.
  return points[static_cast<std::size_t>((h * n_vars + i) * n_vars + j)];
}

std::vector<Matrix> structural_ma(const Eigen::Ref<const Matrix>& b, const Eigen::Ref<const Matrix>& impact,
                                  std::uint64_t p, std::uint64_t horizon) {
  const auto n = static_cast<std::uint64_t>(impact.rows());
  if (impact.rows() != impact.cols())
    throw IdentError::dimension_mismatch("structural impact matrix must be square", n,
                                         static_cast<std::uint64_t>(impact.cols()));
  if (p == 0) throw IdentError::invalid_argument("lag length p must be at least 1");
  // k is computed with saturation, so an overflowing 1 + n p cannot match b.rows().
  const std::uint64_t k = sat_add(sat_mul(n, p), 1);
  if (static_cast<std::uint64_t>(b.rows()) != k)
    throw IdentError::dimension_mismatch("b must have 1 + n*p rows (intercept plus lag blocks)", k,
                                         static_cast<std::uint64_t>(b.rows()));
  if (static_cast<std::uint64_t>(b.cols()) != n)
    throw IdentError::dimension_mismatch("b must have one column per variable", n,
                                         static_cast<std::uint64_t>(b.cols()));
  if (n > 0) {
    if (!b.allFinite()) throw IdentError::non_finite("b");
    if (!impact.allFinite()) throw IdentError::non_finite("impact");
  }
  const auto nn = static_cast<Index>(n);
  const auto pp = static_cast<Index>(p);  // b.rows() = 1 + n p fits an Index
  // horizon + 1 matrices must fit a vector, so reserve below is given a count it can hold.
  if (horizon >= std::vector<Matrix>().max_size()) throw std::bad_alloc();
  std::vector<Matrix> out;
  out.reserve(static_cast<std::size_t>(horizon) + 1);
  if (n == 0) {
    // With no variables, each horizon gets an empty matrix and no companion matrix is built.
    out.assign(static_cast<std::size_t>(horizon) + 1, Matrix(0, 0));
    return out;
  }
  std::vector<Matrix> lag_mats(static_cast<std::size_t>(pp));
  // Lag block l sits in rows 1 + l n .. (l + 1) n of b, with one column per equation. The
  // transpose puts equations in rows.
  for (Index l = 0; l < pp; ++l) lag_mats[static_cast<std::size_t>(l)] = b.middleRows(1 + l * nn, nn).transpose();
  Matrix f;
  try {
    f = linalg::companion_from_var(lag_mats);
  } catch (const linalg::LinalgError& e) {
    throw IdentError::linalg(e);
  }
  // Only the first n columns of F^h are needed: J_h = F^h E with E the first
  // n columns of the identity, Psi_h its top block.
  const Index np = nn * pp;
  Matrix j = Matrix::Identity(np, nn);
  Matrix next(np, nn);
  for (std::uint64_t h = 0;; ++h) {
    out.emplace_back(j.topRows(nn) * impact);
    // Leaving before the update skips forming F^{h+1}, which would go unused.
    if (h == horizon) break;
    next.noalias() = f * j;
    // Swapping reuses both buffers instead of allocating each step.
    j.swap(next);
  }
  return out;
}

void structural_irf_into(std::span<const Matrix> cholesky, const Eigen::Ref<const Matrix>& q,
                         std::vector<Matrix>& out) {
  out.resize(cholesky.size());
  // Theta_h = C_h Q, with out resized to the number of Cholesky matrices.
  for (std::size_t h = 0; h < cholesky.size(); ++h) out[h].noalias() = cholesky[h] * q;
}

std::vector<Matrix> structural_irf(std::span<const Matrix> cholesky, const Eigen::Ref<const Matrix>& q) {
  std::vector<Matrix> out;
  structural_irf_into(cholesky, q, out);
  return out;
}

double quantile_type7(std::span<const double> x, double q) {
  const std::size_t m = x.size();
  if (m == 1) return x[0];
  // For example, m = 5 and q = 0.3 give pos 1.2, so the result is x[1] + 0.2 (x[2] - x[1]).
  const double pos = q * static_cast<double>(m - 1);
  const double fl = std::floor(pos);
  // q >= 1, or a NaN q, returns the last value.
  if (!(fl < static_cast<double>(m - 1))) return x[m - 1];
  // A negative q starts the interpolation at index 0.
  const auto k = fl < 0.0 ? std::size_t{0} : static_cast<std::size_t>(fl);
  return x[k] + (pos - fl) * (x[k + 1] - x[k]);
}

StructuralIrfSummary summarize(const std::vector<std::vector<Matrix>>& draws, std::uint64_t n,
                               std::uint64_t horizon, const std::vector<double>& probs) {
  if (draws.empty()) return nan_summary(n, horizon, probs);
  StructuralIrfSummary s;
  s.probs = probs;
  s.n_vars = n;
  s.horizon = horizon;
  const std::size_t cells = cell_count(n, horizon);
  s.points.reserve(cells);
  const std::size_t m = draws.size();
  const auto nn = static_cast<std::size_t>(n);
  const std::size_t per_h = nn * nn;
  // Values of a block of horizons, cell-major (one row of m per cell), so
  // that each draw's matrices are read once, in storage order.
  const std::size_t block_h = std::max<std::size_t>(1, (std::size_t{1} << 16) / std::max<std::size_t>(1, per_h * m));
  std::vector<double> values;
  std::vector<std::size_t> need;
  // n_h is horizon + 1, or 0 when n is 0, in which case no block runs.
  const std::size_t n_h = cells / std::max<std::size_t>(per_h, 1);
  for (std::size_t h0 = 0; h0 < n_h; h0 += block_h) {
    const std::size_t h1 = std::min(n_h, h0 + block_h);
    values.resize((h1 - h0) * per_h * m);
    // Eight draws at a time, so that each cell row gets a cache line of
    // consecutive values per pass.
    constexpr std::size_t kLane = 8;
    const double* src[kLane];
    for (std::size_t d0 = 0; d0 < m; d0 += kLane) {
      const std::size_t lanes = std::min(kLane, m - d0);
      for (std::size_t h = h0; h < h1; ++h) {
        for (std::size_t k = 0; k < lanes; ++k) src[k] = draws[d0 + k][h].data();  // (i, j) at j n + i
        double* base = values.data() + (h - h0) * per_h * m + d0;
        for (std::size_t j = 0; j < nn; ++j)
          for (std::size_t i = 0; i < nn; ++i) {
            // Each cell's row starts at (i n + j) m, matching the (h, i, j) order of points, while
            // each source matrix is read in storage order.
            double* dst = base + (i * nn + j) * m;
            const std::size_t at = j * nn + i;
            for (std::size_t k = 0; k < lanes; ++k) dst[k] = src[k][at];
          }
      }
    }
    for (std::size_t c = 0; c < (h1 - h0) * per_h; ++c)
      s.points.push_back(band_point(std::span<double>(values.data() + c * m, m), probs, need));
  }
  return s;
}

// Weights are clipped at zero, and each sorted value sits at the mid-point of its weight's
// running-sum interval. t = c_0 + q (c_last - c_0) is interpolated linearly between neighbouring
// mid-points. For example, weights (1, 1, 2) give mid-points (0.5, 1.5, 3), and q = 0.5 gives t =
// 1.75, k = 1 and result x[1] + (0.25 / 1.5) (x[2] - x[1]).
double midpoint_weighted_quantile(std::span<const double> x, std::span<const double> w, double q) {
  const std::size_t m = x.size();
  if (m == 1) return x[0];
  // Mid-points c_k = S_k - w_k / 2 of the clipped running sums.
  double run = 0.0, c0 = 0.0, clast = 0.0;
  for (std::size_t k = 0; k < m; ++k) {
    const double wk = w[k] > 0.0 ? w[k] : 0.0;
    run += wk;
    const double c = run - wk / 2.0;
    if (k == 0) c0 = c;
    clast = c;
  }
  // With no positive weight the sum is zero, so the unweighted type-7 rule is used.
  if (!(run > 0.0) || !(clast - c0 > 0.0)) return quantile_type7(x, q);
  if (q <= 0.0) return x[0];
  if (q >= 1.0) return x[m - 1];
  const double t = c0 + q * (clast - c0);
  // k = the largest index with c_k <= t; c_k and c_{k+1} by a second pass.
  run = 0.0;
  double ck = 0.0, cnext = 0.0;
  std::size_t k = m - 1;
  for (std::size_t i = 0; i < m; ++i) {
    const double wi = w[i] > 0.0 ? w[i] : 0.0;
    run += wi;
    const double c = run - wi / 2.0;
    if (i == 0) {
      ck = c;
      continue;
    }
    if (c > t) {
      k = i - 1;
      cnext = c;
      break;
    }
    ck = c;
  }
  // k keeps m - 1 when no mid-point exceeds t, which means t lies at the last mid-point.
  if (k == m - 1) return x[m - 1];
  const double d = cnext - ck;
  if (d > 0.0) return x[k] + (t - ck) / d * (x[k + 1] - x[k]);
  // Two neighbouring zero weights give equal mid-points, and then the upper value is returned.
  return x[k + 1];
}

StructuralIrfSummary summarize_weighted(const std::vector<std::vector<Matrix>>& draws,
                                        const std::vector<double>& weights, std::uint64_t n, std::uint64_t horizon,
                                        const std::vector<double>& probs) {
  if (draws.empty()) return nan_summary(n, horizon, probs);
  StructuralIrfSummary s;
  s.probs = probs;
  s.n_vars = n;
  s.horizon = horizon;
  s.points.reserve(cell_count(n, horizon));
  const std::size_t m = draws.size();
  std::vector<double> values;
  std::vector<std::size_t> order(m);
  std::vector<double> xs(m), ws(m);
  for_each_cell(draws, n, horizon, values, [&](std::vector<double>& x) {
    for (std::size_t d = 0; d < m; ++d) order[d] = d;
    // The stable sort keeps tied values in draw order, and each weight follows its draw through
    // order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    for (std::size_t d = 0; d < m; ++d) {
      xs[d] = x[order[d]];
      // Draws beyond the end of weights get weight 1.
      ws[d] = order[d] < weights.size() ? weights[order[d]] : 1.0;
    }
    IrfBandPoint pt;
    pt.set_min = xs.front();
    pt.set_max = xs.back();
    pt.quantiles.reserve(probs.size());
    for (double q : probs) pt.quantiles.push_back(midpoint_weighted_quantile(xs, ws, q));
    s.points.push_back(std::move(pt));
  });
  return s;
}

}  // namespace velkor::ident
