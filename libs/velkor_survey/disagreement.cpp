/*
 * For each period's cross-section of forecasts, computes the standard deviation with divisor m -
 * ddof and the 25th, 50th and 75th percentiles with their spread, appending one entry per period
 * to parallel vectors. Periods may differ in size. One scratch vector is refilled and sorted per
 * period, and the three percentiles are read from it by linear interpolation. Validation stops at
 * the first period that is empty, non-finite or too small for ddof, and no partial result is
 * returned.
 */
#include "velkor_survey/disagreement.hpp"

#include <algorithm>
#include <cmath>

#include "velkor_survey/error.hpp"

namespace velkor::survey {
namespace {

// Linear interpolation on values already sorted ascending.
double percentile_sorted(const std::vector<double>& v, double p) {
  const std::size_t m = v.size();
  // A single value is every percentile; an empty vector would be read out of range, so both
  // callers reject empty input first.
  if (m <= 1) return v[0];
  // Position on 0..m-1: with m = 4 and p = 25, x = 0.75, so the result is v[0] + 0.75 (v[1] -
  // v[0]), which is 1.75 for sorted {1, 2, 3, 4}.
  const double x = p * static_cast<double>(m - 1) / 100.0;
  const double fl = std::floor(x);
  const auto i = static_cast<std::size_t>(fl);
  // At p = 100, x equals m - 1 and v[i + 1] would be past the end, so the maximum is returned;
  // larger p clamps the same way.
  if (i + 1 >= m) return v[m - 1];
  return v[i] + (x - fl) * (v[i + 1] - v[i]);
}

}  // namespace

double percentile_linear(std::vector<double> values, double p) {
  check_invariant(!values.empty(), "percentile_linear: needs a value");
  // values is taken by value, so sorting leaves the caller's vector untouched.
  std::sort(values.begin(), values.end());
  return percentile_sorted(values, p);
}

Disagreement disagreement(const std::vector<Vector>& panel, std::uint64_t ddof) {
  if (panel.empty()) throw SurveyError::empty_input("forecaster panel");
  Disagreement r;
  r.ddof = ddof;
  const std::size_t periods = panel.size();
  for (auto* v : {&r.std, &r.p25, &r.p50, &r.p75, &r.iqr}) v->reserve(periods);
  r.counts.reserve(periods);
  std::vector<double> sorted;
  for (const Vector& x : panel) {
    const auto m = static_cast<std::uint64_t>(x.size());
    if (m == 0) throw SurveyError::empty_input("a period's forecaster cross-section");
    if (!x.allFinite()) throw SurveyError::non_finite("forecaster panel");
    // For example, ddof = 1 with a single forecaster would divide by zero.
    if (ddof >= m)
      throw SurveyError::invalid_argument(
          "ddof must be smaller than every period's cross-section size (the standard-deviation divisor count - "
          "ddof would otherwise be non-positive)");
    double sum = 0.0;
    for (Index i = 0; i < x.size(); ++i) sum += x[i];
    const double mean = sum / static_cast<double>(m);
    double ss = 0.0;
    for (Index i = 0; i < x.size(); ++i) ss += (x[i] - mean) * (x[i] - mean);
    r.std.push_back(std::sqrt(ss / static_cast<double>(m - ddof)));
    // The scratch buffer is reassigned each period, so only its capacity carries over.
    sorted.assign(x.data(), x.data() + x.size());
    std::sort(sorted.begin(), sorted.end());
    const double q1 = percentile_sorted(sorted, 25.0);
    const double q3 = percentile_sorted(sorted, 75.0);
    r.p25.push_back(q1);
    r.p50.push_back(percentile_sorted(sorted, 50.0));
    r.p75.push_back(q3);
    r.iqr.push_back(q3 - q1);
    r.counts.push_back(m);
  }
  return r;
}

}  // namespace velkor::survey
