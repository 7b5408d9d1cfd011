/*
 * Runs the first-generation panel unit-root tests. panel_unit_root first checks the inputs, then
 * runs one ADF per unit and records its t-statistic, p-value, lag and observation count in a
 * PanelRootResult. It then combines those records by test. IPS and Fisher read only the recorded
 * unit arrays, so they must run after the unit loop. LLC starts again from the raw series, reusing
 * only the lag orders each unit's ADF chose.
 */
#include "velkor_panelroot/dispatch.hpp"

#include <algorithm>
#include <cmath>

#include "velkor_panelroot/tables.hpp"
#include "velkor_stats/chi_squared.hpp"
#include "velkor_stats/normal.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::panelroot {
namespace {

// The largest double below 1.
constexpr double kPMax = 0.9999999999999999;
constexpr double kPMin = 1e-16;

// Im, Pesaran and Shin (2003), eq. (4.10): the mean unit t-statistic
// standardised by the tabulated moments at each unit's lag and sample size.
void combine_ips(PanelRootResult& r) {
  // Each unit's moments are read at its own lag and sample size, so the panel may be unbalanced.
  // Example: N = 4, t_bar = -2, mean E = -1.5, mean V = 0.8 gives W = 2 * (-0.5) / sqrt(0.8),
  // about -1.118.
  const double n = static_cast<double>(r.n_units);
  double e_sum = 0.0, v_sum = 0.0;
  for (std::size_t i = 0; i < r.n_units; ++i) {
    const double x = static_cast<double>(r.unit_nobs[i]);
    e_sum += ips_mean(r.ntrend, r.unit_lags[i], x);
    v_sum += ips_var(r.ntrend, r.unit_lags[i], x);
  }
  r.t_bar = r.unit_tstat.sum() / n;
  r.statistic = std::sqrt(n) * (r.t_bar - e_sum / n) / std::sqrt(v_sum / n);
  // Lower tail: a strongly negative W rejects the unit root in favour of stationarity.
  r.p_value = stats::StdNormal{}.cdf(r.statistic);
}

// Maddala and Wu (1999) P = -2 sum ln p_i ~ chi2(2N); Choi (2001) inverse
// normal Z = sum Phi^-1(p_i) / sqrt(N).
void combine_fisher(PanelRootResult& r) {
  const double n = static_cast<double>(r.n_units);
  double p_sum = 0.0, z_sum = 0.0;
  try {
    for (Index i = 0; i < r.unit_pvalue.size(); ++i) {
      // Clamping keeps log and the inverse normal finite. A unit p-value of 0 becomes 1e-16, and
      // its ln of about -36.84 adds about 73.7 to P. The clamped value is written back, so the
      // result reports what was actually used.
      const double p = std::clamp(r.unit_pvalue[i], kPMin, kPMax);
      r.unit_pvalue[i] = p;
      p_sum += std::log(p);
      z_sum += stats::inv_norm_cdf(p);
    }
    r.statistic = -2.0 * p_sum;
    // The statistic has 2N degrees of freedom, and its upper tail gives the p-value.
    r.p_value = stats::chi2_sf(r.statistic, 2.0 * n);
  } catch (const stats::StatsError& e) {
    throw PanelRootError::distribution(e);
  }
  r.choi_z = z_sum / std::sqrt(n);
  // Small unit p-values give negative quantiles, so the lower tail of Z is the rejection region.
  r.choi_z_pvalue = stats::StdNormal{}.cdf(r.choi_z);
}

}  // namespace

PanelRootResult panel_unit_root(const std::vector<Vector>& units, PanelRootTest test, unsigned ntrend,
                                const diag::Autolag& autolag, const LlcLrvOptions& lrv_options) {
  check_invariant(ntrend <= 2, "panel_unit_root: ntrend must be 0, 1 or 2");
  const std::size_t n = units.size();
  // The unit count is checked before any series is scanned, so a single-unit panel reports
  // TooFewUnits even when its series is non-finite.
  if (n < 2) throw PanelRootError::too_few_units(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!units[i].allFinite()) throw PanelRootError::non_finite(i);
  }
  if (test == PanelRootTest::Llc) {
    // Balance is measured against unit 0, and the first unit that differs is reported.
    const std::uint64_t first = static_cast<std::uint64_t>(units[0].size());
    for (std::size_t i = 1; i < n; ++i) {
      const std::uint64_t len = static_cast<std::uint64_t>(units[i].size());
      if (len != first) throw PanelRootError::unbalanced(i, first, len);
    }
  } else if (test == PanelRootTest::Ips && ntrend == 0) {
    // The IPS moment readers accept only ntrend 1 or 2, so ntrend 0 is rejected here before any
    // ADF runs.
    throw PanelRootError::ips_no_deterministics();
  }

  PanelRootResult r;
  r.n_units = n;
  r.test = test;
  r.ntrend = ntrend;
  r.unit_tstat.resize(static_cast<Index>(n));
  r.unit_pvalue.resize(static_cast<Index>(n));
  r.unit_lags.resize(n);
  r.unit_nobs.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    diag::AdfResult a;
    try {
      // Any unit's ADF failure stops the whole test, wrapped with that unit's index.
      a = diag::adf(units[i], ntrend, autolag);
    } catch (const diag::DiagError& e) {
      throw PanelRootError::unit_adf(i, e);
    }
    r.unit_tstat[static_cast<Index>(i)] = a.statistic;
    r.unit_pvalue[static_cast<Index>(i)] = a.p_value;
    r.unit_lags[i] = a.used_lag;
    r.unit_nobs[i] = a.nobs;
  }

  switch (test) {
    case PanelRootTest::Llc:
      // The LLC regressions reuse the lag orders picked by each unit's own ADF lag rule.
      r.llc = llc(units, r.unit_lags, ntrend, lrv_options);
      r.statistic = r.llc.t_star;
      r.p_value = r.llc.p_value;
      break;
    case PanelRootTest::Ips:
      combine_ips(r);
      break;
    case PanelRootTest::Fisher:
      combine_fisher(r);
      break;
  }
  return r;
}

}  // namespace velkor::panelroot
