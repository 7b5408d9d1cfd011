// Python functions of velkor_survey: cg_regression, forecast_efficiency and
// forecast_disagreement.
#include <utility>
#include <vector>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_survey/cg.hpp"
#include "velkor_survey/disagreement.hpp"
#include "velkor_survey/efficiency.hpp"

namespace velkor::py {
namespace {

// Reads the two mean series and the HAC options and runs the Coibion-Gorodnichenko regression. All
// ten result fields are copied into a dict. For example, a slope of 0.5 gives implied_rigidity =
// 0.5 / 1.5 ≈ 0.333. This function does not compare the lengths of errors and revisions.
PyObject* py_cg_regression(Args& a) {
  const Vector errors = a.vec1("errors");
  const Vector revisions = a.vec1("revisions");
  // Left empty when maxlags is None, so cg_regression uses its automatic lag rule.
  const std::optional<std::uint64_t> maxlags = a.opt_u64("maxlags");
  // use_correction defaults to true and is passed through unchanged.
  const bool use_correction = a.boolean("use_correction", true);
  const survey::CgResult r = survey::cg_regression(errors, revisions, maxlags, use_correction);
  Dict d;
  d.put("intercept", r.intercept)
      .put("slope", r.slope)
      .put("se_intercept", r.se_intercept)
      .put("se_slope", r.se_slope)
      .put("t_slope", r.t_slope)
      .put("p_slope", r.p_slope)
      .put("r_squared", r.r_squared)
      .put("implied_rigidity", r.implied_rigidity)
      .put("maxlags", r.maxlags)
      .put("nobs", r.nobs);
  return d.release();
}

// The regressors are read column by column into a std::vector<Vector> and passed with the errors
// and HAC options to efficiency_test. The caller's regressors carry no constant column, because
// the docstring says the constant is added by the test.
PyObject* py_forecast_efficiency(Args& a) {
  const Vector errors = a.vec1("errors");
  const std::vector<Vector> regressors = a.design_columns("regressors");
  const std::optional<std::uint64_t> maxlags = a.opt_u64("maxlags");
  const bool use_correction = a.boolean("use_correction", true);
  // r is not const because params, bse, tvalues and pvalues are moved into arrays.
  survey::EfficiencyTest r = survey::efficiency_test(errors, regressors, maxlags, use_correction);
  Dict d;
  d.set("params", array(std::move(r.params)))
      .set("bse", array(std::move(r.bse)))
      .set("tvalues", array(std::move(r.tvalues)))
      .set("pvalues", array(std::move(r.pvalues)))
      .put("r_squared", r.r_squared)
      .put("wald", r.wald)
      .put("wald_df", r.wald_df)
      .put("wald_pvalue", r.wald_pvalue);
  return d.release();
}

// panel is a list of 1-D arrays, one per period, and its entries may differ in length. ddof
// defaults to 1. Each statistic comes back as an array with one entry per period.
PyObject* py_forecast_disagreement(Args& a) {
  const std::vector<Vector> panel = a.vec1_list("panel");
  const std::uint64_t ddof = a.u64("ddof", 1);
  survey::Disagreement r = survey::disagreement(panel, ddof);
  Dict d;
  d.set("std", array(std::move(r.std)))
      .set("p25", array(std::move(r.p25)))
      .set("p50", array(std::move(r.p50)))
      .set("p75", array(std::move(r.p75)))
      .set("iqr", array(std::move(r.iqr)))
      .set("counts", list(r.counts));
  return d.release();
}

}  // namespace

// errors and revisions are required; maxlags and use_correction are optional.
const Function cg_regression{
    {"cg_regression", {"errors", "revisions", "maxlags", "use_correction"}, 2},
    "cg_regression(errors, revisions, maxlags=None, use_correction=True)\n--\n\n"
    "Coibion-Gorodnichenko (2015) information-rigidity regression.\n"
    "\n"
    "Regresses the mean forecast `errors` on the mean forecast `revisions` by\n"
    "OLS with Newey-West HAC standard errors (`maxlags=None` uses the\n"
    "automatic rule). The `slope` measures information rigidity \u2014 0 under\n"
    "full-information rational expectations, positive under sticky/noisy\n"
    "information \u2014 and maps to `implied_rigidity = slope/(1+slope)`. Returns\n"
    "`intercept`/`slope` with HAC `se`/`t`/`p`, `r_squared`, `implied_rigidity`,\n"
    "and `maxlags`/`nobs`.",
    &py_cg_regression,
};

// errors and regressors are required; the two HAC options are optional.
const Function forecast_efficiency{
    {"forecast_efficiency", {"errors", "regressors", "maxlags", "use_correction"}, 2},
    "forecast_efficiency(errors, regressors, maxlags=None, use_correction=True)\n--\n\n"
    "Mincer-Zarnowitz forecast-efficiency (rationality) test.\n"
    "\n"
    "Regresses the forecast `errors` on a constant and `regressors` (a\n"
    "`T x k` matrix, e.g. the forecast itself or lagged information) with HAC\n"
    "SEs, and jointly Wald-tests that all coefficients are zero \u2014 the null of\n"
    "forecast efficiency. Returns `params`/`bse`/`tvalues`/`pvalues`,\n"
    "`r_squared`, and the `wald`/`wald_df`/`wald_pvalue`.",
    &py_forecast_efficiency,
};

// Only panel is required; ddof defaults to 1.
const Function forecast_disagreement{
    {"forecast_disagreement", {"panel", "ddof"}, 1},
    "forecast_disagreement(panel, ddof=1)\n--\n\n"
    "Forecast-disagreement measures from a panel of forecasters.\n"
    "\n"
    "`panel` is a list of per-period cross-sections (one array of the\n"
    "individual forecasts made for each period; the cross-sections may be\n"
    "ragged). Returns, per period, the dispersion `std` (with `ddof`), the\n"
    "quartiles `p25`/`p50`/`p75`, the inter-quartile range `iqr`, and the\n"
    "forecaster `counts`.",
    &py_forecast_disagreement,
};

}  // namespace velkor::py
