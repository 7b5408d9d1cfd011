// Python functions of velkor_var.
#include "var.hpp"

#include <cmath>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_var/causality.hpp"
#include "velkor_var/estimate.hpp"
#include "velkor_var/forecast.hpp"
#include "velkor_var/irf.hpp"
#include "velkor_var/irf_asymptotic.hpp"
#include "velkor_var/irf_bootstrap.hpp"
#include "velkor_stats/special.hpp"

namespace velkor::py {

// Every VAR binding fits through here, so the trend check and its error text are the same across
// them.
var::VarResults var_results(const Matrix& data, std::uint64_t lags, std::string_view trend) {
  bool has_const = false;
  // "c" fits an intercept and "n" does not; any other string goes to unknown_option before any
  // estimation is attempted.
  if (trend == "c") {
    has_const = true;
  } else if (trend != "n") {
    unknown_option("trend", trend, "\"c\" or \"n\"");
  }
  return var::estimate(data, lags, has_const, 0);
}

// Lays out the coefficients for k variables and p lags in (1 + k p) x k form, the transpose of
// each lag matrix so column j holds equation j. For example, k = 2 and p = 2 give 5 rows: row 0
// the intercept, rows 1-2 the first lag, rows 3-4 the second.
Matrix coefs_with_intercept(const var::VarResults& r) {
  const auto k = static_cast<Index>(r.k);
  Matrix b(1 + k * static_cast<Index>(r.coefs.size()), k);
  // The intercept row is zeroed first so a fit without a constant still has the fixed layout.
  b.row(0).setZero();
  // The intercept is copied only when the fit has one and its length is k; otherwise row 0 stays
  // zero.
  if (r.has_const && r.intercept.size() == k) b.row(0) = r.intercept.transpose();
  for (std::size_t l = 0; l < r.coefs.size(); ++l)
    b.middleRows(1 + static_cast<Index>(l) * k, k) = r.coefs[l].transpose();
  return b;
}

namespace {

PyObject* py_var_fit(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::string trend = a.str("trend", "c");
  const var::VarResults r = var_results(data, lags, trend);
  Dict d;
  // params and sigma_u are returned as nested lists of rows.
  d.set("params", mat_to_vec2(r.params))
      .set("sigma_u", mat_to_vec2(r.sigma_u))
      .put("llf", r.llf)
      .put("aic", r.aic)
      .put("bic", r.bic)
      .put("hqic", r.hqic);
  // NaN moduli are skipped; a VAR(0) has no roots.
  const var::VarResults::Stability st = r.stability();
  // Because max starts at 0 and min at infinity, a fit with no finite moduli reports max_root 0.0
  // and min_root inf.
  double max_root = 0.0;
  double min_root = INFINITY;
  for (double x : st.roots_moduli) {
    if (std::isnan(x)) continue;
    max_root = std::max(max_root, x);
    min_root = std::min(min_root, x);
  }
  // is_stable is taken from the library's stability result, not recomputed from min_root.
  d.put("max_root", max_root).put("min_root", min_root).put("is_stable", st.is_stable);
  return d.release();
}

PyObject* py_var_irf(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 10);
  const bool orth = a.boolean("orth", true);
  const std::string trend = a.str("trend", "c");
  const bool cumulative = a.boolean("cumulative", false);
  const var::VarResults r = var_results(data, lags, trend);
  var::Irf irf = r.irf(horizon);
  // A reference into irf, so the cumulation below rewrites the chosen path in place; orth picks
  // the Cholesky-orthogonalized responses.
  std::vector<Matrix>& path = orth ? irf.orth_irfs : irf.irfs;
  if (cumulative)
    for (std::size_t h = 1; h < path.size(); ++h) path[h] += path[h - 1];
  return mats_to_vec3(path).release();
}

PyObject* py_var_fevd(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 10);
  const std::string trend = a.str("trend", "c");
  const var::VarResults r = var_results(data, lags, trend);
  // The library's fevd matrices are returned as a three-level list in the [i][h][j] order the
  // docstring gives.
  return mats_to_vec3(r.fevd(horizon)).release();
}

PyObject* py_var_forecast(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t steps = a.u64("steps", 8);
  const double alpha = a.f64("alpha", 0.05);
  const std::string trend = a.str("trend", "c");
  const var::VarResults r = var_results(data, lags, trend);
  // alpha goes to forecast_interval unchecked here, unlike var_irf_bands, which tests it before
  // fitting.
  const var::ForecastInterval fi = r.forecast_interval(steps, alpha);
  Dict d;
  d.set("point", mat_to_vec2(fi.point)).set("lower", mat_to_vec2(fi.lower)).set("upper", mat_to_vec2(fi.upper));
  return d.release();
}

PyObject* py_var_granger(Args& a) {
  const Matrix data = a.matrix("data");
  // caused and causing are sequences of non-negative integers naming variables by column of data.
  const std::vector<std::uint64_t> caused = a.u64_seq("caused");
  const std::vector<std::uint64_t> causing = a.u64_seq("causing");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::string trend = a.str("trend", "c");
  const var::VarResults r = var_results(data, lags, trend);
  // The F statistic comes with numerator and denominator degrees of freedom, all copied into the
  // dict.
  const var::CausalityTest t = r.test_causality(caused, causing);
  Dict d;
  d.put("statistic", t.statistic).put("p_value", t.p_value).put("df_num", t.df_num).put("df_den", t.df_den);
  return d.release();
}

PyObject* py_var_irf_bands(Args& a) {
  const Matrix data = a.matrix("data");
  const std::uint64_t lags = a.u64("lags", 2);
  const std::uint64_t horizon = a.u64("horizon", 10);
  const bool orth = a.boolean("orth", true);
  const std::string method = a.str("method", "asymptotic");
  const double alpha = a.f64("alpha", 0.1);
  const bool cumulative = a.boolean("cumulative", false);
  const std::uint64_t n_boot = a.u64("n_boot", 1000);
  const std::uint64_t seed = a.u64("seed", 0);
  const std::string trend = a.str("trend", "c");
  const bool bias_correct = a.boolean("bias_correct", false);
  // All arguments are converted before any check, then alpha is tested before method; a NaN alpha
  // also fails because both comparisons are false.
  if (!(alpha > 0.0 && alpha < 1.0)) throw ValueError("alpha must lie strictly in (0, 1), got " + fmt::num(alpha));
  if (method != "bootstrap" && method != "asymptotic")
    unknown_option("method", method, "\"asymptotic\" or \"bootstrap\"");
  Dict d;
  if (method == "bootstrap") {
    // The bootstrap branch never calls var_results, so it repeats the trend check itself and hands
    // the raw data to the bootstrap, which does its own fitting.
    if (trend != "c" && trend != "n") unknown_option("trend", trend, "\"c\" or \"n\"");
    var::IrfBands b = var::bootstrap_irf_bands(data, lags, trend == "c", horizon, orth, cumulative, n_boot, seed,
                                               alpha, bias_correct);
    d.set("point", mats_to_vec3(b.point))
        .set("se", mats_to_vec3(b.se))
        .set("lower", mats_to_vec3(b.lower))
        .set("upper", mats_to_vec3(b.upper))
        .put("method", "bootstrap")
        .put("alpha", b.alpha)
        .put("n_boot", b.n_boot);
    return d.release();
  }
  const var::VarResults r = var_results(data, lags, trend);
  const var::Irf irf = r.irf(horizon);
  // A copy rather than a reference as in var_irf, because irf is const here.
  std::vector<Matrix> point = orth ? irf.orth_irfs : irf.irfs;
  if (cumulative)
    for (std::size_t h = 1; h < point.size(); ++h) point[h] = point[h - 1] + point[h];
  // The standard errors use the same orth and cumulative flags, so se[h] lines up entry by entry
  // with point[h].
  const std::vector<Matrix> se = var::irf_asymptotic_se(r, horizon, orth, cumulative);
  // Two-sided normal quantile: the default alpha = 0.1 gives z = inv_norm_cdf(0.95), about 1.645.
  const double z = stats::inv_norm_cdf(1.0 - alpha * 0.5);
  std::vector<Matrix> lower(point.size()), upper(point.size());
  for (std::size_t h = 0; h < point.size(); ++h) {
    // Each band is point plus or minus z times se, so the bands are symmetric about the point
    // path.
    const Matrix zse = z * se[h];
    lower[h] = point[h] - zse;
    upper[h] = zse + point[h];
  }
  d.set("point", mats_to_vec3(point))
      .set("se", mats_to_vec3(se))
      .set("lower", mats_to_vec3(lower))
      .set("upper", mats_to_vec3(upper))
      .put("method", "asymptotic")
      .put("alpha", alpha)
      .set("n_boot", Ref(Py_NewRef(Py_None)));
  return d.release();
}

}  // namespace

const Function var_fit{
    {"var_fit", {"data", "lags", "trend"}, 1},
    "var_fit(data, lags=2, trend=\"c\")\n--\n\n"
    "Fit a VAR(p) by OLS and return estimates, fit statistics, and stability.\n"
    "\n"
    "Stability: read `is_stable` (bool). `min_root`/`max_root` are the smallest\n"
    "and largest moduli of the reciprocal characteristic roots \u2014 the system is\n"
    "stable iff `min_root > 1`, so `max_root` alone is NOT a verdict.\n"
    "\n"
    "Matches statsmodels `VAR(data).fit(lags, trend=trend)` to 1e-8.",
    &py_var_fit,
};

const Function var_irf{
    {"var_irf", {"data", "lags", "horizon", "orth", "trend", "cumulative"}, 1},
    "var_irf(data, lags=2, horizon=10, orth=True, trend=\"c\", cumulative=False)\n--\n\n"
    "Impulse responses of a fitted VAR: `irfs[h][i][j]` is the response of\n"
    "variable i to a shock in variable j at horizon h (orthogonalized via\n"
    "the Cholesky factor of sigma_u when `orth=True`).\n"
    "\n"
    "This returns the point path only. For frequentist confidence bands\n"
    "(delta-method or bootstrap) use `var_irf_bands`.",
    &py_var_irf,
};

const Function var_irf_bands{
    {"var_irf_bands",
     {"data", "lags", "horizon", "orth", "method", "alpha", "cumulative", "n_boot", "seed", "trend", "bias_correct"},
     1},
    "var_irf_bands(data, lags=2, horizon=10, orth=True, method=\"asymptotic\", alpha=0.1, cumulative=False, "
    "n_boot=1000, seed=0, trend=\"c\", bias_correct=False)\n--\n\n"
    "Frequentist confidence bands on VAR impulse responses \u2014 the banded\n"
    "companion to `var_irf` (which stays a bare nested list; this returns a\n"
    "dict). Keys: `point`/`se`/`lower`/`upper`, each `[h][i][j]` (response of\n"
    "variable i to a shock in variable j at horizon h, matching `var_irf`),\n"
    "plus echoed `method`/`alpha`/`n_boot` (`n_boot` is `None` for the\n"
    "asymptotic branch).\n"
    "\n"
    "`method=\"asymptotic\"` (the default) uses the L\u00fctkepohl (1990) delta-method\n"
    "standard errors (statsmodels `IRAnalysis.stderr`) and symmetric Wald bands\n"
    "`point \u00b1 z_{1-alpha/2}\u00b7se`. `method=\"bootstrap\"` uses a residual\n"
    "(Efron/Kilian) recursive-design bootstrap with percentile bands, an\n"
    "optional Kilian (1998) bias correction (`bias_correct`), `n_boot`\n"
    "replications and a reproducible `seed`. `orth` toggles orthogonalized\n"
    "(Cholesky) vs reduced-form responses and `cumulative` puts the bands on\n"
    "the cumulated IRF \u2014 both exactly as in `var_irf`.",
    &py_var_irf_bands,
};

const Function var_fevd{
    {"var_fevd", {"data", "lags", "horizon", "trend"}, 1},
    "var_fevd(data, lags=2, horizon=10, trend=\"c\")\n--\n\n"
    "Forecast-error variance decomposition: `fevd[i][h][j]` is the share of\n"
    "variable i's (h + 1)-step forecast-error variance attributed to shock j.",
    &py_var_fevd,
};

const Function var_forecast{
    {"var_forecast", {"data", "lags", "steps", "alpha", "trend"}, 1},
    "var_forecast(data, lags=2, steps=8, alpha=0.05, trend=\"c\")\n--\n\n"
    "Iterated VAR point forecasts with (innovation-uncertainty) intervals.\n"
    "\n"
    "`alpha` sets the interval coverage: the bands are the symmetric\n"
    "`1 - alpha` asymptotic intervals `point +/- z_{1-alpha/2} * se`\n"
    "(normal quantile; e.g. the default `alpha=0.05` is a 95% interval\n"
    "with z = 1.96, `alpha=0.32` a 68% interval with z ~= 0.994).\n"
    "Intervals reflect innovation uncertainty only (coefficients treated\n"
    "as known), matching statsmodels `VARResults.forecast_interval`.",
    &py_var_forecast,
};

// data, caused and causing are the three parameters without a default in the text signature.
const Function var_granger{
    {"var_granger", {"data", "caused", "causing", "lags", "trend"}, 3},
    "var_granger(data, caused, causing, lags=2, trend=\"c\")\n--\n\n"
    "Granger-causality F test: do the `causing` variables help predict the\n"
    "`caused` variables? Matches statsmodels `VARResults.test_causality(caused, causing, kind=\"f\")`.",
    &py_var_granger,
};

}  // namespace velkor::py
