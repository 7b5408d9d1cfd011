// Python functions of velkor_lp: lp, lp_state, lp_iv, lp_multiplier and
// smooth_lp.
#include <optional>
#include <string>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_lp/config.hpp"
#include "velkor_lp/iv.hpp"
#include "velkor_lp/level.hpp"
#include "velkor_lp/smooth.hpp"
#include "velkor_lp/state.hpp"

namespace velkor::py {
namespace {

// The `cumulative` argument of lp, lp_state and lp_iv: absent or None, a bool
// (True means "outcome"), or "none", "outcome", "both".
lp::Cumulation parse_cumulation(PyObject* obj) {
  // An absent argument and an explicit None both mean the level response.
  if (obj == nullptr || obj == Py_None) return lp::Cumulation::None;
  // The bool test comes before the str test: True selects the cumulated outcome and False the
  // level response.
  if (const std::optional<bool> b = as_bool(obj)) return *b ? lp::Cumulation::Outcome : lp::Cumulation::None;
  if (PyUnicode_Check(obj)) {
    Py_ssize_t len = 0;
    // A null return means the UTF-8 conversion failed with a Python error already set. PyErrSet is
    // thrown to report that error instead of raising a ValueError.
    const char* s = PyUnicode_AsUTF8AndSize(obj, &len);
    if (s == nullptr) throw PyErrSet{};
    // The view uses the returned length and points into the UTF-8 buffer held by obj. It is used
    // only for the comparisons and the error message within this call, while obj is alive.
    const std::string_view v(s, static_cast<std::size_t>(len));
    if (v == "none") return lp::Cumulation::None;
    if (v == "outcome") return lp::Cumulation::Outcome;
    if (v == "both") return lp::Cumulation::Both;
    // Any other string is refused. The message also points to lp_multiplier, because "outcome"
    // cumulates only the outcome.
    unknown_option("cumulative", v,
                   "\"none\", \"outcome\" or \"both\"              (or a bool). Note \"outcome\" is a cumulative "
                   "impulse response, not a              multiplier -- for a multiplier use velkor.lp_multiplier");
  }
  // A value that is neither None, a bool nor a str, for example a list, ends here with a
  // ValueError.
  throw ValueError("cumulative must be a bool or one of \"none\", \"outcome\", \"both\"");
}

// The se mode of lp and lp_state; maxlags is kept only for "hac".
lp::LpSe parse_lp_se(std::string_view se, std::optional<std::uint64_t> maxlags) {
  // hac keeps maxlags, which may still be empty. lag_augmented drops it, so a maxlags given with
  // the default se has no effect on the fit.
  if (se == "hac") return lp::LpSe::hac(maxlags);
  if (se == "lag_augmented") return lp::LpSe::lag_augmented();
  // Any other se string goes to unknown_option; no LpSe is built for it.
  unknown_option("se", se, "\"lag_augmented\" or \"hac\"");
}

// Reads the arguments into an LpConfig, runs the level projection once for all horizons 0..H, and
// returns horizons, irf and se as three arrays.
PyObject* py_lp(Args& a) {
  Vector y = a.vec1("y");
  Vector shock = a.vec1("shock");
  lp::LpConfig config;
  config.horizons = a.u64("horizons", 12);
  config.n_lag_controls = a.u64("n_lag_controls", 4);
  const std::string se = a.str("se", "lag_augmented");
  // maxlags is read whatever se is; parse_lp_se alone decides whether it is kept.
  const std::optional<std::uint64_t> maxlags = a.opt_u64("maxlags");
  // cumulative is parsed before se, so a call with a bad cumulative and a bad se reports the
  // cumulative one.
  config.cumulation = parse_cumulation(a.raw("cumulative"));
  config.se = parse_lp_se(se, maxlags);
  // The result vectors are moved into the arrays, because r is not read again after the dict is
  // built.
  lp::level::LpResult r = lp::level::lp(y, shock, config);
  Dict d;
  d.set("horizons", array(std::move(r.horizons)))
      .set("irf", array(std::move(r.irf)))
      .set("se", array(std::move(r.se)));
  return d.release();
}

// Same argument handling as py_lp with the state indicator added. One library call yields both
// regimes' responses, returned as four arrays plus the horizons.
PyObject* py_lp_state(Args& a) {
  Vector y = a.vec1("y");
  Vector shock = a.vec1("shock");
  // The indicator is read as a float vector like the other series. No check for values other than
  // 0 or 1 is made in this wrapper.
  Vector indicator = a.vec1("state_indicator");
  lp::LpConfig config;
  config.horizons = a.u64("horizons", 12);
  config.n_lag_controls = a.u64("n_lag_controls", 4);
  const std::string se = a.str("se", "lag_augmented");
  const std::optional<std::uint64_t> maxlags = a.opt_u64("maxlags");
  config.cumulation = parse_cumulation(a.raw("cumulative"));
  config.se = parse_lp_se(se, maxlags);
  lp::state::StateLpResult r = lp::state::lp_state(y, shock, indicator, config);
  Dict d;
  d.set("horizons", array(std::move(r.horizons)))
      .set("irf_state1", array(std::move(r.irf_state1)))
      .set("se_state1", array(std::move(r.se_state1)))
      .set("irf_state0", array(std::move(r.irf_state0)))
      .set("se_state0", array(std::move(r.se_state0)));
  return d.release();
}

// LP-IV takes no se or maxlags argument, unlike lp. Its default maximum horizon is 8, against 12
// in lp.
PyObject* py_lp_iv(Args& a) {
  Vector y = a.vec1("y");
  Vector impulse = a.vec1("impulse");
  Vector instrument = a.vec1("instrument");
  lp::LpConfig config;
  config.horizons = a.u64("horizons", 8);
  config.n_lag_controls = a.u64("n_lag_controls", 4);
  config.cumulation = parse_cumulation(a.raw("cumulative"));
  // Bandwidth h + p at every horizon.
  config.se = lp::LpSe::lag_augmented();
  // One call covers every horizon and also returns the first-stage F, one value per horizon, next
  // to irf and se.
  lp::iv::LpIvResult r = lp::iv::lp_iv(y, impulse, instrument, config);
  Dict d;
  d.set("horizons", array(std::move(r.horizons)))
      .set("irf", array(std::move(r.irf)))
      .set("se", array(std::move(r.se)))
      .set("first_stage_f", array(std::move(r.first_stage_f)));
  return d.release();
}

// Takes no cumulative argument, so config.cumulation is left as LpConfig sets it. The default
// maximum horizon is 20.
PyObject* py_lp_multiplier(Args& a) {
  Vector y = a.vec1("y");
  Vector impulse = a.vec1("impulse");
  Vector instrument = a.vec1("instrument");
  lp::LpConfig config;
  config.horizons = a.u64("horizons", 20);
  config.n_lag_controls = a.u64("n_lag_controls", 4);
  const std::optional<std::uint64_t> maxlags = a.opt_u64("maxlags");
  // maxlags picks the mode. Given, for example 6, it becomes hac(6) at every horizon. Absent, the
  // lag-augmented mode is used, for which the docstring gives a bandwidth of h + p.
  config.se = maxlags ? lp::LpSe::hac(maxlags) : lp::LpSe::lag_augmented();
  // The result carries two extra series for the cumulated outcome and impulse. nobs_per_h comes
  // back as indices and is converted to uint64 before it becomes an array.
  lp::iv::MultiplierResult r = lp::iv::lp_multiplier(y, impulse, instrument, config);
  Dict d;
  d.set("horizons", array(std::move(r.horizons)))
      .set("multiplier", array(std::move(r.multiplier)))
      .set("se", array(std::move(r.se)))
      .set("first_stage_f", array(std::move(r.first_stage_f)))
      .set("cumulative_outcome", array(std::move(r.cumulative_outcome)))
      .set("cumulative_impulse", array(std::move(r.cumulative_impulse)))
      .set("nobs_per_h", array(indices_to_u64(std::move(r.nobs_per_h))));
  return d.release();
}

// The `lam` argument of smooth_lp: None or "cv" cross-validates (over
// lambda_grid when given); any other str is refused; anything else is read as
// a Python float and refused together with a lambda_grid. The library checks
// its sign and finiteness.
lp::smooth::LambdaChoice parse_lam(PyObject* obj, std::optional<std::vector<double>> grid) {
  // An absent argument or None cross-validates, over grid when lambda_grid was passed and
  // otherwise over the library's default candidates.
  if (obj == nullptr || obj == Py_None) return lp::smooth::LambdaChoice::cross_validate(std::move(grid));
  if (PyUnicode_Check(obj)) {
    Py_ssize_t len = 0;
    const char* s = PyUnicode_AsUTF8AndSize(obj, &len);
    if (s == nullptr) throw PyErrSet{};
    const std::string_view v(s, static_cast<std::size_t>(len));
    // "cv" behaves exactly like None.
    if (v == "cv") return lp::smooth::LambdaChoice::cross_validate(std::move(grid));
    // Any other string is refused; the float path below is not tried, so "0.5" given as a string
    // is refused too.
    unknown_option("lam", v, "a non-negative float, \"cv\", or None");
  }
  // Every non-str value reaches PyFloat_AsDouble, so an int is taken as its float value and True
  // reads as 1.0.
  const double value = PyFloat_AsDouble(obj);
  // -1.0 is also a valid result, so only -1.0 with a pending error marks a failed conversion. That
  // error is cleared and replaced by a ValueError; a genuine lam of -1.0 passes this test.
  if (value == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    throw ValueError("lam must be a non-negative float, \"cv\", or None");
  }
  // A grid is refused next to any fixed value, lam = 0.0 included, because the grid is only read
  // when cross-validating.
  if (grid)
    throw ValueError(
        "lambda_grid was given together with a fixed lam; pass lam=\"cv\" to cross-validate over the grid, or "
        "drop lambda_grid to use the fixed value");
  return lp::smooth::LambdaChoice::fixed(value);
}

// Reads the spline and cross-validation settings and resolves lam last, because its handling
// depends on whether lambda_grid was passed. It then fits all horizons in one stacked problem and
// returns the smoothed and the raw per-horizon projections together.
PyObject* py_smooth_lp(Args& a) {
  Vector y = a.vec1("y");
  Vector shock = a.vec1("shock");
  lp::smooth::SplineConfig config;
  config.horizons = a.u64("horizons", 12);
  config.n_lag_controls = a.u64("n_lag_controls", 4);
  config.degree = a.u64("degree", 3);
  // n_basis stays optional here; None is handed on, and the docstring gives its meaning as H + 1.
  config.n_basis = a.opt_u64("n_basis");
  config.penalty_order = a.u64("penalty_order", 2);
  std::optional<std::vector<double>> grid;
  // lambda_grid is read only when present, so grid stays empty otherwise. The grid-with-fixed-lam
  // refusal in parse_lam can then only fire for a grid that was actually passed.
  if (a.present("lambda_grid")) grid = a.f64_seq("lambda_grid");
  config.n_folds = a.u64("n_folds", 5);
  // hac_maxlags stays optional; per the docstring, None means a bandwidth of H + p.
  config.hac_maxlags = a.opt_u64("hac_maxlags");
  // parse_lam runs after every other argument is read, so a bad value in those is reported before
  // a bad lam. grid is moved in and not used afterward.
  config.lambda = parse_lam(a.raw("lam"), std::move(grid));
  // r.lambda is the value actually used, whether fixed or chosen by cross-validation, and is
  // returned as lambda_used.
  lp::smooth::SmoothLpFit r = lp::smooth::smooth_lp(y, shock, config);
  Dict d;
  d.set("horizons", array(std::move(r.horizons)))
      .set("irf", array(std::move(r.irf)))
      .set("se", array(std::move(r.se)))
      .put("lambda_used", r.lambda)
      .set("cv_grid", array(std::move(r.cv_grid)))
      .set("cv_scores", array(std::move(r.cv_scores)))
      .set("theta", array(std::move(r.theta)))
      .set("irf_raw", array(std::move(r.irf_raw)))
      .set("se_raw", array(std::move(r.se_raw)));
  return d.release();
}

}  // namespace

// The count 2 matches y and shock, the two arguments without defaults.
const Function lp{
    {"lp", {"y", "shock", "horizons", "n_lag_controls", "se", "maxlags", "cumulative"}, 2},
    "lp(y, shock, horizons=12, n_lag_controls=4, se=\"lag_augmented\", maxlags=None, cumulative=None)\n--\n\n"
    "Local projections (Jord\u00e0 2005): impulse responses of `y` to `shock`.\n"
    "\n"
    "For each horizon h = 0..H one least-squares regression of the outcome at\n"
    "t+h on the impulse at t, a constant and p = `n_lag_controls` lags of the\n"
    "outcome (y_{t-1}..y_{t-p}); the response at h is the coefficient of the\n"
    "impulse. The rows are t = s..T-1-h, s being the longest lag in the design.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (T,)\n"
    "    Outcome, oldest first.\n"
    "shock : ndarray of float64, shape (T,)\n"
    "    Impulse (an identified shock or its proxy), aligned with `y`.\n"
    "horizons : int, default 12\n"
    "    Maximum horizon H; results for h = 0..H (H = 0 is the impact only).\n"
    "n_lag_controls : int, default 4\n"
    "    Lags p of the outcome used as controls; requires p < T.\n"
    "se : {\"lag_augmented\", \"hac\"}, default \"lag_augmented\"\n"
    "    \"lag_augmented\" (Montiel Olea and Plagborg-M\u00f8ller 2021): horizon h\n"
    "    adds h lags of the impulse, x_{t-1}..x_{t-h}, to the design (none at\n"
    "    h = 0; rows start at max(p, h)) and uses heteroskedasticity-robust HC1\n"
    "    standard errors, valid without a HAC correction. \"hac\": the design\n"
    "    without impulse lags and Newey-West (Bartlett kernel) standard errors\n"
    "    with the n/(n-k) correction; the bandwidth is `maxlags`, or h + p at\n"
    "    horizon h when `maxlags` is None, so it grows with the horizon.\n"
    "maxlags : int or None, default None\n"
    "    Fixed Newey-West bandwidth; read only with se=\"hac\".\n"
    "cumulative : None, bool or {\"none\", \"outcome\", \"both\"}, default None\n"
    "    None, False or \"none\": the level response (outcome y_{t+h}).\n"
    "    True or \"outcome\": the outcome cumulated, y_t + ... + y_{t+h}, on the\n"
    "    contemporaneous impulse x_t (the historical meaning of True).\n"
    "    \"both\": the cumulated outcome on the cumulated impulse\n"
    "    x_t + ... + x_{t+h}. A cumulated-outcome response is not a multiplier;\n"
    "    for an integral multiplier use `velkor.lp_multiplier`.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``horizons`` (uint64 array, 0..H), ``irf`` and ``se`` (float64\n"
    "    arrays, shape (H+1,)).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Unknown `se` or `cumulative`; series of different lengths; NaN or inf\n"
    "    in `y` or `shock`; p >= T; a horizon with too few rows for its design;\n"
    "    a singular design (a constant or duplicated impulse). The first failing\n"
    "    horizon ends the call; no partial result is returned.\n"
    "\n"
    "Notes\n"
    "-----\n"
    "Per horizon this is statsmodels ``OLS(Y_h, X_h).fit(cov_type=\"HC1\")``\n"
    "(lag-augmented) or ``.fit(cov_type=\"HAC\", cov_kwds={\"maxlags\": B,\n"
    "\"use_correction\": True})`` on X_h = [impulse, 1, outcome lags, impulse\n"
    "lags], to 1e-8.\n"
    "\n"
    "References\n"
    "----------\n"
    "Jord\u00e0, \u00d2. (2005). Estimation and inference of impulse responses by local\n"
    "projections. American Economic Review 95(1), 161-182.\n"
    "Montiel Olea, J. L. and Plagborg-M\u00f8ller, M. (2021). Local projection\n"
    "inference is simpler and more robust than you think. Econometrica 89(4),\n"
    "1789-1823.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = lp(y, shock, horizons=8, se=\"hac\")\n"
    ">>> res[\"irf\"], res[\"se\"]\n",
    &py_lp,
};

// The count 3 covers y, shock and state_indicator.
const Function lp_state{
    {"lp_state", {"y", "shock", "state_indicator", "horizons", "n_lag_controls", "se", "maxlags", "cumulative"}, 3},
    "lp_state(y, shock, state_indicator, horizons=12, n_lag_controls=4, se=\"lag_augmented\", maxlags=None, "
    "cumulative=None)\n--\n\n"
    "State-dependent local projections (Ramey and Zubairy 2018).\n"
    "\n"
    "The impulse and every control of the `lp` design are interacted with the\n"
    "lagged binary indicator d_t = I_{t-1} and with its complement 1 - d_t, so\n"
    "the regime is predetermined when the shock arrives; each regime has its\n"
    "own constant and there is no common one. One least-squares fit per\n"
    "horizon gives both regimes' responses. Rows start at max(p, m, 1).\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y, shock : ndarray of float64, shape (T,)\n"
    "    Outcome and impulse, oldest first.\n"
    "state_indicator : ndarray of float64, shape (T,)\n"
    "    Regime indicator of 0s and 1s; its last value never enters.\n"
    "horizons : int, default 12\n"
    "    Maximum horizon H.\n"
    "n_lag_controls : int, default 4\n"
    "    Lags p of the outcome used as controls; requires p < T.\n"
    "se : {\"lag_augmented\", \"hac\"}, default \"lag_augmented\"\n"
    "    As in `lp`: \"lag_augmented\" adds h interacted impulse lags at horizon\n"
    "    h and uses HC1; \"hac\" uses Newey-West with bandwidth `maxlags`, or\n"
    "    h + p when None.\n"
    "maxlags : int or None, default None\n"
    "    Fixed Newey-West bandwidth; read only with se=\"hac\".\n"
    "cumulative : None, bool or {\"none\", \"outcome\", \"both\"}, default None\n"
    "    As in `lp`: True or \"outcome\" regresses the cumulated outcome\n"
    "    y_t + ... + y_{t+h}; \"both\" cumulates the impulse as well.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``horizons`` (uint64 array, 0..H); ``irf_state1``, ``se_state1``\n"
    "    (regime I_{t-1} = 1) and ``irf_state0``, ``se_state0`` (regime\n"
    "    I_{t-1} = 0), float64 arrays of shape (H+1,).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    As `lp`, and an indicator value other than 0 or 1 (NaN included), or\n"
    "    a horizon at which either regime holds no more rows than its block of\n"
    "    regressors. The first failing horizon ends the call.\n"
    "\n"
    "References\n"
    "----------\n"
    "Ramey, V. A. and Zubairy, S. (2018). Government spending multipliers in\n"
    "good times and in bad: evidence from US historical data. Journal of\n"
    "Political Economy 126(2), 850-901.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = lp_state(y, shock, (unemp > 6.5).astype(float), horizons=8)\n"
    ">>> res[\"irf_state1\"] - res[\"irf_state0\"]\n",
    &py_lp_state,
};

// The count 3 covers y, impulse and instrument; horizons, n_lag_controls and cumulative have
// defaults.
const Function lp_iv{
    {"lp_iv", {"y", "impulse", "instrument", "horizons", "n_lag_controls", "cumulative"}, 3},
    "lp_iv(y, impulse, instrument, horizons=8, n_lag_controls=4, cumulative=None)\n--\n\n"
    "Local projections with an external instrument (LP-IV).\n"
    "\n"
    "For each horizon h = 0..H a just-identified two-stage least-squares\n"
    "regression of the outcome at t+h on the impulse at t, the impulse\n"
    "instrumented by the contemporaneous `instrument` z_t, with a constant and\n"
    "p = `n_lag_controls` lags of the outcome as exogenous controls (no lags\n"
    "of the impulse or the instrument); rows t = p..T-1-h. The standard error\n"
    "is the Bartlett kernel-HAC standard error of the two-stage estimate with\n"
    "bandwidth h + p and no small-sample factor; it matches linearmodels\n"
    "``IV2SLS(...).fit(cov_type=\"kernel\", kernel=\"bartlett\",\n"
    "bandwidth=h + p, debiased=False)`` to 1e-8.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (T,)\n"
    "    Outcome, oldest first.\n"
    "impulse : ndarray of float64, shape (T,)\n"
    "    Endogenous impulse (for example a policy rate or spending).\n"
    "instrument : ndarray of float64, shape (T,)\n"
    "    External instrument, used contemporaneously and never cumulated.\n"
    "horizons : int, default 8\n"
    "    Maximum horizon H.\n"
    "n_lag_controls : int, default 4\n"
    "    Lags p of the outcome used as controls; requires p < T.\n"
    "cumulative : None, bool or {\"none\", \"outcome\", \"both\"}, default None\n"
    "    As in `velkor.lp`: None, False or \"none\" the level response; True or\n"
    "    \"outcome\" the outcome cumulated over t..t+h on the contemporaneous\n"
    "    impulse; \"both\" the impulse cumulated as well. The instrument stays\n"
    "    z_t in every mode. True/\"outcome\" cumulates only the outcome and is\n"
    "    therefore no multiplier; for an integral multiplier use\n"
    "    `velkor.lp_multiplier`.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``horizons`` (uint64 array, 0..H), ``irf`` (two-stage coefficient),\n"
    "    ``se`` (its kernel-HAC standard error) and ``first_stage_f`` (the\n"
    "    first-stage effective F, (pi / se(pi))^2 for the instrument's\n"
    "    coefficient in the regression of the impulse on the controls and the\n"
    "    instrument, with the small-sample-corrected Newey-West variance at the\n"
    "    same bandwidth); float64 arrays of shape (H+1,).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Unknown `cumulative`; series of different lengths; NaN or inf; p >= T;\n"
    "    a horizon with too few rows (T - h - p <= p + 2); collinear\n"
    "    instruments (Z'Z) or an instrument with no relevance left (X'PzX).\n"
    "\n"
    "References\n"
    "----------\n"
    "Stock, J. H. and Watson, M. W. (2018). Identification and estimation of\n"
    "dynamic causal effects in macroeconomics using external instruments.\n"
    "Economic Journal 128(610), 917-948.\n"
    "Ramey, V. A. and Zubairy, S. (2018). Government spending multipliers in\n"
    "good times and in bad: evidence from US historical data. Journal of\n"
    "Political Economy 126(2), 850-901.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = lp_iv(output, rate, rate_surprise, horizons=12)\n"
    ">>> res[\"irf\"], res[\"first_stage_f\"]\n",
    &py_lp_iv,
};

// The count 3 covers y, impulse and instrument; maxlags defaults to None.
const Function lp_multiplier{
    {"lp_multiplier", {"y", "impulse", "instrument", "horizons", "n_lag_controls", "maxlags"}, 3},
    "lp_multiplier(y, impulse, instrument, horizons=20, n_lag_controls=4, maxlags=None)\n--\n\n"
    "Integral (cumulative) multiplier by a one-step instrumented local\n"
    "projection (Ramey and Zubairy 2018).\n"
    "\n"
    "At each horizon h the outcome cumulated over t..t+h is regressed on the\n"
    "impulse cumulated over the same window, the cumulated impulse\n"
    "instrumented by the contemporaneous `instrument` z_t, with a constant and\n"
    "p = `n_lag_controls` lags of both the outcome and the impulse (the raw\n"
    "series) as controls; rows t = p..T-1-h. The coefficient is the extra\n"
    "cumulated outcome per extra unit of cumulated impulse through h: the\n"
    "estimator for a fiscal or any integral multiplier. Note that\n"
    "``lp_iv(..., cumulative=True)`` is not one (it cumulates the outcome only).\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y : ndarray of float64, shape (T,)\n"
    "    Outcome (for example GDP scaled by trend output), oldest first.\n"
    "impulse : ndarray of float64, shape (T,)\n"
    "    Endogenous impulse (for example government spending, same scaling).\n"
    "instrument : ndarray of float64, shape (T,)\n"
    "    External instrument (for example military news), contemporaneous.\n"
    "horizons : int, default 20\n"
    "    Maximum horizon H.\n"
    "n_lag_controls : int, default 4\n"
    "    Lags p of the outcome and of the impulse; requires p < T.\n"
    "maxlags : int or None, default None\n"
    "    Bartlett bandwidth at every horizon; None uses h + p at horizon h.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``horizons`` (uint64 array, 0..H); ``multiplier``; ``se``, the\n"
    "    kernel-HAC standard error of the single two-stage coefficient (not a\n"
    "    delta-method ratio); ``first_stage_f``, the first-stage effective F\n"
    "    (below 10 signals a weak instrument); ``cumulative_outcome`` and\n"
    "    ``cumulative_impulse``, the reduced-form coefficients of the\n"
    "    instrument for the cumulated outcome and the cumulated impulse (no\n"
    "    standard errors; their ratio equals the multiplier); ``nobs_per_h``\n"
    "    (uint64 array, T - p - h). All of shape (H+1,).\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    Series of different lengths; NaN or inf; p >= T; a horizon with too\n"
    "    few rows (T - h - p <= 2p + 2); collinear instruments (Z'Z) or an\n"
    "    instrument with no relevance left (X'PzX).\n"
    "\n"
    "Notes\n"
    "-----\n"
    "Per horizon the multiplier and se match linearmodels ``IV2SLS`` with\n"
    "``cov_type=\"kernel\", kernel=\"bartlett\", debiased=False`` and bandwidth\n"
    "`maxlags` or h + p, to 1e-8.\n"
    "\n"
    "References\n"
    "----------\n"
    "Ramey, V. A. and Zubairy, S. (2018). Government spending multipliers in\n"
    "good times and in bad: evidence from US historical data. Journal of\n"
    "Political Economy 126(2), 850-901.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = lp_multiplier(gdp, spending, news, horizons=16)\n"
    ">>> res[\"multiplier\"][[8, 16]]\n",
    &py_lp_multiplier,
};

// The count 2 matches y and shock; the nine other arguments all have defaults.
const Function smooth_lp{
    {"smooth_lp",
     {"y", "shock", "horizons", "n_lag_controls", "lam", "degree", "n_basis", "penalty_order", "lambda_grid",
      "n_folds", "hac_maxlags"},
     2},
    "smooth_lp(y, shock, horizons=12, n_lag_controls=4, lam=None, degree=3, n_basis=None, penalty_order=2, "
    "lambda_grid=None, n_folds=5, hac_maxlags=None)\n--\n\n"
    "Smooth local projections (Barnichon and Brownlees 2019).\n"
    "\n"
    "The response of `y` to `shock` at horizons h = 0..H is a B-spline in h,\n"
    "irf_h = sum_j B_j(h) theta_j (degree `degree`, `n_basis` functions on\n"
    "uniform knots), while every horizon keeps its own intercept and p =\n"
    "`n_lag_controls` lagged outcomes. All horizons are stacked (rows (h, t),\n"
    "t = p..T-1-h) and solved at once with a ridge penalty on the\n"
    "`penalty_order`-th differences of theta:\n"
    "b = (X'X + lam P)^-1 X'y, P = D_r'D_r on the spline block. With r = 2\n"
    "the path is shrunk toward a straight line. `lam` is fixed or chosen by\n"
    "leave-block-out cross-validation: each of `n_folds` contiguous blocks of\n"
    "base periods is held out, the fit also leaves out a dependence buffer of\n"
    "horizons + n_lag_controls periods on each side, and the candidate with\n"
    "the smallest mean squared prediction error over all held-out rows wins\n"
    "(the earlier one on a tie). A fixed lam=0.0 with the default basis\n"
    "(n_basis = H + 1) reproduces the per-horizon ``velkor.lp(se=\"hac\")``\n"
    "point estimates exactly.\n"
    "\n"
    "Parameters\n"
    "----------\n"
    "y, shock : ndarray of float64, shape (T,)\n"
    "    Outcome and impulse, oldest first.\n"
    "horizons : int, default 12\n"
    "    Maximum horizon H.\n"
    "n_lag_controls : int, default 4\n"
    "    Lagged outcomes p per horizon; every horizon needs T - p - h > p + 2.\n"
    "lam : None, \"cv\" or float, default None\n"
    "    Smoothing parameter; None or \"cv\" cross-validates, a number (finite,\n"
    "    >= 0) is used as given.\n"
    "degree : int, default 3\n"
    "    Spline degree d >= 1 (3 = cubic).\n"
    "n_basis : int or None, default None\n"
    "    Number of basis functions n, d + 1 <= n <= H + 1; None means H + 1.\n"
    "penalty_order : int, default 2\n"
    "    Order r of the difference penalty, 1 <= r < n.\n"
    "lambda_grid : sequence of float or None, default None\n"
    "    Candidates for cross-validation, scored in the order given; None uses\n"
    "    the 17 values 10^(k/2), k = -4..12. Refused with a fixed `lam`.\n"
    "n_folds : int, default 5\n"
    "    Cross-validation folds, 2 <= n_folds <= T - p; ignored with a fixed lam.\n"
    "hac_maxlags : int or None, default None\n"
    "    Bartlett bandwidth of the sandwich; None means H + p.\n"
    "\n"
    "Returns\n"
    "-------\n"
    "dict\n"
    "    ``horizons`` (uint64 array, 0..H); ``irf`` and ``se`` (float64, H+1);\n"
    "    ``lambda_used`` (float); ``cv_grid`` and ``cv_scores`` (float64, the\n"
    "    candidates and their mean squared prediction errors; empty for a\n"
    "    fixed lam); ``theta`` (float64, the n spline coefficients);\n"
    "    ``irf_raw`` and ``se_raw`` (float64, H+1), the unsmoothed per-horizon\n"
    "    projection of ``velkor.lp(y, shock, horizons, n_lag_controls,\n"
    "    se=\"hac\")``.\n"
    "\n"
    "Raises\n"
    "------\n"
    "ValueError\n"
    "    An unknown `lam` string or a non-number; a lambda_grid with a fixed\n"
    "    lam; series of different lengths; NaN or inf; too few rows at some\n"
    "    horizon; an infeasible spline configuration; a negative or non-finite\n"
    "    lam or grid value, or an empty grid; infeasible cross-validation; a\n"
    "    singular penalised system (for example a constant shock).\n"
    "\n"
    "Notes\n"
    "-----\n"
    "The standard errors are delta-method errors through the basis,\n"
    "se_h^2 = B(h)' V B(h), over the spline block of the Bartlett-HAC sandwich\n"
    "V = A^-1 M A^-1 of the stacked problem, A = X'X + lam P, the scores of all\n"
    "horizons summed per base period, bandwidth `hac_maxlags`, no small-sample\n"
    "factor. They condition on lam and ignore the shrinkage bias.\n"
    "The knots are uniform and unclamped, t_i = (i - d) H / (n - d). irf, se,\n"
    "theta and lambda_used agree to 1e-8 (relative), and cv_scores to 1e-7,\n"
    "with a dense implementation of the stacked estimator whose basis is\n"
    "``scipy.interpolate.BSpline.design_matrix`` on these knots; irf_raw and\n"
    "se_raw agree to 1e-8 with statsmodels OLS with ``cov_type=\"HAC\"``,\n"
    "maxlags h + p and the small-sample correction.\n"
    "\n"
    "References\n"
    "----------\n"
    "Barnichon, R. and Brownlees, C. (2019). Impulse response estimation by\n"
    "smooth local projections. Review of Economics and Statistics 101(3),\n"
    "522-530.\n"
    "\n"
    "Examples\n"
    "--------\n"
    ">>> res = smooth_lp(y, shock, horizons=20, lam=\"cv\")\n"
    ">>> res[\"irf\"], res[\"lambda_used\"]\n",
    &py_smooth_lp,
};

}  // namespace velkor::py
