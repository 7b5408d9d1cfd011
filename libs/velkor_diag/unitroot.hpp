// Unit-root and stationarity tests: augmented Dickey-Fuller (with automatic
// lag selection), KPSS, and the combined stationarity check.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "velkor_common/types.hpp"
#include "velkor_diag/mackinnon.hpp"

namespace velkor::diag {

// Lag rule of the ADF regression.
struct Autolag {
  enum class Rule { Fixed, Aic, Bic, TStat };
  Rule rule = Rule::Aic;
  std::uint64_t lag = 0;                // Fixed: the lag used
  std::optional<std::uint64_t> maxlag;  // Aic, Bic, TStat: lags 0 ... maxlag searched; default rule when absent

  static Autolag fixed(std::uint64_t lag) { return {Rule::Fixed, lag, std::nullopt}; }
  static Autolag search(Rule rule, std::optional<std::uint64_t> maxlag) { return {rule, 0, maxlag}; }
};

struct AdfResult {
  double statistic = 0.0;   // t statistic of the lagged level
  double p_value = 0.0;     // MacKinnon (1994)
  std::uint64_t used_lag = 0;
  std::uint64_t nobs = 0;   // rows of the final regression, n - 1 - used_lag
  CriticalValues crit{};    // MacKinnon (2010) at T = nobs
  unsigned regression = 0;  // ntrend of the test
};

// ADF regression at lag L on x (n values): response dx_t for t = L+1 ... n-1,
// columns the level x_{t-1}, the lagged differences dx_{t-1} ... dx_{t-L} and,
// for ntrend >= 1, a constant and, for ntrend = 2, the trend 1, 2, ..., R.
// With deterministic_first the deterministic columns come first.
struct AdfDesign {
  Matrix x;  // R x (ntrend + 1 + L), R = n - L - 1
  Vector y;  // R
};
AdfDesign adf_design(const Eigen::Ref<const Vector>& x, std::uint64_t lag, unsigned ntrend, bool deterministic_first);

// Augmented Dickey-Fuller test (Said & Dickey 1984) with ntrend deterministic
// terms (0 "n", 1 "c", 2 "ct"). Automatic rules search lags 0 ... maxlag on the
// common sample of the largest lag, then re-estimate at the chosen lag; the
// maximum defaults to min(n/2 - ntrend - 1, ceil(12 (n/100)^(1/4))) (Schwert
// 1989). Throws DiagError named "adf".
AdfResult adf(const Eigen::Ref<const Vector>& x, unsigned ntrend, const Autolag& autolag);

// Bandwidth rule of the KPSS long-run variance.
struct KpssLags {
  enum class Rule { Legacy, Auto, Fixed };
  Rule rule = Rule::Auto;
  std::uint64_t lags = 0;  // Fixed: the bandwidth, < n

  static KpssLags fixed(std::uint64_t lags) { return {Rule::Fixed, lags}; }
};

struct KpssResult {
  double statistic = 0.0;
  double p_value = 0.0;               // interpolated in the table, within [0.01, 0.10]
  std::uint64_t lags = 0;             // bandwidth used
  std::uint64_t nobs = 0;             // n
  std::array<double, 4> crit{};       // 10 %, 5 %, 2.5 %, 1 %
  bool trend = false;
};

// KPSS test of level (trend = false) or trend stationarity (Kwiatkowski,
// Phillips, Schmidt & Shin 1992) with a Bartlett long-run variance; the
// automatic bandwidth is that of Hobijn, Franses & Ooms (2004). Throws
// DiagError named "kpss".
KpssResult kpss(const Eigen::Ref<const Vector>& x, bool trend, const KpssLags& lags);

enum class StationarityQuadrant : std::uint8_t { Stationary, UnitRoot, Conflict, Inconclusive };
enum class Recommendation : std::uint8_t { Proceed, Difference, Detrend };
const char* to_string(StationarityQuadrant q);
const char* to_string(Recommendation r);

struct StationarityCheck {
  std::string interpretation;
  KpssResult kpss;
  AdfResult adf;
  double alpha = 0.0;
  bool adf_rejects = false;
  bool kpss_rejects = false;
  Recommendation recommendation = Recommendation::Proceed;
  StationarityQuadrant quadrant = StationarityQuadrant::Stationary;
};

// ADF (constant, AIC lag) and KPSS (level, automatic bandwidth) on x,
// classified at level alpha into one of four quadrants with a recommendation
// and an explanation. Throws DiagError (invalid alpha, or the test's own error).
StationarityCheck check_stationarity_at(const Eigen::Ref<const Vector>& x, double alpha);

}  // namespace velkor::diag
