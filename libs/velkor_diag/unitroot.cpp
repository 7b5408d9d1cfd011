/*
 * Runs the augmented Dickey-Fuller and KPSS tests on a finite, non-constant series and combines
 * them into a stationarity verdict. adf validates the input and lets choose_lag fix or search the
 * lag. A search fits every candidate on one common design from adf_design; adf then refits at the
 * chosen lag with the level in column 0 and reads its t value. kpss removes a mean or trend, picks
 * a Bartlett bandwidth and scales the squared partial sums by the long-run variance.
 * check_stationarity_at runs both tests at fixed settings and indexes kDecisions by their two
 * rejection flags.
 */
#include "velkor_diag/unitroot.hpp"

#include <cmath>
#include <limits>

#include "velkor_common/constants.hpp"
#include "velkor_common/error.hpp"
#include "velkor_common/format.hpp"
#include "velkor_diag/error.hpp"
#include "velkor_diag/ols.hpp"

namespace velkor::diag {
namespace {

// One-sided 5 % normal quantile: the general-to-specific stopping rule of
// Ng & Perron (1995) keeps the last lag whose |t| reaches it.
constexpr double kTStop = 1.6448536269514722;
constexpr const char* kAdfLagRequirement =
    "maxlag <= n/2 - ntrend - 1, with ntrend the number of deterministic terms "
    "(the bound statsmodels' adfuller enforces)";

// KPSS (1992), Table 1: upper-tail critical values at 10 %, 5 %, 2.5 %, 1 %
// for level (eta_mu) and trend (eta_tau) stationarity.
constexpr std::array<double, 4> kKpssLevelCrit = {0.347, 0.463, 0.574, 0.739};
constexpr std::array<double, 4> kKpssTrendCrit = {0.119, 0.146, 0.176, 0.216};
constexpr std::array<double, 4> kKpssLevels = {0.10, 0.05, 0.025, 0.01};

// DiagError::non_finite for the first NaN or infinity, in index order.
void check_finite(const Eigen::Ref<const Vector>& x) {
  for (Index i = 0; i < x.size(); ++i)
    if (!std::isfinite(x[i])) throw DiagError::non_finite(static_cast<std::uint64_t>(i), x[i]);
}

// Uses exact equality with the first element. Callers run their length checks first, so x[0]
// exists.
bool is_constant(const Eigen::Ref<const Vector>& x) { return (x.array() == x[0]).all(); }

std::uint64_t schwert_maxlag(std::uint64_t n) {
  // n = 100 gives 12, and n = 200 gives ceil(14.27) = 15.
  return static_cast<std::uint64_t>(std::ceil(12.0 * std::pow(static_cast<double>(n) / 100.0, 0.25)));
}

// Fits of the response on leading columns of the search design. One
// factorisation of the whole design serves every lag; when it meets a
// dependent column, each lag is fitted on its own instead, so that the first
// failing fit and its error stay those of the per-lag sequence.
class LeadingFits {
 public:
  // Only SingularLags from the joint factorisation is absorbed, which leaves qr_ empty; every
  // other error propagates.
  explicit LeadingFits(const AdfDesign& d) : d_(d) {
    try {
      qr_ = householder_qr(d.x, d.y, "adf");
    } catch (const DiagError& e) {
      if (e.kind() != DiagError::Kind::SingularLags) throw;
    }
  }
  // Without the shared QR, each lag refits only its own leading columns, so a dependence among the
  // long lags cannot stop the short ones from being fitted.
  OlsDetailed fit(Index cols) const {
    return qr_ ? ols_detailed_leading(*qr_, d_.x, d_.y, cols, "adf") : ols_detailed(d_.x.leftCols(cols), d_.y, "adf");
  }

 private:
  // Held by reference, so the design must outlive this object.
  const AdfDesign& d_;
  std::optional<HouseholderQr> qr_;
};

// Lag chosen by AIC or BIC over lags 0 ... maxlag on the common design; ties
// keep the smaller lag.
std::uint64_t select_by_ic(const AdfDesign& d, unsigned ntrend, std::uint64_t maxlag, bool bic) {
  const LeadingFits fits(d);
  const double nobs = static_cast<double>(d.y.size());
  const double log_n = std::log(nobs);
  double best = std::numeric_limits<double>::infinity();
  std::uint64_t chosen = 0;
  for (std::uint64_t k = 0; k <= maxlag; ++k) {
    // The deterministic columns come first, so the leading ntrend + 1 + k columns are the trends,
    // the level and the first k lagged differences, all on the common rows.
    const Index cols = static_cast<Index>(ntrend + 1 + k);
    const OlsDetailed fit = fits.fit(cols);
    // Minus twice the Gaussian log-likelihood at variance ssr / nobs; nobs is the same for every
    // lag, so the criteria stay comparable.
    const double minus_2llf = nobs * (std::log(fit.ssr / nobs) + kLn2Pi + 1.0);
    const double ic = (bic ? static_cast<double>(cols) * log_n : 2.0 * static_cast<double>(cols)) + minus_2llf;
    // A NaN criterion never compares less, so it is never chosen; if every criterion is NaN, lag 0
    // is returned.
    if (ic < best) {
      best = ic;
      chosen = k;
    }
  }
  return chosen;
}

// General-to-specific: from maxlag down, the first lag whose own t value is
// significant.
std::uint64_t select_by_tstat(const AdfDesign& d, unsigned ntrend, std::uint64_t maxlag) {
  const LeadingFits fits(d);
  for (std::uint64_t k = maxlag; k > 0; --k) {
    const OlsDetailed fit = fits.fit(static_cast<Index>(ntrend + 1 + k));
    // The last leading column is the k-th lagged difference. Lag 0 is never fitted and is returned
    // when no lag from maxlag down to 1 qualifies.
    if (std::fabs(fit.t_values[fit.t_values.size() - 1]) >= kTStop) return k;
  }
  return 0;
}

std::uint64_t choose_lag(const Eigen::Ref<const Vector>& x, unsigned ntrend, const Autolag& autolag) {
  const std::uint64_t n = static_cast<std::uint64_t>(x.size());
  // For n = 100 and ntrend = 1 this gives 48. adf's earlier check n >= 2 (ntrend + 1) keeps the
  // unsigned subtraction from going below zero.
  const std::uint64_t bound = n / 2 - ntrend - 1;
  if (autolag.rule == Autolag::Rule::Fixed) {
    if (autolag.lag > bound) throw DiagError::invalid_nlags(autolag.lag, n, "adf", kAdfLagRequirement);
    return autolag.lag;
  }
  std::uint64_t maxlag = 0;
  if (autolag.maxlag) {
    if (*autolag.maxlag > bound) throw DiagError::invalid_nlags(*autolag.maxlag, n, "adf", kAdfLagRequirement);
    maxlag = *autolag.maxlag;
  } else {
    // For n = 100 and ntrend = 1: min(48, 12) = 12.
    maxlag = std::min(bound, schwert_maxlag(n));
  }
  // Leaves the largest search fit, n - maxlag - 1 rows on ntrend + 1 + maxlag columns, at least
  // one residual degree of freedom. With n = 100, ntrend = 1 and maxlag = 12 it asks for n >= 28.
  if (n < 2 * maxlag + ntrend + 3) throw DiagError::insufficient_data(n, ntrend + 2 * maxlag + 3, "adf");
  // Every candidate lag is fitted on the same n - maxlag - 1 rows, which is 87 when n = 100 and
  // maxlag = 12.
  const AdfDesign d = adf_design(x, maxlag, ntrend, true);
  if (autolag.rule == Autolag::Rule::TStat) return select_by_tstat(d, ntrend, maxlag);
  return select_by_ic(d, ntrend, maxlag, autolag.rule == Autolag::Rule::Bic);
}

// KPSS p-value: linear interpolation in the critical-value table, clamped to
// [0.01, 0.10] outside it.
double kpss_p_value(double eta, const std::array<double, 4>& crit) {
  if (eta <= crit[0]) return kKpssLevels[0];
  if (eta >= crit[3]) return kKpssLevels[3];
  // For a level statistic eta = 0.5, 0.463 < eta <= 0.574 stops the scan at i = 2, giving p = 0.05
  // - 0.025 * 0.037 / 0.111 ≈ 0.0417.
  std::size_t i = 1;
  while (i < 3 && eta > crit[i]) ++i;
  return kKpssLevels[i - 1] +
         (kKpssLevels[i] - kKpssLevels[i - 1]) * (eta - crit[i - 1]) / (crit[i] - crit[i - 1]);
}

// Sum_{t} e_t e_{t+j}.
double lag_product(const Vector& e, Index j) {
  const Index n = e.size();
  // Sums over the n - j overlapping pairs; every caller keeps j at most n - 1.
  return e.head(n - j).dot(e.tail(n - j));
}

// Hobijn, Franses & Ooms (2004), eq. (11)-(12): automatic Bartlett bandwidth
// from n^(2/9) pilot autocovariances.
std::uint64_t hobijn_bandwidth(const Vector& e) {
  const Index n = e.size();
  const double nd = static_cast<double>(n);
  // For n = 100, 100^(2/9) ≈ 2.78, so k = 2.
  const Index k = std::min<Index>(n - 1, static_cast<Index>(std::pow(nd, 2.0 / 9.0)));
  double s0 = e.squaredNorm() / nd;
  double s1 = 0.0;
  for (Index j = 1; j <= k; ++j) {
    const double g = 2.0 * lag_product(e, j) / nd;
    s0 += g;
    s1 += static_cast<double>(j) * g;
  }
  // A zero or non-finite s0 leaves the ratio s1 / s0 undefined.
  if (s0 == 0.0 || !std::isfinite(s0)) throw DiagError::numerical_breakdown("kpss");
  const double ratio = s1 / s0;
  // Squaring before the cube root uses |s1 / s0|^(2/3), so gamma is never negative.
  const double gamma = 1.1447 * std::pow(ratio * ratio, 1.0 / 3.0);
  const double lags = std::trunc(gamma * std::pow(nd, 1.0 / 3.0));
  const double cap = static_cast<double>(n - 1);
  // Capped at n - 1 so that kpss never asks lag_product for a lag beyond the sample.
  return static_cast<std::uint64_t>(lags < cap ? lags : cap);
}

struct Decision {
  StationarityQuadrant quadrant;
  Recommendation recommendation;
  const char* interpretation;  // {} is alpha in percent
};

// Indexed [ADF rejects a unit root][KPSS rejects stationarity].
constexpr Decision kDecisions[2][2] = {
    {{StationarityQuadrant::Inconclusive, Recommendation::Difference,
      "At the {}% level neither test rejects its null: the sample carries too little information to separate a "
      "unit root from stationarity \u2014 both tests are low-powered here. The conservative default is to "
      "difference (over-differencing is usually less costly than spurious levels regression), but a longer sample "
      "is the only real fix."},
     {StationarityQuadrant::UnitRoot, Recommendation::Difference,
      "At the {}% level ADF cannot reject a unit root and KPSS rejects stationarity \u2014 the tests agree the "
      "series looks I(1). Difference it once and re-run this battery on the differences before modeling; "
      "regressing I(1) levels on each other risks spurious regression unless you are explicitly testing for "
      "cointegration."}},
    {{StationarityQuadrant::Stationary, Recommendation::Proceed,
      "At the {}% level ADF rejects a unit root and KPSS finds no evidence against stationarity \u2014 the two "
      "tests agree the series looks I(0). Proceed to model it in levels; check the ACF/PACF for short-run "
      "dynamics next."},
     {StationarityQuadrant::Conflict, Recommendation::Detrend,
      "At the {}% level both tests reject: ADF says no unit root while KPSS says not level-stationary. This "
      "pattern usually means stationarity around a deterministic trend, structural breaks, or long memory rather "
      "than a clean I(0)/I(1) dichotomy. Detrend (or re-run both tests with a trend specification) and consider "
      "break-robust tests before resorting to differencing."}},
};

}  // namespace

AdfDesign adf_design(const Eigen::Ref<const Vector>& x, std::uint64_t lag, unsigned ntrend, bool deterministic_first) {
  const Index n = x.size();
  const Index L = static_cast<Index>(lag);
  check_invariant(ntrend <= 2 && L + 1 < n, "adf_design: ntrend must be at most 2 and lag < n - 1");
  const Index rows = n - L - 1;
  const Index det = static_cast<Index>(ntrend);
  AdfDesign d{Matrix(rows, det + 1 + L), Vector(rows)};
  // With deterministic_first the trends fill columns 0 ... ntrend - 1 and the level sits at
  // ntrend. Otherwise the level is column 0, the lags follow it and the trends come last.
  const Index level = deterministic_first ? det : 0;
  const Index first_det = deterministic_first ? 0 : 1 + L;
  // Row r is time t = L + 1 + r.
  d.y = x.segment(L + 1, rows) - x.segment(L, rows);
  d.x.col(level) = x.segment(L, rows);
  // For n = 10 and L = 2 there are 7 rows. Row 0 (t = 3) has y = x3 - x2, level x2, and lags x2 -
  // x1 and x1 - x0.
  for (Index i = 1; i <= L; ++i) d.x.col(level + i) = x.segment(L + 1 - i, rows) - x.segment(L - i, rows);
  if (ntrend >= 1) d.x.col(first_det).setOnes();
  if (ntrend == 2) d.x.col(first_det + 1) = Vector::LinSpaced(rows, 1.0, static_cast<double>(rows));
  return d;
}

AdfResult adf(const Eigen::Ref<const Vector>& x, unsigned ntrend, const Autolag& autolag) {
  check_invariant(ntrend <= 2, "adf: ntrend must be 0, 1 or 2");
  check_finite(x);
  const std::uint64_t n = static_cast<std::uint64_t>(x.size());
  // Keeps choose_lag's bound n/2 - ntrend - 1 non-negative; for example, ntrend = 1 needs n >= 4.
  if (n < 2 * (ntrend + 1)) throw DiagError::insufficient_data(n, 2 * ntrend + 2, "adf");
  if (is_constant(x)) throw DiagError::constant_series("adf");

  const std::uint64_t chosen = choose_lag(x, ntrend, autolag);
  const std::uint64_t nobs = n - 1 - chosen;
  // Leaves at least one residual degree of freedom for the ntrend + 1 + chosen columns; ntrend + 2
  // chosen + 3 is the same condition solved for n. A fixed lag is first held to this condition
  // here.
  if (nobs < ntrend + chosen + 2) throw DiagError::insufficient_data(n, ntrend + 2 * chosen + 3, "adf");

  // Refits on all n - 1 - chosen rows, which is more than the search used whenever chosen <
  // maxlag. The level is column 0, so its t value is t_values[0].
  const AdfDesign d = adf_design(x, chosen, ntrend, false);
  const OlsDetailed fit = ols_detailed(d.x, d.y, "adf");
  AdfResult r;
  r.statistic = fit.t_values[0];
  r.p_value = mackinnon_p(ntrend, r.statistic);
  r.used_lag = chosen;
  r.nobs = nobs;
  r.crit = mackinnon_crit(ntrend, 1, nobs);
  r.regression = ntrend;
  return r;
}

KpssResult kpss(const Eigen::Ref<const Vector>& x, bool trend, const KpssLags& lags) {
  check_finite(x);
  const Index n = x.size();
  if (n <= 3) throw DiagError::insufficient_data(static_cast<std::uint64_t>(n), 4, "kpss");
  if (is_constant(x)) throw DiagError::constant_series("kpss");
  const double nd = static_cast<double>(n);

  // Residuals on a constant, or on a constant and the time index 1 ... n.
  Vector e = x.array() - x.sum() / nd;
  if (trend) {
    // Centring the index (n = 4 gives -1.5, -0.5, 0.5, 1.5) makes it orthogonal to the constant.
    // One slope on the demeaned data then yields the residuals of the constant-plus-trend fit.
    const Vector t = Vector::LinSpaced(n, 1.0, nd).array() - (nd + 1.0) / 2.0;
    const double b = t.dot(e) / t.squaredNorm();
    e -= b * t;
  }

  std::uint64_t bandwidth = 0;
  switch (lags.rule) {
    case KpssLags::Rule::Legacy:
      bandwidth = std::min<std::uint64_t>(static_cast<std::uint64_t>(n - 1), schwert_maxlag(static_cast<std::uint64_t>(n)));
      break;
    case KpssLags::Rule::Auto:
      bandwidth = hobijn_bandwidth(e);
      break;
    case KpssLags::Rule::Fixed:
      if (lags.lags >= static_cast<std::uint64_t>(n))
        throw DiagError::invalid_nlags(lags.lags, static_cast<std::uint64_t>(n), "kpss",
                                       "nlags < n (the Bartlett window cannot exceed the sample)");
      bandwidth = lags.lags;
      break;
  }

  double partial = 0.0, eta_num = 0.0;
  // eta_num sums the squared partial sums S_t = e_0 + ... + e_t.
  for (Index t = 0; t < n; ++t) {
    partial += e[t];
    eta_num += partial * partial;
  }
  // Bartlett long-run variance (Newey & West 1987).
  double lrv = e.squaredNorm();
  const double L = static_cast<double>(bandwidth);
  // The weights fall linearly: L = 3 gives 0.75, 0.5 and 0.25, and a bandwidth of 0 leaves the
  // plain variance.
  for (Index j = 1; j <= static_cast<Index>(bandwidth); ++j)
    lrv += (1.0 - static_cast<double>(j) / (L + 1.0)) * 2.0 * lag_product(e, j);
  lrv /= nd;
  if (!(lrv > 0.0) || !std::isfinite(lrv)) throw DiagError::numerical_breakdown("kpss");

  KpssResult r;
  r.statistic = eta_num / (nd * nd) / lrv;
  r.crit = trend ? kKpssTrendCrit : kKpssLevelCrit;
  r.p_value = kpss_p_value(r.statistic, r.crit);
  r.lags = bandwidth;
  r.nobs = static_cast<std::uint64_t>(n);
  r.trend = trend;
  return r;
}

const char* to_string(StationarityQuadrant q) {
  switch (q) {
    case StationarityQuadrant::Stationary: return "Stationary";
    case StationarityQuadrant::UnitRoot: return "UnitRoot";
    case StationarityQuadrant::Conflict: return "Conflict";
    case StationarityQuadrant::Inconclusive: return "Inconclusive";
  }
  throw InternalError("unknown StationarityQuadrant");
}

const char* to_string(Recommendation r) {
  switch (r) {
    case Recommendation::Proceed: return "Proceed";
    case Recommendation::Difference: return "Difference";
    case Recommendation::Detrend: return "Detrend";
  }
  throw InternalError("unknown Recommendation");
}

StationarityCheck check_stationarity_at(const Eigen::Ref<const Vector>& x, double alpha) {
  if (!(alpha > 0.0 && alpha < 1.0)) throw DiagError::invalid_alpha(alpha);
  StationarityCheck c;
  c.alpha = alpha;
  // ADF runs with a constant and AIC over the default maximum lag; KPSS tests level stationarity
  // with the default automatic bandwidth.
  c.adf = adf(x, 1, Autolag::search(Autolag::Rule::Aic, std::nullopt));
  c.kpss = kpss(x, false, KpssLags{});
  c.adf_rejects = c.adf.p_value < alpha;
  // The KPSS p-value is held in [0.01, 0.10], so kpss_rejects is always true for alpha above 0.10
  // and always false for alpha at or below 0.01.
  c.kpss_rejects = c.kpss.p_value < alpha;

  // ADF rejecting alone gives Stationary, and KPSS rejecting alone gives UnitRoot.
  const Decision& d = kDecisions[c.adf_rejects][c.kpss_rejects];
  c.quadrant = d.quadrant;
  c.recommendation = d.recommendation;
  c.interpretation = fmt::format(d.interpretation, fmt::Fixed{alpha * 100.0, 0});
  return c;
}

}  // namespace velkor::diag
