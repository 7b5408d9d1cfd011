// Panel local projections of a common (time-only) shock (Jorda 2005, in the
// panel form with entity fixed effects): one within regression per horizon,
// optionally on the cumulated outcome (Ramey and Zubairy 2018) and with the
// half-panel jackknife bias correction of Dhaene and Jochmans (2015).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_panel/data.hpp"
#include "velkor_panel/fe.hpp"

namespace velkor::panel {

struct PanelLpOptions {
  PanelSeType se_type = PanelSeType::driscoll_kraay(4.0);  // covariance of every horizon
  double bandwidth = 4.0;                                  // Driscoll-Kraay bandwidth, as in se_type
  std::uint64_t horizon = 8;                               // horizons 0 ... horizon are estimated
  std::uint64_t shock_lags = 2;                            // lagged shocks among the controls, >= 0
  std::uint64_t outcome_lags = 2;                          // lagged outcomes among the controls, >= 0
  bool cumulative = false;  // regress Y(t) + ... + Y(t + h) instead of Y(t + h)
  bool jackknife = false;   // half-panel jackknife on the coefficients
};

// One entry per horizon 0 ... H. se is always the full-sample standard error
// of the shock coefficient; coefficients are after the jackknife when asked.
struct PanelLpResult {
  Vector irf;
  Vector se;
  std::vector<Vector> coefficients;  // [shock, shock lags, outcome lags] per horizon
  std::vector<std::uint64_t> nobs;   // stacked observations of the full-sample fit
  PanelSeType se_type;
  double bandwidth = 0.0;
  bool cumulative = false;
  bool jackknife = false;
};

// Within regression of horizon h on the periods [start, end): usable periods
// t = start + L ... end - h - 1 (L the larger lag count), dependent Y(i, t + h)
// or its cumulated sum, regressors shock(t), shock(t - 1 ... t - c),
// Y(i, t - 1 ... t - o). Throws PanelError: InsufficientObs for an empty
// window, NoDof when N Te <= k + N (both before the design is built), then
// fit_within's errors.
WithinFit lp_fit_window(const PanelData& data, const Eigen::Ref<const Vector>& shock, const PanelLpOptions& options,
                        std::uint64_t h, std::uint64_t start, std::uint64_t end);

// Horizons 0 ... H in turn. Throws PanelError: a shock whose length is not T,
// a non-finite shock, the size checks of lp_fit_window for horizon H on the
// full sample (InsufficientObs, NoDof), then the first failing horizon (full
// fit, inference, first half, second half).
PanelLpResult panel_lp(const PanelData& data, const Eigen::Ref<const Vector>& shock, const PanelLpOptions& options);

}  // namespace velkor::panel
