/*
 * Fits growth-at-risk quantile regressions. After validating the horizon, taus and series, it
 * builds one design of intercept, conditions and today's y against y h periods later, and calls
 * fit_one once per tau. Every fitted line is evaluated on all n observations, including the last
 * h, whose outcomes lie beyond the sample. Crossings between adjacent tau paths are then flagged,
 * and the paths are optionally sorted per observation by rearranged. current reads each path's
 * final observation.
 */
#include "velkor_quantile/gar.hpp"

#include <cmath>
#include <cstddef>
#include <utility>

#include "velkor_quantile/qreg.hpp"

namespace velkor::quantile {

// Each path must hold at least n entries. The result keeps the shape of the input, with column i
// holding the sorted values across levels.
Paths rearranged(const Paths& paths, std::size_t n) {
  Paths out(paths);
  const std::size_t levels = paths.size();
  std::vector<double> v(levels);
  // v is refilled completely for each observation, because j covers every level before it is read.
  // Example: levels 0.3, 0.1, 0.2 at one i become 0.1, 0.2, 0.3.
  for (std::size_t i = 0; i < n; ++i) {
    // Insertion sort: stable, few levels, and safe with NaN under a < b.
    for (std::size_t j = 0; j < levels; ++j) {
      const double x = paths[j][i];
      std::size_t m = j;
      while (m > 0 && x < v[m - 1]) {
        v[m] = v[m - 1];
        --m;
      }
      v[m] = x;
    }
    for (std::size_t j = 0; j < levels; ++j) out[j][i] = v[j];
  }
  return out;
}

GarResult growth_at_risk(const Vector& y, const std::vector<Vector>& conditions, std::uint64_t horizon,
                         const std::vector<double>& taus, bool rearrange) {
  if (horizon == 0) throw QuantileError::zero_horizon();
  if (taus.empty()) throw QuantileError::no_taus();
  for (double tau : taus) {
    if (!(tau > 0.0 && tau < 1.0)) throw QuantileError::invalid_tau(tau);
  }
  // Example: taus [0.1, 0.5, 0.5] fail at j = 1 and report index 2.
  for (std::size_t j = 0; j + 1 < taus.size(); ++j) {
    if (taus[j] >= taus[j + 1]) throw QuantileError::taus_not_increasing(j + 1);
  }
  const auto n = static_cast<std::uint64_t>(y.size());
  if (n == 0) throw QuantileError::empty_input("y");
  for (const Vector& c : conditions) {
    if (static_cast<std::uint64_t>(c.size()) != n)
      throw QuantileError::dimension_mismatch("condition series vs y", n, static_cast<std::uint64_t>(c.size()));
  }
  for (Index i = 0; i < y.size(); ++i) {
    if (!std::isfinite(y[i])) throw QuantileError::non_finite("y", static_cast<std::uint64_t>(i));
  }
  for (const Vector& c : conditions) {
    for (Index i = 0; i < c.size(); ++i) {
      if (!std::isfinite(c[i])) throw QuantileError::non_finite("condition series", static_cast<std::uint64_t>(i));
    }
  }
  const std::size_t m = conditions.size();
  const std::uint64_t k = static_cast<std::uint64_t>(m) + 2;
  // Writing the test as horizon < n keeps n - horizon from wrapping. Example: n = 100, horizon = 4
  // and one condition give nobs = 96 and k = 3.
  const std::uint64_t nobs = horizon < n ? n - horizon : 0;
  if (nobs <= k) throw QuantileError::horizon_too_long(horizon, n, nobs, k);

  const auto rows = static_cast<Index>(nobs);
  const auto h = static_cast<Index>(horizon);
  // Response row t is y[t + h]. Design row t uses conditions and y at time t, for t = 0 ... nobs -
  // 1.
  const Vector yy = y.segment(h, rows);
  Matrix x(rows, static_cast<Index>(k));
  x.col(0).setOnes();
  for (std::size_t l = 0; l < m; ++l) x.col(static_cast<Index>(l) + 1) = conditions[l].head(rows);
  // The last column is y_t, so params per tau read intercept, conditions in order, then y_t.
  x.col(static_cast<Index>(k) - 1) = y.head(rows);

  GarResult out;
  out.taus = taus;
  out.horizon = horizon;
  const auto len = static_cast<std::size_t>(n);
  for (double tau : taus) {
    const QuantileFit fit = fit_one(yy, x, tau);
    const Vector& b = fit.params;
    std::vector<double> path(len);
    // The path runs over all n observations, not just the nobs fitted rows. The last h values are
    // forecasts whose outcome is not in y.
    for (std::size_t i = 0; i < len; ++i) {
      const auto ii = static_cast<Index>(i);
      double v = b[0];
      for (std::size_t l = 0; l < m; ++l) v += b[static_cast<Index>(l) + 1] * conditions[l][ii];
      v += b[static_cast<Index>(k) - 1] * y[ii];
      path[i] = v;
    }
    out.params.emplace_back(b.data(), b.data() + b.size());
    out.bse.emplace_back(fit.bse.data(), fit.bse.data() + fit.bse.size());
    out.fitted_raw.push_back(std::move(path));
  }
  // The outer condition stops at the first crossing found. The break only leaves the inner loop.
  for (std::size_t j = 1; j < out.fitted_raw.size() && !out.crossing; ++j) {
    for (std::size_t i = 0; i < len; ++i) {
      if (out.fitted_raw[j][i] < out.fitted_raw[j - 1][i]) {
        out.crossing = true;
        break;
      }
    }
  }
  out.fitted = rearrange ? rearranged(out.fitted_raw, len) : out.fitted_raw;
  // Indexing len - 1 is valid because nobs > k already forces n >= 4.
  for (const auto& path : out.fitted) out.current.push_back(path[len - 1]);
  return out;
}

}  // namespace velkor::quantile
