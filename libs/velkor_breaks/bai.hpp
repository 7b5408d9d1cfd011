// Bai-Perron estimation of multiple structural breaks in a pure structural
// change model: global partitions (dp.hpp), the number of breaks by the
// sequential supF(l+1|l) tests at 5 %, OLS per regime and Bai's (1997)
// break-date intervals. Bai and Perron (1998), Econometrica 66(1), 47-78;
// Bai and Perron (2003), J. Applied Econometrics 18, 1-22.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velkor_breaks/check.hpp"
#include "velkor_common/types.hpp"

namespace velkor::breaks {

struct RegimeFit {
  Vector params;           // q OLS coefficients, column order
  Vector bse;              // non-robust standard errors
  std::uint64_t start = 0;  // first observation
  std::uint64_t end = 0;    // last observation
  double ssr = 0.0;
};

struct BreakCi {
  std::uint64_t date = 0;
  double scale = 0.0;  // delta' Q delta / sigma^2
  std::uint64_t lower_90 = 0;
  std::uint64_t upper_90 = 0;
  std::uint64_t lower_95 = 0;
  std::uint64_t upper_95 = 0;
};

struct BaiPerronFit {
  std::vector<std::uint64_t> break_dates;               // n_breaks dates, increasing
  std::vector<double> sup_f_seq;                        // supF(l+1|l), l = 0..M-1
  std::vector<double> sup_f_crit;                       // 5 % critical values
  std::vector<double> ssr_path;                         // least SSR with m = 0..M breaks
  std::vector<std::vector<std::uint64_t>> dates_by_m;   // best dates for m = 1..M
  std::vector<RegimeFit> regimes;                       // n_breaks + 1, in time order
  std::vector<BreakCi> intervals;                       // n_breaks
  std::uint64_t n_breaks = 0;
  std::uint64_t h = 0;
};

// Throws BreaksError: validation, q > 10, max_breaks outside 1..10, trim off
// the grid 0.05, 0.10, ..., 0.25, T < h (M + 1), singular segments, exact
// fits, regime-fit failures, a degenerate interval scale.
BaiPerronFit bai_perron(const Vector& y, const Columns& columns, std::size_t max_breaks, double trim);

// OLS with non-robust standard errors on each regime 0..d1, d1+1..d2, ...,
// dm+1..T-1. Throws BreaksError::ols wrapping the engine's error.
std::vector<RegimeFit> fit_regimes(const Vector& y, const Columns& columns, const std::vector<std::uint64_t>& dates);

// Bai (1997) 90 % and 95 % intervals for each date, assuming common regressor
// moments Q = X'X/T and error variance sigma^2 = ssr_m / (T - (m+1) q) in all
// regimes. Throws BreaksError::exact_fit when a scale is not positive finite.
std::vector<BreakCi> break_cis(double ssr_m, const Columns& columns, const std::vector<std::uint64_t>& dates,
                               const std::vector<RegimeFit>& regimes, std::size_t t, std::size_t q);

}  // namespace velkor::breaks
