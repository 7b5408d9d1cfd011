// Levin-Lin-Chu common-root test for a balanced panel.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_hac/ols.hpp"
#include "velkor_panelroot/error.hpp"

namespace velkor::panelroot {

// Long-run variance of the differenced units: kernel and bandwidth (absent:
// 3.21 T^(1/3) rounded, ties to even; a given value is used as it is).
struct LlcLrvOptions {
  std::optional<double> bandwidth;
  hac::HacKernel kernel = hac::HacKernel::Bartlett;
};

struct LlcStats {
  double t_star = 0.0;         // adjusted statistic
  double p_value = 0.0;        // Phi(t_star)
  double delta_hat = 0.0;      // pooled coefficient of the lagged level
  double t_delta = 0.0;        // its conventional t-ratio
  double s_n = 0.0;            // mean ratio of long-run to innovation standard deviation
  double t_bar_periods = 0.0;  // mean usable periods per unit
};

// Deterministic regressors of length n: none (ntrend 0), ones (1), ones and
// the trend 1, 2, ..., n (2).
std::vector<Vector> determ_cols(unsigned ntrend, Index n);

// The T - 1 differences of y, as they are (ntrend 0), demeaned (1) or the
// residuals of a fit on a constant and a trend (2). Throws hac::HacError.
Vector centered_diffs(const Eigen::Ref<const Vector>& y, unsigned ntrend);

// x rounded to the nearest integer; within 1e-9 of k + 0.5 it goes to the
// even one of k and k + 1.
double round_bandwidth(double x);
// The default bandwidth, round_bandwidth(3.21 T^(1/3)).
double llc_default_bandwidth(std::uint64_t t);

// Levin, Lin and Chu (2002): per-unit ADF regressions with the given lag
// orders, orthogonalised and normalised residuals pooled into one regression,
// the t-ratio adjusted by the mean and standard-deviation tables at the
// common length T. units all of length T; lags one per unit. Throws
// PanelRootError (TooShortUnit, LlcUnit, DegenerateLlc).
LlcStats llc(const std::vector<Vector>& units, const std::vector<std::uint64_t>& lags, unsigned ntrend,
             const LlcLrvOptions& options);

}  // namespace velkor::panelroot
