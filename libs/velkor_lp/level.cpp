/*
 * Runs the OLS local projection for horizons 0 to config.horizons. Each horizon's design is the
 * impulse, a constant, p lags of y and, in lag-augmented mode, h lags of x, and only the impulse
 * coefficient and its standard error are kept. fit_horizon does the fit and picks Bartlett HAC or
 * HC1 from the mode.
 */
#include "velkor_lp/level.hpp"

#include <algorithm>

#include "velkor_hac/ols.hpp"
#include "velkor_lp/design.hpp"

namespace velkor::lp::level {

// The Bartlett bandwidth is maxlags when set, else h + p; engine errors become LpError::Hac.
HorizonFit fit_horizon(const Vector& yh, Matrix d, const LpSe& se, std::uint64_t h, std::uint64_t p) {
  try {
    const hac::OlsFit fit = hac::ols(yh, std::move(d));
    const hac::SeType kind =
        se.is_hac() ? hac::SeType::hac(hac::HacKernel::Bartlett, true,
                                       static_cast<double>(se.maxlags ? *se.maxlags : h + p))
                    : hac::SeType::hc1();
    hac::OlsInference inf = fit.inference(kind);
    return {fit.params, std::move(inf.bse)};
  } catch (const hac::HacError& e) {
    throw LpError::hac(e);
  }
}

LpResult lp(const Vector& y, const Vector& x, const LpConfig& config) {
  const std::uint64_t t = static_cast<std::uint64_t>(x.size());
  const std::uint64_t p = config.n_lag_controls;
  design::check_length("impulse (shock) vs outcome (y)", static_cast<std::uint64_t>(y.size()), t);
  design::check_finite("outcome (y)", y);
  design::check_finite("impulse (shock)", x);
  design::check_lags(t, p);

  const bool augmented = !config.se.is_hac();
  LpResult r;
  r.hac = config.se.is_hac();
  hac::WorkScope keep;  // the engine's large work storage serves every horizon
  for (std::uint64_t h = 0;; ++h) {
    const std::uint64_t m = augmented ? h : 0;
    // The sample starts where the deepest lag exists: with p = 4 and h = 6 in augmented mode, s =
    // 6, k = 12 columns and n = T - 12 rows.
    const std::uint64_t s = std::max(p, m);
    const std::uint64_t n = design::horizon_rows(t, h, s);
    const std::uint64_t k = p + 2 + m;
    if (n <= k) throw LpError::too_few_observations(h, n, k);

    const Vector yh = design::outcome_column(y, h, s, n, cumulates_outcome(config.cumulation));
    Matrix d(static_cast<Index>(n), static_cast<Index>(k));
    d.col(0) = design::impulse_column(x, h, s, n, cumulates_impulse(config.cumulation));
    d.col(1).setOnes();
    for (std::uint64_t j = 1; j <= p; ++j) d.col(static_cast<Index>(1 + j)) = design::lag_column(y, j, s, n);
    for (std::uint64_t j = 1; j <= m; ++j) d.col(static_cast<Index>(1 + p + j)) = design::lag_column(x, j, s, n);

    const HorizonFit f = fit_horizon(yh, std::move(d), config.se, h, p);
    r.horizons.push_back(h);
    // Column 0 is the impulse, so params[0] is the response at h.
    r.irf.push_back(f.params[0]);
    r.se.push_back(f.bse[0]);
    r.nobs.push_back(n);
    if (h == config.horizons) break;
  }
  return r;
}

}  // namespace velkor::lp::level
