"""dm_test, gw_test and cw_test against NumPy computations of the published
statistics with SciPy's distributions; cg_regression and forecast_efficiency
against statsmodels' HAC OLS; forecast_disagreement against NumPy."""
import inspect

import numpy as np
import pytest
import scipy.stats as st
import statsmodels.api as sm

from forecast_messages import _mismatch, _non_finite, _short

BIG = 2**64 - 1


def ma_errors(n, h, seed, scale=1.0):
    """h-step forecast errors: an MA(h - 1) of normal shocks."""
    rng = np.random.default_rng(seed)
    u = rng.standard_normal(n + h - 1) * scale
    w = 0.8 ** np.arange(h)
    return np.convolve(u, w, mode="valid")


# --- NumPy references -----------------------------------------------------------

def numpy_dm(e1, e2, h, loss):
    L = (lambda e: e**2) if loss == "squared" else np.abs
    d = L(e1) - L(e2)
    n = len(d)
    dbar = d.mean()
    dc = d - dbar
    gam = [np.dot(dc[k:], dc[: n - k]) / (n - k) for k in range(h)]
    v = (gam[0] + 2 * sum(gam[1:])) / n
    dm = dbar / np.sqrt(v)
    hln = np.sqrt((n + 1 - 2 * h + h * (h - 1) / n) / n) * dm
    return {"dm_stat": dm, "hln_stat": hln, "p_value": 2 * st.t.sf(abs(hln), n - 1), "mean_loss_diff": dbar}


def bartlett(x, lags):
    x = x - x.mean()
    n = len(x)
    g = [np.dot(x[j:], x[: n - j]) / n for j in range(lags + 1)]
    return g[0] + 2 * sum((1 - j / (lags + 1)) * g[j] for j in range(1, lags + 1))


def numpy_gw(l1, l2, lags):
    d = l1 - l2
    v = bartlett(d, lags)
    stat = d.mean() ** 2 / v * len(d)
    return {"gw_stat": stat, "p_value": st.chi2.sf(stat, 1), "df": 1}


def numpy_cw(es, el, ys, yl, lags):
    f = es**2 - (el**2 - (ys - yl) ** 2)
    stat = f.mean() / np.sqrt(bartlett(f, lags) / len(f))
    return {"cw_stat": stat, "p_value": st.norm.sf(stat), "mean_adj_diff": f.mean()}


def close(got, ref, rtol=1e-12):
    assert list(got) == list(ref)
    for k, v in ref.items():
        assert got[k] == pytest.approx(v, rel=rtol, abs=1e-300), k


# --- Diebold-Mariano -----------------------------------------------------------

@pytest.mark.parametrize("h", [1, 2, 3, 4, 5, 6])
@pytest.mark.parametrize("loss", ["squared", "absolute"])
def test_dm_matches_numpy(core, h, loss):
    e1 = ma_errors(120, h, seed=h)
    e2 = ma_errors(120, h, seed=100 + h, scale=1.15)
    close(core.dm_test(e1, e2, h, loss), numpy_dm(e1, e2, h, loss))


def test_dm_one_step_identities(core):
    e1, e2 = ma_errors(80, 1, 1), ma_errors(80, 1, 2)
    got = core.dm_test(e1, e2)
    d = e1**2 - e2**2
    n = len(d)
    gamma0 = np.mean((d - d.mean()) ** 2)
    assert got["dm_stat"] == pytest.approx(d.mean() / np.sqrt(gamma0 / n), rel=1e-12)
    assert got["hln_stat"] == pytest.approx(np.sqrt((n - 1) / n) * got["dm_stat"], rel=1e-13)


def test_dm_divides_autocovariances_by_n_minus_k(core):
    # with two observations and h = 1 nothing differs; at h = 3 on n = 8 the
    # lag-2 term uses 6 products, divisor 6 (a divisor of n gives another value)
    e1 = np.array([1.0, -2.0, 0.5, 3.0, -1.0, 2.0, 0.0, 1.5])
    e2 = np.array([0.5, 1.0, -1.0, 1.0, 0.0, -1.0, 2.0, 0.5])
    got = core.dm_test(e1, e2, 3)
    close(got, numpy_dm(e1, e2, 3, "squared"))
    d = e1**2 - e2**2
    dc = d - d.mean()
    v_by_n = (np.sum([np.dot(dc[k:], dc[: 8 - k]) for k in range(3)] * np.array([1, 2, 2])) / 8) / 8
    assert got["dm_stat"] != pytest.approx(d.mean() / np.sqrt(v_by_n), rel=1e-6)


# --- Giacomini-White and Clark-West --------------------------------------------

@pytest.mark.parametrize("lags", range(9))
def test_gw_matches_numpy(core, lags):
    e1, e2 = ma_errors(150, 3, 7), ma_errors(150, 3, 8, scale=1.2)
    l1, l2 = e1**2, e2**2
    close(core.gw_test(l1, l2, lags), numpy_gw(l1, l2, lags))


def test_gw_lag_zero_is_plain_variance(core):
    l1, l2 = ma_errors(60, 1, 3) ** 2, ma_errors(60, 1, 4) ** 2
    d = l1 - l2
    got = core.gw_test(l1, l2)
    assert got["gw_stat"] == pytest.approx(d.mean() ** 2 / np.var(d) * len(d), rel=1e-12)
    assert type(got["df"]) is int and got["df"] == 1


@pytest.mark.parametrize("lags", range(9))
def test_cw_matches_numpy(core, lags):
    rng = np.random.default_rng(20 + lags)
    y = rng.standard_normal(200)
    ys = 0.1 * rng.standard_normal(200)
    yl = ys + 0.3 * rng.standard_normal(200)
    es, el = y - ys, y - yl
    close(core.cw_test(es, el, ys, yl, lags), numpy_cw(es, el, ys, yl, lags))


# --- comparison-test errors ----------------------------------------------------

def _dm_h(h, n):
    return (f"Diebold-Mariano: forecast horizon h = {h} is invalid for {n} loss differentials: requires 1 <= h < n "
            "because the long-run variance sums autocovariances up to lag h - 1")


def _lags(what, lags, n):
    return (f"{what}: long-run-variance lag truncation {lags} is invalid for {n} observations: requires lags < n so "
            f"the Bartlett sum has an autocovariance at every lag up to {lags}")


ZERO_VAR = ("Diebold-Mariano: the loss differential has zero variance \u2014 the two forecasts incur identical losses "
            "in every period, so equal predictive accuracy holds trivially and the DM statistic is 0/0. This usually "
            "means the same forecast was compared with itself; the test needs two genuinely different forecast "
            "streams")
SINGULAR = ("Giacomini-White conditional test: the 1x1 long-run covariance Shat of the instrumented loss differential "
            "is singular or indefinite, so the Wald statistic n*zbar'*Shat^-1*zbar is undefined. This usually means "
            "the test functions are collinear or constant across the evaluation window \u2014 drop redundant "
            "instruments")


def _neg_var(value):
    return (f"Diebold-Mariano: the uniform-weight long-run variance estimate truncated at lag h-1 is not positive "
            f"({value}); this rectangular window is not guaranteed positive semi-definite. Reduce h, or use a HAC "
            "kernel estimate (Bartlett) from velkor-hac for the variance")


E5 = np.array([1.0, -0.5, 2.0, 0.3, -1.2])
F5 = np.array([0.2, 0.4, -0.1, 1.0, 0.7])
ALT = np.array([1.0, -1.0] * 4)  # |alt| is constant, alt^2 too

DM_ERRORS = [
    ((E5, F5[:4]), _mismatch("Diebold-Mariano", 5, 4)),
    ((E5[:1], F5[:1], 0), _short("Diebold-Mariano", 1, 2)),
    ((np.array([1.0, np.nan, 2.0]), np.array([np.inf, 1.0, 1.0]), 0), _non_finite("Diebold-Mariano", "NaN", 1)),
    ((E5, np.array([1.0, 2.0, 3.0, 4.0, -np.inf]), 0), _non_finite("Diebold-Mariano", "-inf", 4)),
    ((E5, F5, 5), _dm_h(5, 5)),
    ((E5, F5, 0), _dm_h(0, 5)),
    ((E5, F5, BIG), _dm_h(BIG, 5)),
    ((np.array([1e200, 1.0]), np.array([1.0, 1.0])), _non_finite("Diebold-Mariano loss differential", "inf", 0)),
    ((E5, E5), ZERO_VAR),
    ((ALT, -ALT, 1, "absolute"), ZERO_VAR),
    ((E5, F5, 1, "mse"), 'unknown loss "mse"; expected "squared" or "absolute"'),
    # the loss is refused before the arrays are looked at
    (("not an array", None, 1, "Squared"), 'unknown loss "Squared"; expected "squared" or "absolute"'),
]


@pytest.mark.parametrize("args, message", DM_ERRORS)
def test_dm_errors(core, args, message):
    with pytest.raises(ValueError) as exc:
        core.dm_test(*args)
    assert str(exc.value) == message


def test_dm_negative_variance_carries_the_value(core):
    # a strongly alternating differential: the uniform-weight sum goes negative
    e1 = np.array([2.0, 0.0, 2.0, 0.0, 2.0, 0.0, 2.0, 0.1])
    e2 = np.array([0.0, 2.0, 0.0, 2.0, 0.0, 2.0, 0.0, 2.0])
    d = e1**2 - e2**2
    dc = d - d.mean()
    gam = [np.dot(dc[k:], dc[: 8 - k]) / (8 - k) for k in range(2)]
    v = (gam[0] + 2 * gam[1]) / 8
    assert v < 0
    with pytest.raises(ValueError) as exc:
        core.dm_test(e1, e2, 2)
    shown = str(exc.value).split("not positive (")[1].split(")")[0]
    assert str(exc.value) == _neg_var(shown)
    assert "e" not in shown and float(shown) == pytest.approx(v, rel=1e-12)


L5 = np.array([1.0, 0.5, 2.0, 0.3, 1.2])

GW_ERRORS = [
    ((L5, L5[:3]), _mismatch("Giacomini-White", 5, 3)),
    ((L5[:1], L5[:1]), _short("Giacomini-White", 1, 2)),
    ((L5, np.array([1.0, np.nan, 1.0, 1.0, 1.0])), _non_finite("Giacomini-White", "NaN", 1)),
    ((L5, L5), SINGULAR),
    ((L5, L5 + 3.0, 2), SINGULAR),
    ((L5, 2 * L5, 5), _lags("Giacomini-White", 5, 5)),
    ((L5, 2 * L5, BIG), _lags("Giacomini-White", BIG, 5)),
]


@pytest.mark.parametrize("args, message", GW_ERRORS)
def test_gw_errors(core, args, message):
    with pytest.raises(ValueError) as exc:
        core.gw_test(*args)
    assert str(exc.value) == message


NAN4 = np.array([1.0, 2.0, 3.0, np.nan])
INF4 = np.array([1.0, np.inf, 3.0, 4.0])
OK4 = np.array([0.5, -1.0, 2.0, 0.1])

CW_ERRORS = [
    ((OK4, OK4[:3], OK4, OK4), _mismatch("Clark-West", 4, 3)),
    ((OK4, OK4, OK4, OK4[:2]), _mismatch("Clark-West", 4, 2)),
    ((OK4[:1], OK4[:1], OK4[:1], OK4[:1]), _short("Clark-West", 1, 2)),
    # each array is scanned completely before the next
    ((NAN4, INF4, INF4, INF4), _non_finite("Clark-West e_small", "NaN", 3)),
    ((OK4, NAN4, INF4, INF4), _non_finite("Clark-West e_large", "NaN", 3)),
    ((OK4, OK4, INF4, NAN4), _non_finite("Clark-West yhat_small", "inf", 1)),
    ((OK4, OK4, OK4, -INF4), _non_finite("Clark-West yhat_large", "-inf", 1)),
    ((OK4, OK4, OK4, OK4), SINGULAR),
    ((OK4, 2 * OK4, OK4, OK4, 4), _lags("Clark-West", 4, 4)),
    ((OK4, 2 * OK4, OK4, OK4, BIG), _lags("Clark-West", BIG, 4)),
]


@pytest.mark.parametrize("args, message", CW_ERRORS)
def test_cw_errors(core, args, message):
    with pytest.raises(ValueError) as exc:
        core.cw_test(*args)
    assert str(exc.value) == message


# --- cg_regression and forecast_efficiency ---------------------------------------

def statsmodels_hac(e, x, maxlags, use_correction):
    res = sm.OLS(e, sm.add_constant(x, has_constant="add")).fit(
        cov_type="HAC", cov_kwds={"maxlags": maxlags, "use_correction": use_correction})
    params, cov = np.asarray(res.params), np.asarray(res.cov_params())
    wald = params @ np.linalg.solve(cov, params)
    return res, wald


@pytest.fixture(scope="module")
def survey_data(macro):
    """A sticky-information 'survey' of US inflation: the mean forecast moves
    F_t = 0.6 F_{t-1} + 0.4 infl_{t-1}; errors infl_t - F_t, revisions F_t - F_{t-1},
    and the forecast and unemployment as efficiency regressors."""
    infl = np.asarray(macro["infl"], float)
    f = np.empty_like(infl)
    f[0] = infl[0]
    for t in range(1, len(infl)):
        f[t] = 0.6 * f[t - 1] + 0.4 * infl[t - 1]
    err = (infl - f)[2:]
    rev = np.diff(f)[1:]
    extra = np.column_stack([f[2:], np.asarray(macro["unemp"], float)[2:]])
    return err, rev, extra


@pytest.mark.parametrize("maxlags", [None, 0, 1, 4, 8])
@pytest.mark.parametrize("use_correction", [True, False])
def test_cg_matches_statsmodels(core, survey_data, maxlags, use_correction):
    err, rev, _ = survey_data
    n = len(err)
    lags = int(np.floor(4 * (n / 100) ** (2 / 9))) if maxlags is None else maxlags
    got = core.cg_regression(err, rev, maxlags, use_correction)
    res, _ = statsmodels_hac(err, rev, lags, use_correction)
    assert list(got) == ["intercept", "slope", "se_intercept", "se_slope", "t_slope", "p_slope", "r_squared",
                         "implied_rigidity", "maxlags", "nobs"]
    assert got["maxlags"] == lags and got["nobs"] == n and type(got["nobs"]) is int
    ref = {"intercept": res.params[0], "slope": res.params[1], "se_intercept": res.bse[0], "se_slope": res.bse[1],
           "t_slope": res.tvalues[1], "p_slope": 2 * st.norm.sf(abs(res.tvalues[1])), "r_squared": res.rsquared,
           "implied_rigidity": res.params[1] / (1 + res.params[1])}
    for k, v in ref.items():
        assert got[k] == pytest.approx(v, rel=1e-10), k
    assert got["p_slope"] == pytest.approx(res.pvalues[1], rel=1e-10)


@pytest.mark.parametrize("maxlags", [None, 0, 3, 6])
@pytest.mark.parametrize("use_correction", [True, False])
@pytest.mark.parametrize("k", [1, 3])
def test_efficiency_matches_statsmodels(core, survey_data, maxlags, use_correction, k):
    err, rev, extra = survey_data
    x = np.column_stack([rev, extra])[:, :k]
    n = len(err)
    lags = int(np.floor(4 * (n / 100) ** (2 / 9))) if maxlags is None else maxlags
    got = core.forecast_efficiency(err, x, maxlags, use_correction)
    res, wald = statsmodels_hac(err, x, lags, use_correction)
    assert list(got) == ["params", "bse", "tvalues", "pvalues", "r_squared", "wald", "wald_df", "wald_pvalue"]
    for key, ref in [("params", res.params), ("bse", res.bse), ("tvalues", res.tvalues),
                     ("pvalues", 2 * st.norm.sf(np.abs(res.tvalues)))]:
        assert isinstance(got[key], np.ndarray) and got[key].dtype == np.float64
        # p-values below 1e-300 are 0 here (the normal tail ends at 26.5 sqrt(2))
        np.testing.assert_allclose(got[key], ref, rtol=1e-10, atol=1e-300, err_msg=key)
    np.testing.assert_allclose(got["pvalues"], res.pvalues, rtol=1e-10, atol=1e-300)
    assert got["r_squared"] == pytest.approx(res.rsquared, rel=1e-10)
    assert got["wald"] == pytest.approx(wald, rel=1e-10)
    assert got["wald_df"] == k + 1 and type(got["wald_df"]) is int
    assert got["wald_pvalue"] == pytest.approx(st.chi2.sf(wald, k + 1), rel=1e-10)


@pytest.mark.parametrize("n, lags", [(100, 4), (50, 3), (10, 2), (1000, 6)])
def test_automatic_lag(core, n, lags):
    rng = np.random.default_rng(n)
    assert core.cg_regression(rng.standard_normal(n), rng.standard_normal(n))["maxlags"] == lags
    assert lags == int(np.floor(4 * (n / 100) ** (2 / 9)))


def test_implied_rigidity_unguarded(core):
    # revisions and a residual orthogonal to [1, r]: the slope is exactly -1
    r = np.array([-1.0, 1.0] * 4)
    u = np.array([1.0, 1.0, -1.0, -1.0] * 2)
    got = core.cg_regression(-r + u, r, 0)
    assert got["slope"] == -1.0 and got["implied_rigidity"] == -np.inf


def _empty(what):
    return (f"empty input: {what}; supply a non-empty series (and, for a disagreement panel, at least one forecaster "
            "per period)")


def _survey_nan(what):
    return (f"non-finite value (NaN or infinity) in {what}; the survey estimators do not skip missing values silently "
            "\u2014 clean the data first")


CONSTANT = ("constant response: regression response has zero centered sum of squares, so the regression's R-squared "
            "is undefined; the response carries no variation to explain")
OLS_NAN = "OLS/HAC layer error: "

X40 = np.sin(np.arange(40.0))
Y40 = np.cos(np.arange(40.0) * 1.3)

CG_ERRORS = [
    ((np.array([]), np.array([])), _empty("mean forecast errors")),
    ((Y40, X40[:39]), "dimension mismatch: revisions vs errors (expected length 40, got 39)"),
    ((np.r_[Y40[:5], np.nan, Y40[6:]], X40), _survey_nan("regression response")),
    ((np.full(40, 0.1), X40), CONSTANT),
    ((Y40[:2], X40[:2]), None),  # n <= k: the OLS layer's own text behind the prefix
    ((Y40, np.ones(40)), None),  # a second constant: singular X'X, from the OLS layer
    ((Y40, np.r_[X40[:3], np.inf, X40[4:]]), None),  # a non-finite revision, from the OLS layer
]


@pytest.mark.parametrize("args, message", CG_ERRORS)
def test_cg_errors(core, args, message):
    with pytest.raises(ValueError) as exc:
        core.cg_regression(*args)
    if message is None:
        assert str(exc.value).startswith(OLS_NAN) and len(str(exc.value)) > len(OLS_NAN) + 20
    else:
        assert str(exc.value) == message


def test_ols_layer_texts_behind_prefix(core):
    with pytest.raises(ValueError) as exc:
        core.cg_regression(Y40[:2], X40[:2])
    assert str(exc.value) == OLS_NAN + (
        "n = 2 observations with k = 2 regressors leaves no residual degrees of freedom (requires n > k); standard "
        "errors and the n/(n-k) small-sample correction are undefined")


EFF_ERRORS = [
    ((np.array([]), np.zeros((0, 1))), _empty("forecast errors")),
    ((Y40[:30], np.zeros((30, 0))), _empty("efficiency-test regressors (supply at least the forecast)")),
    ((Y40[:30], X40[:31, None]), "dimension mismatch: regressor column vs response (expected length 30, got 31)"),
    ((np.r_[np.inf, Y40[1:]], X40[:, None]), _survey_nan("regression response")),
    ((np.full(40, 2.5), X40[:, None]), CONSTANT),
    # an exact fit (y equals its one regressor, a dummy): V = 0 fails the Cholesky factorisation
    ((np.r_[np.zeros(11), 1.0], np.r_[np.zeros(11), 1.0][:, None], 2),
     "HAC parameter covariance V in the Wald form b' V^{-1} b: matrix is numerically singular; the HAC parameter "
     "covariance is not positive definite (collinear regressors or a degenerate design)"),
]


@pytest.mark.parametrize("args, message", EFF_ERRORS)
def test_efficiency_errors(core, args, message):
    with pytest.raises(ValueError) as exc:
        core.forecast_efficiency(*args)
    assert str(exc.value) == message


# --- forecast_disagreement --------------------------------------------------------

def test_disagreement_matches_numpy(core):
    rng = np.random.default_rng(5)
    panel = [rng.normal(2.0, 0.5, rng.integers(2, 40)) for _ in range(60)]
    panel[3] = np.array([1.0, 1.0, 1.0])
    for ddof in (0, 1):
        got = core.forecast_disagreement(panel, ddof)
        assert list(got) == ["std", "p25", "p50", "p75", "iqr", "counts"]
        q = np.array([np.percentile(x, [25, 50, 75]) for x in panel])
        np.testing.assert_allclose(got["std"], [np.std(x, ddof=ddof) for x in panel], rtol=1e-14, atol=1e-15)
        for j, key in enumerate(["p25", "p50", "p75"]):
            np.testing.assert_allclose(got[key], q[:, j], rtol=1e-15, atol=1e-15)
        np.testing.assert_allclose(got["iqr"], q[:, 2] - q[:, 0], rtol=1e-14, atol=1e-15)
        assert got["counts"] == [len(x) for x in panel]


def test_disagreement_worked_values(core):
    got = core.forecast_disagreement([np.array([4.0, 1.0, 3.0, 2.0])])
    assert (got["p25"][0], got["p50"][0], got["p75"][0], got["iqr"][0]) == (1.75, 2.5, 3.25, 1.5)
    assert got["std"][0] == pytest.approx(np.sqrt(5 / 3), rel=1e-15) and got["counts"] == [4]
    got = core.forecast_disagreement([np.ones(3), np.arange(5.0), np.array([7.0])], 0)
    assert got["counts"] == [3, 5, 1]
    assert got["std"][2] == 0 and got["p25"][2] == got["p50"][2] == got["p75"][2] == 7.0


DDOF = ("invalid argument: ddof must be smaller than every period's cross-section size (the standard-deviation "
        "divisor count - ddof would otherwise be non-positive)")

DISAGREEMENT_ERRORS = [
    (([],), _empty("forecaster panel")),
    (([np.ones(3), np.array([])],), _empty("a period's forecaster cross-section")),
    (([np.ones(3), np.array([7.0])],), DDOF),
    (([np.ones(3)], BIG), DDOF),
    (([np.ones(3), np.array([1.0, np.nan]), np.array([])],), _survey_nan("forecaster panel")),
    # the first failing period ends the call
    (([np.array([2.0]), np.array([np.inf, 1.0])],), DDOF),
]


@pytest.mark.parametrize("args, message", DISAGREEMENT_ERRORS)
def test_disagreement_errors(core, args, message):
    with pytest.raises(ValueError) as exc:
        core.forecast_disagreement(*args)
    assert str(exc.value) == message


def test_signatures_and_docstrings(core):
    sigs = {
        "dm_test": "(e1, e2, h=1, loss='squared')",
        "gw_test": "(loss1, loss2, lrv_lags=0)",
        "cw_test": "(e_small, e_large, yhat_small, yhat_large, lrv_lags=0)",
        "cg_regression": "(errors, revisions, maxlags=None, use_correction=True)",
        "forecast_efficiency": "(errors, regressors, maxlags=None, use_correction=True)",
        "forecast_disagreement": "(panel, ddof=1)",
    }
    for name, sig in sigs.items():
        assert str(inspect.signature(getattr(core, name))) == sig
    assert core.dm_test.__doc__ == ("Diebold-Mariano test of equal predictive accuracy with the\n"
                                    "Harvey-Leybourne-Newbold small-sample correction.")
    assert core.cw_test.__doc__.endswith("One-sided; the null is that the small (nested) model is as good.")
    assert core.forecast_disagreement.__doc__.splitlines()[0] == (
        "Forecast-disagreement measures from a panel of forecasters.")
    assert core.cg_regression.__doc__.splitlines()[-1] == "and `maxlags`/`nobs`."
