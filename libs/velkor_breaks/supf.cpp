/*
 * Computes the sup-F break test from two growing-sample SSR passes and converts the maximum into
 * Hansen's p-value. growing_ssrs gives every prefix SSR forward and every suffix SSR in reverse,
 * so each candidate date's two-regime SSR is one addition. sup_f_test scans those dates and keeps
 * the largest F. It passes that F, with the effective trimming h/T, to hansen_supf_pvalue, which
 * interpolates between tabulated rows.
 */
#include "velkor_breaks/supf.hpp"

#include <cmath>
#include <limits>

#include "velkor_breaks/error.hpp"
#include "velkor_stats/chi_squared.hpp"
#include "velkor_stats/error.hpp"

namespace velkor::breaks {
namespace {

struct HansenRow {
  double a0, a1, df;
};

// Hansen (1997), "Approximate asymptotic p values for structural-change
// tests", JBES 15(1), 60-67: p = chi2_sf(max(a0 + a1 F, 0), df). Block q - 1
// of 25 rows, row r for tau = 0.49 - 0.02 r. Written by gen_hansen_table.py.
constexpr HansenRow kHansen[] = {
#include "velkor_breaks/hansen_table.inc"
};
constexpr std::size_t kHansenRows = 25;
// The table holds ten blocks of 25 rows, 250 entries. Block q - 1 is indexed directly below, so a
// table of any other size fails to compile.
static_assert(sizeof(kHansen) / sizeof(kHansen[0]) == kMaxRegressors * kHansenRows);

// Rethrows chi-square failures as BreaksError::chi_square, so callers see one error type.
double chi2_tail(double x, double df) {
  try {
    return stats::chi2_sf(x, df);
  } catch (const stats::StatsError& e) {
    throw BreaksError::chi_square(e.what());
  }
}

}  // namespace

std::vector<double> growing_ssrs(const Vector& y, const Columns& columns, std::size_t h, bool reverse) {
  const auto t_len = static_cast<std::size_t>(y.size());
  const Matrix x = observation_major(columns);
  std::vector<double> out(t_len, std::numeric_limits<double>::quiet_NaN());
  with_cross_products(columns.size(), [&](auto cp) {
    for (std::size_t added = 1; added <= t_len; ++added) {
      // Reverse starts from the last observation, so position t then holds the suffix t..T-1.
      const std::size_t t = reverse ? t_len - added : added - 1;
      cp.add(x.col(static_cast<Index>(t)).data(), y[static_cast<Index>(t)]);
      // Example: T = 10 and h = 3 set positions 2..9 forward and 0..7 in reverse. The rest stay
      // NaN.
      if (added < h) continue;
      const std::optional<double> s = cp.ssr();
      if (!s) throw reverse ? BreaksError::singular_segment(t, t_len - 1) : BreaksError::singular_segment(0, t);
      out[t] = *s;
    }
  });
  return out;
}

SupFTest sup_f_test(const Vector& y, const Columns& columns, double trim) {
  const Sizes n = validate(y, columns, trim);
  if (n.q > kMaxRegressors) throw BreaksError::too_many_regressors(n.q);
  if (n.t < 2 * n.h)
    throw BreaksError::sample_too_short(n.t, 2 * n.h, "the sup-F break search (no admissible break date)");

  const std::vector<double> fwd = growing_ssrs(y, columns, n.h, false);
  const std::vector<double> bwd = growing_ssrs(y, columns, n.h, true);
  const double ssr_full = fwd[n.t - 1];
  // Computed signed to avoid wrapping. validate guarantees h > q, and the check above guarantees T
  // >= 2h, so T - 2q is at least 2.
  const auto dof = static_cast<double>(static_cast<std::int64_t>(n.t) - 2 * static_cast<std::int64_t>(n.q));

  SupFTest out;
  const std::size_t count = n.t - 2 * n.h + 1;
  out.dates.reserve(count);
  out.f_path.reserve(count);
  double best = -std::numeric_limits<double>::infinity();
  // The loop runs at least once because T >= 2h, so break_date is always set. For T = 10 and h = 3
  // the dates are 2..6, so count = 5.
  for (std::size_t d = n.h - 1; d + n.h < n.t; ++d) {
    const double u = fwd[d] + bwd[d + 1];
    if (u <= 0.0) throw BreaksError::exact_fit("sup-F denominator SSR_1(d) + SSR_2(d)");
    // The max absorbs rounding that can leave the split SSR slightly above the full one.
    const double f = std::max(ssr_full - u, 0.0) * dof / u;
    out.dates.push_back(d);
    out.f_path.push_back(f);
    if (f > best) {
      best = f;
      out.break_date = d;
    }
  }
  out.stat = best;
  out.h = n.h;
  // Uses h/T, not trim. T = 101 and trim 0.15 give h = 16 and tau of about 0.158. tau never
  // exceeds 0.5, since T >= 2h.
  out.p_value = hansen_supf_pvalue(n.q, best, static_cast<double>(n.h) / static_cast<double>(n.t));
  return out;
}

double hansen_supf_pvalue(std::uint64_t q, double f, double tau) {
  if (q < 1 || q > kMaxRegressors) throw BreaksError::too_many_regressors(q);
  if (!(std::isfinite(f) && f >= 0.0))
    throw BreaksError::invalid_argument("the sup-F statistic must be finite and non-negative");
  if (!(tau > 0.0 && tau <= 0.5))
    throw BreaksError::invalid_argument("tau (the effective trimming h/T) must be in (0, 0.5]");

  const HansenRow* block = &kHansen[(q - 1) * kHansenRows];
  const auto row_p = [&](std::size_t r) {
    const HansenRow& row = block[r];
    return chi2_tail(std::max(row.a0 + row.a1 * f, 0.0), row.df);
  };
  const auto chi_p = [&] { return chi2_tail(f, static_cast<double>(q)); };

  double p;
  if (tau == 0.5) {
    p = chi_p();
  } else if (tau <= 0.01) {
    p = row_p(kHansenRows - 1);
  } else if (tau >= 0.49) {
    // Between the tau = 0.49 surface and the chi-square(q) limit at 0.5.
    const double p0 = row_p(0);
    const double pc = chi_p();
    // The two weights sum to 0.01, hence the factor 100.
    p = ((0.5 - tau) * p0 + (tau + (-0.49)) * pc) * 100.0;
  } else {
    // Example: tau = 0.16 gives c = 17.5 and g = 17, so rows 16 (tau 0.17) and 17 (tau 0.15) get
    // equal weights. tau = 0.15 gives c of about 18 and essentially row 17 alone.
    const double c = (0.51 - tau) * 50.0;
    // floor(c) lies in 1..24; the clamp only absorbs rounding at the ends.
    const double g = std::clamp(std::floor(c), 1.0, static_cast<double>(kHansenRows - 1));
    const auto gi = static_cast<std::size_t>(g);
    const double lo = row_p(gi - 1);
    const double hi = row_p(gi);
    p = ((g + 1.0) - c) * lo + (c - g) * hi;
  }
  return std::clamp(p, 0.0, 1.0);
}

}  // namespace velkor::breaks
