/*
 * Estimates state-dependent local projections. For each horizon, lp_state picks a start row s,
 * checks the row count and both regime sizes, and builds the outcome and impulse columns. It
 * splits every regressor into regime-on and regime-off columns with interacted_design, fits them
 * with level::fit_horizon, and keeps the two impulse coefficients. Inputs are all checked before
 * the loop, and one WorkScope spans every horizon.
 */
#include "velkor_lp/state.hpp"

#include <algorithm>

#include "velkor_hac/ols.hpp"
#include "velkor_lp/design.hpp"
#include "velkor_lp/level.hpp"

namespace velkor::lp::state {

Matrix interacted_design(const Vector& e, const Vector& y, const Vector& x, const Vector& d, std::uint64_t p,
                         std::uint64_t m, std::uint64_t s) {
  const Index n = e.size();
  // Per regime: impulse, constant, p outcome lags and m impulse lags.
  const Index kk = static_cast<Index>(p + 2 + m);
  check_invariant(d.size() == n, "interacted_design: regime column length");
  const auto on = d.array();
  const auto off = 1.0 - d.array();
  Matrix out(n, 2 * kk);
  auto pair = [&](Index block, const auto& v) {
    out.col(2 * block) = (v.array() * on).matrix();
    out.col(2 * block + 1) = (v.array() * off).matrix();
  };
  pair(0, e);
  // The regime constants d and 1 - d take the place of a common constant.
  out.col(2) = d;
  out.col(3) = off.matrix();
  const std::uint64_t un = static_cast<std::uint64_t>(n);
  // Outcome lag k fills columns 2 + 2k and 3 + 2k, and impulse lags follow. With p = m = 1 the y
  // lag is in columns 4, 5 and the x lag in 6, 7.
  for (std::uint64_t k = 1; k <= p; ++k) pair(static_cast<Index>(1 + k), design::lag_column(y, k, s, un));
  for (std::uint64_t k = 1; k <= m; ++k) pair(static_cast<Index>(1 + p + k), design::lag_column(x, k, s, un));
  return out;
}

StateLpResult lp_state(const Vector& y, const Vector& x, const Vector& indicator, const LpConfig& config) {
  const std::uint64_t t = static_cast<std::uint64_t>(x.size());
  const std::uint64_t p = config.n_lag_controls;
  design::check_length("impulse (shock) vs outcome (y)", static_cast<std::uint64_t>(y.size()), t);
  design::check_length("state indicator vs outcome (y)", t, static_cast<std::uint64_t>(indicator.size()));
  design::check_finite("outcome (y)", y);
  design::check_finite("impulse (shock)", x);
  // The indicator skips the finiteness scan: NaN and inf are "not 0 or 1".
  for (Index i = 0; i < indicator.size(); ++i)
    if (!(indicator[i] == 0.0 || indicator[i] == 1.0))
      throw LpError::state_not_binary(indicator[i], static_cast<std::uint64_t>(i));
  design::check_lags(t, p);

  // HC1 mode adds h impulse lags (m = h); HAC mode adds none.
  const bool augmented = !config.se.is_hac();
  StateLpResult r;
  r.hac = config.se.is_hac();
  hac::WorkScope keep;  // the engine's large work storage serves every horizon
  for (std::uint64_t h = 0;; ++h) {
    const std::uint64_t m = augmented ? h : 0;
    const std::uint64_t kk = p + 2 + m;  // regressors per regime
    // At least 1: the regime of row t is I_{t-1}.
    const std::uint64_t s = std::max({p, m, std::uint64_t{1}});
    const std::uint64_t n = design::horizon_rows(t, h, s);
    if (n <= 2 * kk) throw LpError::too_few_observations(h, n, 2 * kk);

    // -0.0 becomes +0.0 here.
    const Vector d = (indicator.segment(static_cast<Index>(s - 1), static_cast<Index>(n)).array() == 1.0)
                         .cast<double>();
    const std::uint64_t c1 = static_cast<std::uint64_t>(d.sum());
    const std::uint64_t c0 = n - c1;
    // Each regime needs more than kk rows for its own block to be identified.
    if (!(c1 > kk && c0 > kk)) throw LpError::regime_too_small(h, std::min(c0, c1));

    const Vector yh = design::outcome_column(y, h, s, n, cumulates_outcome(config.cumulation));
    const Vector e = design::impulse_column(x, h, s, n, cumulates_impulse(config.cumulation));
    const level::HorizonFit f = level::fit_horizon(yh, interacted_design(e, y, x, d, p, m, s), config.se, h, p);
    r.horizons.push_back(h);
    // Column 0 is the impulse when the regime is on and column 1 when it is off, as laid out by
    // interacted_design.
    r.irf_state1.push_back(f.params[0]);
    r.se_state1.push_back(f.bse[0]);
    r.irf_state0.push_back(f.params[1]);
    r.se_state0.push_back(f.bse[1]);
    r.nobs.push_back(n);
    if (h == config.horizons) break;
  }
  return r;
}

}  // namespace velkor::lp::state
