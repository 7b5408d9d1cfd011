#include "velkor_panel/lp.hpp"

#include <algorithm>
#include <limits>

#include "velkor_common/saturate.hpp"
#include "velkor_panel/error.hpp"

namespace velkor::panel {
namespace {

constexpr const char* kWindow = "panel local projection horizon window";

// Counts saturate instead of wrapping, so an absurd lag order or horizon is
// reported as too few observations.
using velkor::sat_add;
using velkor::sat_mul;

// Usable periods per entity of horizon h on [start, end). Throws
// InsufficientObs for an empty window, NoDof when N Te <= k + N.
std::uint64_t window_periods(const PanelData& data, const PanelLpOptions& options, std::uint64_t h,
                             std::uint64_t start, std::uint64_t end) {
  const std::uint64_t first = sat_add(start, std::max(options.shock_lags, options.outcome_lags));
  const std::uint64_t last = h > end ? 0 : end - h;
  if (last <= first) throw PanelError::insufficient_obs(kWindow, sat_add(first, 1), last);
  const std::uint64_t n_ent = data.entities();
  const std::uint64_t k = sat_add(sat_add(options.shock_lags, options.outcome_lags), 1);
  const std::uint64_t te = last - first;
  const std::uint64_t n = sat_mul(te, n_ent);
  if (n <= sat_add(k, n_ent)) throw PanelError::no_dof(n, k, n_ent);
  return te;
}

}  // namespace

WithinFit lp_fit_window(const PanelData& data, const Eigen::Ref<const Vector>& shock, const PanelLpOptions& options,
                        std::uint64_t h, std::uint64_t start, std::uint64_t end) {
  const std::uint64_t c = options.shock_lags;
  const std::uint64_t o = options.outcome_lags;
  const std::uint64_t te = window_periods(data, options, h, start, end);
  const std::uint64_t first = start + std::max(c, o);
  const std::uint64_t n_ent = data.entities();
  const std::uint64_t k = c + o + 1;
  const std::uint64_t n = te * n_ent;

  // From here every count is bounded by the panel's own size.
  const Matrix& y = data.outcome();
  const Index ne = static_cast<Index>(n_ent);
  const Index t_e = static_cast<Index>(te);
  const Index f = static_cast<Index>(first);
  const Index hh = static_cast<Index>(h);
  Vector dep(static_cast<Index>(n));
  Matrix x(static_cast<Index>(n), static_cast<Index>(k));
  for (Index i = 0; i < ne; ++i) {
    const Index r0 = i * t_e;
    for (Index u = 0; u < t_e; ++u) {
      const Index t = f + u;
      double v = y(i, t + hh);
      if (options.cumulative) {
        v = 0.0;
        for (Index s = 0; s <= hh; ++s) v += y(i, t + s);
      }
      dep[r0 + u] = v;
      Index col = 0;
      x(r0 + u, col++) = shock[t];
      for (Index j = 1; j <= static_cast<Index>(c); ++j) x(r0 + u, col++) = shock[t - j];
      for (Index j = 1; j <= static_cast<Index>(o); ++j) x(r0 + u, col++) = y(i, t - j);
    }
  }
  return fit_within(std::move(dep), std::move(x), data.entities(), static_cast<std::size_t>(te));
}

PanelLpResult panel_lp(const PanelData& data, const Eigen::Ref<const Vector>& shock, const PanelLpOptions& options) {
  const std::uint64_t periods = data.periods();
  if (static_cast<std::uint64_t>(shock.size()) != periods)
    throw PanelError::dimension_mismatch("shock series must be aligned with the panel's periods", periods,
                                         static_cast<std::uint64_t>(shock.size()));
  if (!shock.allFinite()) throw PanelError::non_finite("shock");

  // The last horizon has the shortest window: a horizon the sample cannot
  // hold is reported for that horizon, before any fit of an earlier one
  // (whose window, one period longer, would fail differently on the way).
  window_periods(data, options, options.horizon, 0, periods);

  const std::uint64_t half = periods / 2;
  std::vector<double> irf, se;
  PanelLpResult out;
  // h == horizon ends the loop, so horizon = 2^64 - 1 does not wrap.
  for (std::uint64_t h = 0;; ++h) {
    const WithinFit full = lp_fit_window(data, shock, options, h, 0, periods);
    const PanelInference inf = full.inference(options.se_type);
    Vector beta = full.params;
    if (options.jackknife) {
      const WithinFit a = lp_fit_window(data, shock, options, h, 0, periods - half);
      const WithinFit b = lp_fit_window(data, shock, options, h, half, periods);
      beta = 2.0 * full.params - 0.5 * (a.params + b.params);
    }
    irf.push_back(beta[0]);
    se.push_back(inf.bse[0]);
    out.nobs.push_back(full.n);
    out.coefficients.push_back(std::move(beta));
    if (h == options.horizon) break;
  }
  out.irf = Eigen::Map<const Vector>(irf.data(), static_cast<Index>(irf.size()));
  out.se = Eigen::Map<const Vector>(se.data(), static_cast<Index>(se.size()));
  out.se_type = options.se_type;
  out.bandwidth = options.bandwidth;
  out.cumulative = options.cumulative;
  out.jackknife = options.jackknife;
  return out;
}

}  // namespace velkor::panel
