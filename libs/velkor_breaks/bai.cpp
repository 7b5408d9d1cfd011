/*
 * Estimates multiple structural breaks: after validation, a SegTable of segment SSRs feeds a
 * dynamic program that gives the least SSR and best dates for each break count up to max_breaks.
 * For each l, the l-break partition gives a supF(l+1|l) statistic, compared with a 5 % critical
 * value looked up by trim, regressor count and l; the count of leading rejections is the chosen
 * number of breaks. Each regime is then fitted by OLS, and interval bounds for each date come from
 * a constant found by bisection on bai_argmax_cdf.
 */
#include "velkor_breaks/bai.hpp"

#include <cmath>
#include <iterator>
#include <limits>
#include <tuple>
#include <utility>

#include "velkor_breaks/cdf.hpp"
#include "velkor_breaks/dp.hpp"
#include "velkor_breaks/error.hpp"
#include "velkor_breaks/segments.hpp"
#include "velkor_hac/error.hpp"
#include "velkor_hac/ols.hpp"

namespace velkor::breaks {
namespace {

// Also the last dimension of kCritical; bai_perron rejects max_breaks above it.
constexpr std::size_t kMaxBreaks = 10;
// Row order of kCritical; trim must match one of these to within 1e-9.
constexpr double kTrimGrid[] = {0.05, 0.10, 0.15, 0.20, 0.25};

// 5 % critical values of the sequential supF(l+1|l) test, [trim][q - 1][l]:
// Bai and Perron (1998), Econometrica 66(1), Table II, as extended to
// q = 1..10 and l = 0..9 in Bai and Perron (2003), Econometrics Journal 6(1),
// 72-78, Table 2.
constexpr double kCritical[5][kMaxRegressors][kMaxBreaks] = {
  {  // trim = 0.05
      {9.63, 11.14, 12.16, 12.83, 13.45, 14.05, 14.29, 14.50, 14.69, 14.88},  // q = 1
      {12.89, 14.50, 15.42, 16.16, 16.61, 17.02, 17.27, 17.55, 17.76, 17.97},  // q = 2
      {15.37, 17.15, 17.97, 18.72, 19.23, 19.59, 19.94, 20.31, 21.05, 21.20},  // q = 3
      {17.60, 19.33, 20.22, 20.75, 21.15, 21.55, 21.90, 22.27, 22.63, 22.83},  // q = 4
      {19.50, 21.43, 22.57, 23.33, 23.90, 24.34, 24.62, 25.14, 25.34, 25.51},  // q = 5
      {21.59, 23.72, 24.66, 25.29, 25.89, 26.36, 26.84, 27.10, 27.26, 27.40},  // q = 6
      {23.50, 25.17, 26.34, 27.19, 27.96, 28.25, 28.64, 28.84, 28.97, 29.14},  // q = 7
      {25.22, 27.18, 28.21, 28.99, 29.54, 30.05, 30.45, 30.79, 31.29, 31.75},  // q = 8
      {27.08, 29.10, 30.24, 30.99, 31.48, 32.46, 32.71, 32.89, 33.15, 33.43},  // q = 9
      {28.49, 30.65, 31.90, 32.83, 33.57, 34.27, 34.53, 35.01, 35.33, 35.65},  // q = 10
  },
  {  // trim = 0.10
      {9.10, 10.55, 11.36, 12.35, 12.97, 13.45, 13.88, 14.12, 14.45, 14.51},  // q = 1
      {12.25, 13.83, 14.73, 15.46, 16.13, 16.55, 16.82, 17.07, 17.34, 17.58},  // q = 2
      {14.60, 16.53, 17.43, 17.98, 18.61, 19.02, 19.25, 19.61, 19.94, 20.35},  // q = 3
      {16.76, 18.56, 19.53, 20.24, 20.72, 21.13, 21.55, 21.83, 22.08, 22.40},  // q = 4
      {18.68, 20.57, 21.60, 22.55, 23.00, 23.63, 24.13, 24.48, 24.82, 25.14},  // q = 5
      {20.76, 23.01, 24.14, 24.77, 25.48, 25.89, 26.25, 26.77, 26.96, 27.14},  // q = 6
      {22.62, 24.64, 25.57, 26.54, 27.04, 27.51, 28.14, 28.44, 28.74, 28.87},  // q = 7
      {24.34, 26.42, 27.66, 28.25, 28.99, 29.34, 29.86, 30.29, 30.50, 30.68},  // q = 8
      {26.20, 28.23, 29.44, 30.31, 30.77, 31.35, 31.91, 32.60, 32.71, 32.86},  // q = 9
      {27.64, 29.78, 31.02, 31.90, 32.71, 33.32, 33.95, 34.29, 34.52, 34.81},  // q = 10
  },
  {  // trim = 0.15
      {8.58, 10.13, 11.14, 11.83, 12.25, 12.66, 13.08, 13.35, 13.75, 13.89},  // q = 1
      {11.47, 12.95, 14.03, 14.85, 15.29, 15.80, 16.16, 16.44, 16.77, 16.84},  // q = 2
      {13.98, 15.72, 16.83, 17.61, 18.14, 18.74, 19.09, 19.41, 19.68, 19.77},  // q = 3
      {16.19, 18.11, 18.93, 19.64, 20.19, 20.54, 21.21, 21.42, 21.72, 21.97},  // q = 4
      {18.23, 19.91, 20.99, 21.71, 22.37, 22.77, 23.15, 23.42, 24.04, 24.42},  // q = 5
      {20.08, 22.11, 23.04, 23.77, 24.43, 24.75, 24.96, 25.22, 25.61, 25.93},  // q = 6
      {21.87, 24.17, 25.13, 26.03, 26.65, 27.06, 27.37, 27.90, 28.18, 28.36},  // q = 7
      {23.70, 25.75, 26.81, 27.65, 28.48, 28.80, 29.08, 29.30, 29.50, 29.69},  // q = 8
      {25.65, 27.66, 28.91, 29.67, 30.52, 30.96, 31.48, 31.77, 31.94, 32.33},  // q = 9
      {27.03, 29.24, 30.45, 31.45, 32.12, 32.50, 32.84, 33.12, 33.22, 33.85},  // q = 10
  },
  {  // trim = 0.20
      {8.22, 9.71, 10.66, 11.34, 11.93, 12.30, 12.68, 12.92, 13.21, 13.61},  // q = 1
      {10.98, 12.55, 13.46, 14.22, 14.78, 15.37, 15.81, 16.13, 16.44, 16.69},  // q = 2
      {13.47, 15.25, 16.36, 17.08, 17.51, 18.08, 18.44, 18.89, 19.01, 19.35},  // q = 3
      {15.67, 17.61, 18.54, 19.21, 19.80, 20.22, 20.53, 21.06, 21.31, 21.55},  // q = 4
      {17.66, 19.50, 20.63, 21.40, 21.72, 22.19, 22.72, 23.01, 23.24, 23.67},  // q = 5
      {19.55, 21.44, 22.64, 23.19, 23.75, 24.28, 24.46, 24.75, 24.96, 25.02},  // q = 6
      {21.33, 23.31, 24.75, 25.38, 26.10, 26.47, 26.87, 27.15, 27.37, 27.74},  // q = 7
      {23.19, 25.23, 26.39, 27.19, 27.63, 28.09, 28.49, 28.70, 28.83, 29.02},  // q = 8
      {24.91, 26.92, 28.10, 28.93, 29.64, 30.29, 30.87, 31.09, 31.39, 31.67},  // q = 9
      {26.38, 28.56, 29.62, 30.48, 31.23, 31.96, 32.20, 32.38, 32.72, 32.90},  // q = 10
  },
  {  // trim = 0.25
      {7.86, 9.29, 10.12, 10.93, 11.37, 11.82, 12.20, 12.65, 12.79, 13.09},  // q = 1
      {10.55, 12.19, 12.97, 13.84, 14.32, 14.92, 15.28, 15.48, 15.87, 16.34},  // q = 2
      {13.04, 14.65, 15.60, 16.51, 17.08, 17.39, 17.76, 18.08, 18.32, 18.72},  // q = 3
      {15.19, 17.00, 18.10, 18.72, 19.14, 19.63, 20.10, 20.50, 20.98, 21.23},  // q = 4
      {17.12, 18.94, 20.02, 20.81, 21.45, 21.72, 22.10, 22.69, 22.98, 23.15},  // q = 5
      {18.97, 20.89, 21.92, 22.66, 23.09, 23.42, 23.96, 24.28, 24.46, 24.75},  // q = 6
      {20.75, 22.78, 24.24, 24.93, 25.66, 26.03, 26.28, 26.56, 26.87, 27.21},  // q = 7
      {22.56, 24.54, 25.71, 26.50, 27.01, 27.51, 27.74, 28.09, 28.48, 28.70},  // q = 8
      {24.18, 26.28, 27.42, 28.27, 29.03, 29.67, 30.34, 30.79, 30.93, 31.13},  // q = 9
      {25.77, 27.75, 29.18, 30.02, 30.83, 31.40, 31.92, 32.20, 32.38, 32.72},  // q = 10
  },
};

// Minimal SSR of splitting a..b once, both parts at least h long.
double best_split(const SegTable& table, std::size_t a, std::size_t b) {
  const std::size_t h = table.h();
  double best = std::numeric_limits<double>::infinity();
  // The first part a..j needs j - a + 1 >= h and the second part j+1..b needs b - j >= h; e.g. a =
  // 0, b = 9, h = 3 tries j = 2..6. With fewer than 2h observations the loop is empty and infinity
  // is returned.
  for (std::size_t j = a + h - 1; j + h <= b; ++j) best = std::min(best, table.ssr(a, j) + table.ssr(j + 1, b));
  return best;
}

// supF(l+1|l) for the regimes of one partition (Bai and Perron 1998, sec. 4.2):
// the largest F over regimes with at least 2h observations, 0 when none has.
double sequential_stat(const SegTable& table, const std::vector<std::uint64_t>& dates, std::size_t q) {
  const std::size_t t_len = table.t();
  double stat = 0.0;
  std::size_t a = 0;
  for (std::size_t i = 0; i <= dates.size(); ++i) {
    // Dates are the last observation of each regime, so the final regime ends at T - 1.
    const std::size_t b = i < dates.size() ? static_cast<std::size_t>(dates[i]) : t_len - 1;
    const std::size_t len = b - a + 1;
    if (len >= 2 * table.h()) {
      const double s = best_split(table, a, b);
      if (s <= 0.0) throw BreaksError::exact_fit("supF(l+1|l) denominator (segment split SSR)");
      // F = (SSR of the whole regime - best split SSR) * (len - 2q) / best split SSR; the max with
      // 0 keeps a rounding difference from going negative.
      const double f = std::max(table.ssr(a, b) - s, 0.0) * static_cast<double>(len - 2 * q) / s;
      if (stat <= f) stat = f;
    }
    // The next regime starts one past this one's last observation.
    a = b + 1;
  }
  return stat;
}

// Root of 2 G(c) - 1 = level by 200 bisection steps on [0, 200].
double bai_constant(double level) {
  double lo = 0.0;
  double hi = 200.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = (hi + lo) * 0.5;
    const double g = bai_argmax_cdf(mid);
    // Assumes bai_argmax_cdf is nondecreasing: when 2g - 1 is still below the level the root lies
    // above mid. For level 0.95 this finds c with G(c) = 0.975.
    if (g + g - 1.0 < level) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // 200 halvings of a width of 200 shrink the bracket below double resolution, so lo and hi end on
  // neighbouring values.
  return (lo + hi) * 0.5;
}

// Bounds d -+ (ceil(c / scale) + 1), clipped to 0 and T - 1. The ratio is
// compared in double first: once it reaches T both bounds are clipped, and
// the integer conversion below can no longer overflow.
std::pair<std::uint64_t, std::uint64_t> interval(std::size_t d, double c, double scale, std::size_t t_len) {
  const double r = c / scale;
  // A NaN ratio also fails this test and gets the full range 0..T-1.
  if (!(r < static_cast<double>(t_len))) return {0, t_len - 1};
  const auto v = static_cast<std::size_t>(std::ceil(r));
  // E.g. d = 50, c = 11, scale = 2, T = 100: r = 5.5, v = 6, lower 43, upper 57; when v >= d the
  // lower bound clips to 0.
  const std::size_t lower = v < d ? d - v - 1 : 0;
  const std::size_t upper = std::min(d + v + 1, t_len - 1);
  return {lower, upper};
}

}  // namespace

BaiPerronFit bai_perron(const Vector& y, const Columns& columns, std::size_t max_breaks, double trim) {
  const Sizes n = validate(y, columns, trim);
  if (n.q > kMaxRegressors) throw BreaksError::too_many_regressors(n.q);
  if (max_breaks == 0) {
    throw BreaksError::invalid_argument(
        "max_breaks must be at least 1 (for a known-date single break use chow_test; for a plain fit use ols)");
  }
  if (max_breaks > kMaxBreaks) {
    throw BreaksError::invalid_argument(
        "max_breaks must be at most 10: the published Bai-Perron sequential critical values stop at 10 breaks");
  }
  // The grid size marks that no tabulated trim matched.
  std::size_t trim_index = std::size(kTrimGrid);
  for (std::size_t i = 0; i < std::size(kTrimGrid); ++i) {
    if (std::fabs(trim - kTrimGrid[i]) < 1e-9) {
      trim_index = i;
      break;
    }
  }
  if (trim_index == std::size(kTrimGrid))
    throw BreaksError::trim_not_tabulated(static_cast<std::uint64_t>(std::round(trim * 100.0)));
  // Each of the max_breaks + 1 regimes needs h observations; e.g. T = 100, h = 15 gives 6,
  // allowing at most 5 breaks.
  if (n.t / n.h < max_breaks + 1) throw BreaksError::max_breaks_infeasible(max_breaks, n.h, n.t);

  const SegTable table = SegTable::build(y, columns, n.h);
  // gp.breaks[m - 1] holds the best dates with m breaks and gp.ssr[m] the least SSR with m breaks,
  // m = 0 included.
  GlobalPartitions gp = global_partitions(table, max_breaks);

  BaiPerronFit out;
  out.h = n.h;
  out.sup_f_seq.resize(max_breaks);
  out.sup_f_crit.resize(max_breaks);
  for (std::size_t l = 0; l < max_breaks; ++l) {
    // l = 0 uses the empty partition, testing one break against none on the whole sample.
    out.sup_f_seq[l] = sequential_stat(table, l == 0 ? std::vector<std::uint64_t>{} : gp.breaks[l - 1], n.q);
    out.sup_f_crit[l] = kCritical[trim_index][n.q - 1][l];
  }
  std::size_t chosen = 0;
  while (chosen < max_breaks && out.sup_f_crit[chosen] < out.sup_f_seq[chosen]) ++chosen;
  out.n_breaks = chosen;
  // Copies the global-optimum dates for the chosen count before gp.breaks is moved out below.
  if (chosen > 0) out.break_dates = gp.breaks[chosen - 1];
  out.ssr_path = std::move(gp.ssr);
  out.dates_by_m = std::move(gp.breaks);
  out.regimes = fit_regimes(y, columns, out.break_dates);
  if (chosen > 0)
    out.intervals = break_cis(out.ssr_path[chosen], columns, out.break_dates, out.regimes, n.t, n.q);
  return out;
}

std::vector<RegimeFit> fit_regimes(const Vector& y, const Columns& columns, const std::vector<std::uint64_t>& dates) {
  const auto t_len = static_cast<std::size_t>(y.size());
  const auto q = static_cast<Index>(columns.size());
  std::vector<RegimeFit> out;
  out.reserve(dates.size() + 1);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= dates.size(); ++i) {
    const std::size_t end = i < dates.size() ? static_cast<std::size_t>(dates[i]) : t_len - 1;
    const auto first = static_cast<Index>(start);
    const auto len = static_cast<Index>(end - start + 1);
    Matrix x(len, q);
    // Each regime's design copies rows start..end, inclusive, of every column.
    for (Index j = 0; j < q; ++j) x.col(j) = columns[static_cast<std::size_t>(j)].segment(first, len);
    try {
      hac::OlsFit fit = hac::ols(y.segment(first, len), std::move(x));
      hac::OlsInference inf = fit.inference(hac::SeType::nonrobust());
      RegimeFit r;
      r.ssr = fit.resid.squaredNorm();
      r.params = std::move(fit.params);
      r.bse = std::move(inf.bse);
      r.start = start;
      r.end = end;
      out.push_back(std::move(r));
    } catch (const hac::HacError& e) {
      // Errors from the OLS engine are rethrown as BreaksError.
      throw BreaksError::ols(e.what());
    }
    // Regimes abut: the next one starts right after this one's last observation.
    start = end + 1;
  }
  return out;
}

std::vector<BreakCi> break_cis(double ssr_m, const Columns& columns, const std::vector<std::uint64_t>& dates,
                               const std::vector<RegimeFit>& regimes, std::size_t t, std::size_t q) {
  const auto qi = static_cast<Index>(q);
  const double tt = static_cast<double>(t);
  // Q = X'X / T over the full sample, filled on the lower triangle and mirrored.
  Matrix qm(qi, qi);
  for (Index i = 0; i < qi; ++i) {
    for (Index j = 0; j <= i; ++j) {
      const Vector& ci = columns[static_cast<std::size_t>(i)];
      const Vector& cj = columns[static_cast<std::size_t>(j)];
      double s = 0.0;
      for (Index k = 0; k < static_cast<Index>(t); ++k) s += ci[k] * cj[k];
      qm(i, j) = s / tt;
      qm(j, i) = qm(i, j);
    }
  }
  // Each constant costs 200 bisection steps, and both are computed anew on every call.
  const double c90 = bai_constant(0.90);
  const double c95 = bai_constant(0.95);
  const std::size_t m = dates.size();
  // The degrees of freedom deduct q coefficients for each of m + 1 regimes; e.g. T = 100, m = 2, q
  // = 3 gives 91.
  const double sigma2 = ssr_m / static_cast<double>(t - (m + 1) * q);

  std::vector<BreakCi> out;
  out.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    // The coefficient shift across break i, from regime i to regime i + 1.
    const Vector delta = regimes[i + 1].params - regimes[i].params;
    double quad = 0.0;
    for (Index j = 0; j < qi; ++j) {
      for (Index k = 0; k < qi; ++k) quad += (delta[j] * qm(j, k)) * delta[k];
    }
    const double scale = quad / sigma2;
    // Stops a zero scale (identical coefficients) or a non-finite one, such as from a zero sigma2,
    // before interval divides by it.
    if (!(std::isfinite(scale) && scale > 0.0)) {
      throw BreaksError::exact_fit(
          "break-date CI scale delta' Q delta / sigma^2 (the two regimes' coefficients are identical)");
    }
    const auto d = static_cast<std::size_t>(dates[i]);
    BreakCi ci;
    ci.date = dates[i];
    ci.scale = scale;
    std::tie(ci.lower_90, ci.upper_90) = interval(d, c90, scale, t);
    std::tie(ci.lower_95, ci.upper_95) = interval(d, c95, scale, t);
    out.push_back(ci);
  }
  return out;
}

}  // namespace velkor::breaks
