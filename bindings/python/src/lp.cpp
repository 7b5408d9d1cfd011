// Python functions of velkor_lp: lp and lp_state.
#include <optional>
#include <string>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_lp/config.hpp"
#include "velkor_lp/level.hpp"
#include "velkor_lp/state.hpp"

namespace velkor::py {
namespace {

// The `cumulative` argument of lp, lp_state and lp_iv: absent or None, a bool
// (True means "outcome"), or "none", "outcome", "both".
lp::Cumulation parse_cumulation(PyObject* obj) {
  if (obj == nullptr || obj == Py_None) return lp::Cumulation::None;
  if (const std::optional<bool> b = as_bool(obj)) return *b ? lp::Cumulation::Outcome : lp::Cumulation::None;
  if (PyUnicode_Check(obj)) {
    Py_ssize_t len = 0;
    const char* s = PyUnicode_AsUTF8AndSize(obj, &len);
    if (s == nullptr) throw PyErrSet{};
    const std::string_view v(s, static_cast<std::size_t>(len));
    if (v == "none") return lp::Cumulation::None;
    if (v == "outcome") return lp::Cumulation::Outcome;
    if (v == "both") return lp::Cumulation::Both;
    unknown_option("cumulative", v,
                   "\"none\", \"outcome\" or \"both\"              (or a bool). Note \"outcome\" is a cumulative "
                   "impulse response, not a              multiplier -- for a multiplier use velkor.lp_multiplier");
  }
  throw ValueError("cumulative must be a bool or one of \"none\", \"outcome\", \"both\"");
}

// The se mode of lp and lp_state; maxlags is kept only for "hac".
lp::LpSe parse_lp_se(std::string_view se, std::optional<std::uint64_t> maxlags) {
  if (se == "hac") return lp::LpSe::hac(maxlags);
  if (se == "lag_augmented") return lp::LpSe::lag_augmented();
  unknown_option("se", se, "\"lag_augmented\" or \"hac\"");
}

PyObject* py_lp(Args& a) {
  Vector y = a.vec1("y");
  Vector shock = a.vec1("shock");
  lp::LpConfig config;
  config.horizons = a.u64("horizons", 12);
  config.n_lag_controls = a.u64("n_lag_controls", 4);
  const std::string se = a.str("se", "lag_augmented");
  const std::optional<std::uint64_t> maxlags = a.opt_u64("maxlags");
  config.cumulation = parse_cumulation(a.raw("cumulative"));
  config.se = parse_lp_se(se, maxlags);
  lp::level::LpResult r = lp::level::lp(y, shock, config);
  Dict d;
  d.set("horizons", array(std::move(r.horizons)))
      .set("irf", array(std::move(r.irf)))
      .set("se", array(std::move(r.se)));
  return d.release();
}

PyObject* py_lp_state(Args& a) {
  Vector y = a.vec1("y");
  Vector shock = a.vec1("shock");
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

}  // namespace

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

}  // namespace velkor::py
