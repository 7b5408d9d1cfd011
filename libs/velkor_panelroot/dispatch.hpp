// First-generation panel unit-root tests: Im-Pesaran-Shin, Fisher
// (Maddala-Wu and Choi) and Levin-Lin-Chu, on one ADF regression per unit.
#pragma once

#include <cstdint>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_diag/unitroot.hpp"
#include "velkor_panelroot/error.hpp"
#include "velkor_panelroot/llc.hpp"

namespace velkor::panelroot {

enum class PanelRootTest : std::uint8_t { Llc, Ips, Fisher };

struct PanelRootResult {
  double statistic = 0.0;  // IPS: W; LLC: t*; Fisher: Maddala-Wu P
  double p_value = 0.0;
  double t_bar = 0.0;                     // IPS
  LlcStats llc;                           // LLC
  double choi_z = 0.0;                    // Fisher
  double choi_z_pvalue = 0.0;             // Fisher
  Vector unit_tstat;                      // N ADF t-statistics
  Vector unit_pvalue;                     // N ADF p-values (Fisher: clamped)
  std::vector<std::uint64_t> unit_lags;   // N lag orders used
  std::vector<std::uint64_t> unit_nobs;   // N ADF regression observations
  std::uint64_t n_units = 0;
  PanelRootTest test = PanelRootTest::Ips;
  unsigned ntrend = 1;
};

// Runs the ADF of each unit (ntrend 0, 1, 2 deterministic terms, lag rule
// autolag) and combines them by test. Checks, first failure thrown as
// PanelRootError: fewer than 2 units, a non-finite unit, an unbalanced LLC
// panel or IPS without deterministic terms, a failed unit ADF, then the
// combination's own failures.
PanelRootResult panel_unit_root(const std::vector<Vector>& units, PanelRootTest test, unsigned ntrend,
                                const diag::Autolag& autolag, const LlcLrvOptions& lrv_options);

}  // namespace velkor::panelroot
