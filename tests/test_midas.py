"""MIDAS lag weights, U-MIDAS and weighted MIDAS by nonlinear least squares."""
import math
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
import statsmodels.api as sm
from scipy import optimize

import velkor._core as core

GRID_LOW, GRID_HIGH = 1e-8, 1 - 1e-8
TAIL = ("(the weight functions are defined over lags k = 1..=K)")
NAN_TAIL = ("MIDAS estimators do not skip missing values silently \u2014 align the calendar and drop or impute "
            "NaN/inf observations first")
NOT_NORMALIZABLE = ("the unnormalized weights underflowed to zero or overflowed to non-finite mass, so they cannot "
                    "be normalized to sum one; the hyperparameters are numerically extreme")


def _normalise_logs(logw):
    w = np.exp(logw - logw.max())
    return w / w.sum()


def beta_closed_form(k, t1, t2):
    x = np.clip(np.arange(k) / (k - 1), GRID_LOW, GRID_HIGH)
    return _normalise_logs((t1 - 1) * np.log(x) + (t2 - 1) * np.log1p(-x))


def almon_closed_form(k, t1, t2):
    j = np.arange(1, k + 1, dtype=float)
    return _normalise_logs(t1 * j + t2 * j**2)


def monthly_design(nq, k, seed, phi=0.9):
    """A persistent monthly AR(1) indicator cut into nq quarters of k lags, most recent first."""
    rng = np.random.default_rng(seed)
    burn = 60
    e = rng.standard_normal(3 * nq + k + burn)
    x = np.empty_like(e)
    x[0] = e[0]
    for t in range(1, len(e)):
        x[t] = phi * x[t - 1] + e[t]
    x = x[burn:]
    ends = np.arange(nq) * 3 + k - 1 + 2  # last month of each quarter
    return np.column_stack([x[ends - j] for j in range(k)]), rng


def _raises(exc, message, fn, *args, **kwargs):
    with pytest.raises(exc) as info:
        fn(*args, **kwargs)
    assert str(info.value) == message


# --- weights ----------------------------------------------------------------------------------------------------


@pytest.mark.parametrize("scheme, t1, t2, k", [
    ("beta", 1.0, 1.0, 3), ("beta", 1.0, 1.0, 12), ("beta", 1.0, 5.0, 12), ("beta", 2.5, 7.0, 24),
    ("beta", 0.3, 0.7, 12), ("beta", 0.5, 1.0, 2), ("beta", 1.2, 0.05, 250),
    ("exp_almon", 0.0, 0.0, 4), ("exp_almon", 0.1, -0.05, 12), ("exp_almon", -0.5, 0.01, 12),
    ("exp_almon", 3.0, -0.2, 66), ("exp_almon", 0.7, -2.0, 1), ("exp_almon", 0.01, -0.003, 250),
])
def test_weights_match_the_closed_forms(scheme, t1, t2, k):
    got = core.midas_weights(scheme, t1, t2, k)
    ref = beta_closed_form(k, t1, t2) if scheme == "beta" else almon_closed_form(k, t1, t2)
    assert got.dtype == np.float64 and got.shape == (k,)
    np.testing.assert_allclose(got, ref, rtol=1e-13, atol=1e-300)
    assert abs(got.sum() - 1.0) < 1e-13


def test_beta_weights_do_not_depend_on_earlier_calls_or_threads():
    # Lag counts revisited in turn, one beyond what a thread keeps, then from
    # several threads at once: each call equals the first and the closed form
    # (to rounding: at K = 6000 the mirrored grid differs from log1p in the last bits).
    ks = [12, 250, 12, 3, 6000, 250, 12, 2]
    first = {k: core.midas_weights("beta", 2.0, 3.0, k) for k in set(ks)}
    for k in ks:
        got = core.midas_weights("beta", 2.0, 3.0, k)
        np.testing.assert_array_equal(got, first[k])
        np.testing.assert_allclose(got, beta_closed_form(k, 2.0, 3.0), rtol=1e-12, atol=1e-300)
    with ThreadPoolExecutor(4) as pool:
        got = list(pool.map(lambda k: core.midas_weights("beta", 2.0, 3.0, k), ks * 3))
    for k, w in zip(ks * 3, got):
        np.testing.assert_array_equal(w, first[k])


@pytest.mark.parametrize("scheme, t1, t2, k", [("exp_almon", 0.0, 0.0, 7), ("beta", 1.0, 1.0, 5)])
def test_flat_weights_are_one_over_k(scheme, t1, t2, k):
    np.testing.assert_allclose(core.midas_weights(scheme, t1, t2, k), np.full(k, 1.0 / k), rtol=1e-15)


def _too_few(what, k, need):
    return f"{what}: K = {k} high-frequency lags is too few; needs at least {need} {TAIL}"


def _hyper(what, name, value, req):
    return f"{what}: weight hyperparameter `{name}` = {value} is invalid; requires {req}"


B, A = "Beta weights", "exponential-Almon weights"
POS, FIN = "a strictly positive value", "a finite value"


@pytest.mark.parametrize("args, message", [
    (("beta", 1.0, 1.0, 0), _too_few(B, 0, 2)),
    (("beta", 1.0, 1.0, 1), _too_few(B, 1, 2)),
    (("beta", math.nan, 1.0, 1), _too_few(B, 1, 2)),
    (("exp_almon", 0.0, 0.0, 0), _too_few(A, 0, 1)),
    (("exp_almon", math.nan, 0.0, 0), _too_few(A, 0, 1)),
    (("beta", 0.0, 1.0, 5), _hyper(B, "t1", "0", POS)),
    (("beta", -0.5, math.nan, 5), _hyper(B, "t1", "-0.5", POS)),
    (("beta", 1.0, 0.0, 5), _hyper(B, "t2", "0", POS)),
    (("beta", math.nan, 1.0, 5), _hyper(B, "t1", "NaN", FIN)),
    (("beta", math.inf, 1.0, 5), _hyper(B, "t1", "inf", FIN)),
    (("beta", 2.0, math.inf, 5), _hyper(B, "t2", "inf", FIN)),
    (("beta", 2.0, -math.inf, 5), _hyper(B, "t2", "-inf", FIN)),
    (("exp_almon", math.nan, math.nan, 3), _hyper(A, "theta1", "NaN", FIN)),
    (("exp_almon", 0.0, -math.inf, 3), _hyper(A, "theta2", "-inf", FIN)),
    (("exp_almon", 0.0, 1e308, 3), f"{A}: {NOT_NORMALIZABLE}"),
    (("exp_almon", 1e308, -1e308, 3), f"{A}: {NOT_NORMALIZABLE}"),
    (("beta", 1e308, 1e308, 2), f"{B}: {NOT_NORMALIZABLE}"),
    (("Beta", 1.0, 1.0, 3), 'unknown scheme "Beta"; expected "exp_almon" or "beta"'),
    (("x", math.nan, 1.0, 0), 'unknown scheme "x"; expected "exp_almon" or "beta"'),
])
def test_weight_errors(args, message):
    _raises(ValueError, message, core.midas_weights, *args)


def test_weight_argument_conversion():
    _raises(OverflowError, "can't convert negative int to unsigned", core.midas_weights, "beta", 1.0, 1.0, -1)
    # The scheme is compared only after all four arguments have been converted.
    with pytest.raises(OverflowError):
        core.midas_weights("x", 1.0, 1.0, -1)
    with pytest.raises(TypeError):
        core.midas_weights("beta", "1", 1.0, 3)


# --- U-MIDAS ----------------------------------------------------------------------------------------------------


@pytest.mark.parametrize("nq, k, seed", [(100, 3, 1), (100, 6, 2), (160, 12, 3), (60, 12, 4)])
@pytest.mark.parametrize("se_type, maxlags", [("hac", None), ("hac", 7), ("hac", 0), ("nonrobust", None)])
def test_umidas_matches_statsmodels(nq, k, seed, se_type, maxlags):
    x, rng = monthly_design(nq, k, seed)
    beta = 0.8 * almon_closed_form(k, 0.2, -0.08)
    u = np.empty(nq)
    u[0] = rng.standard_normal()
    for t in range(1, nq):  # serially correlated errors give the HAC correction something to do
        u[t] = 0.5 * u[t - 1] + rng.standard_normal()
    y = 0.3 + x @ beta + u
    got = core.umidas(y, x, se_type=se_type, maxlags=maxlags)
    model = sm.OLS(y, sm.add_constant(x, has_constant="add"))
    if se_type == "hac":
        lags = maxlags if maxlags is not None else math.floor(4 * (nq / 100) ** (2 / 9))
        ref = model.fit(cov_type="HAC", cov_kwds={"maxlags": lags, "use_correction": True})
    else:
        ref = model.fit()
    assert list(got) == ["params", "bse", "rsquared"]
    np.testing.assert_allclose(got["params"], ref.params, rtol=1e-8)
    np.testing.assert_allclose(got["bse"], ref.bse, rtol=1e-8)
    assert got["rsquared"] == pytest.approx(ref.rsquared, rel=1e-8)


def test_umidas_default_bandwidth_of_100_rows_is_4():
    x, rng = monthly_design(100, 3, 9)
    y = x.sum(axis=1) + rng.standard_normal(100)
    np.testing.assert_array_equal(core.umidas(y, x)["bse"], core.umidas(y, x, maxlags=4)["bse"])
    assert not np.array_equal(core.umidas(y, x)["bse"], core.umidas(y, x, maxlags=3)["bse"])
    # maxlags is ignored for classical errors
    np.testing.assert_array_equal(core.umidas(y, x, "nonrobust", 9)["bse"], core.umidas(y, x, "nonrobust")["bse"])


def test_umidas_constant_target_has_nan_rsquared():
    x, _ = monthly_design(30, 3, 5)
    assert math.isnan(core.umidas(np.full(30, 2.0), x, "nonrobust")["rsquared"])


OLS = "U-MIDAS OLS fit failed: "
HAC_NAN = "HAC estimators do not skip missing values silently \u2014 drop or impute NaN/inf observations before estimating"
SINGULAR = ("OLS normal equations: the regressor cross-product matrix X'X is numerically singular (collinear columns); "
            "drop redundant regressors \u2014 a common cause is passing the constant column twice")


def _umidas_errors():
    x, _ = monthly_design(20, 3, 6)
    y = x[:, 0] + 1.0
    y_nan = y.copy()
    y_nan[3] = np.nan
    x_inf = x.copy()
    x_inf[4, 2] = np.inf
    big = np.full(20, 1e308)
    big[::2] = -1e308
    return [
        ((y, x, "HAC"), 'unknown se_type "HAC"; expected nonrobust/hac'),
        ((y, x[:, :0], "HAC"), 'unknown se_type "HAC"; expected nonrobust/hac'),
        ((y_nan, x, "hc1"), 'unknown se_type "hc1"; expected nonrobust/hac'),
        ((y, x[:, :0]), _too_few("U-MIDAS regression", 0, 1)),
        ((y[:19], x), OLS + "OLS design column: column 1 has 20 observations but the response has 19; every design "
                           "column must be index-aligned with y"),
        ((np.empty(0), np.empty((0, 3))), OLS + "n = 0 observations with k = 4 regressors leaves no residual degrees "
                                                "of freedom (requires n > k); standard errors and the n/(n-k) "
                                                "small-sample correction are undefined"),
        ((y_nan, x), OLS + f"OLS response: contains a non-finite value (NaN) at index 3; {HAC_NAN}"),
        ((y, x_inf, "nonrobust"), OLS + f"OLS design column: contains a non-finite value (inf) at index 4; {HAC_NAN}"),
        ((y, np.column_stack([x, x[:, 1]])), OLS + SINGULAR),
        ((big, x), OLS + "OLS coefficients: numerical breakdown \u2014 an invariant that holds in exact arithmetic "
                         "failed; for HAC covariance this usually means a non-positive-semi-definite kernel "
                         "(truncated) or a (near-)degenerate series"),
    ]


@pytest.mark.parametrize("args, message", _umidas_errors())
def test_umidas_errors(args, message):
    _raises(ValueError, message, core.umidas, *args)


# --- weighted MIDAS ---------------------------------------------------------------------------------------------


def _oracle(y, x, scheme, start=None):
    """scipy least_squares (Levenberg-Marquardt) of the same residuals from the same warm start."""
    k = x.shape[1]
    weights = beta_closed_form if scheme == "beta" else almon_closed_form
    if start is None:
        start = (1.0, 3.0) if scheme == "beta" else (0.0, -0.1)
    a0, b0 = sm.OLS(y, np.column_stack([np.ones(len(y)), x @ weights(k, *start)])).fit().params
    psi = np.log(start) if scheme == "beta" else np.asarray(start, float)

    def resid(p):
        t = np.exp(p[2:]) if scheme == "beta" else p[2:]
        return y - (p[0] + p[1] * (x @ weights(k, *t)))

    sol = optimize.least_squares(resid, np.r_[a0, b0, psi], method="lm", xtol=1e-15, ftol=1e-15, gtol=1e-15)
    return sol, y - sol.fun


def _almon_target(nq, k, seed, theta=(0.3, -0.06), slope=1.5, noise=0.5):
    x, rng = monthly_design(nq, k, seed)
    return 0.4 + slope * x @ almon_closed_form(k, *theta) + noise * rng.standard_normal(nq), x


# Beta with K = 3 is left out: its clamped grid puts x = 1e-8 and 1 - 1e-8 at two of the three lags, and
# Levenberg-Marquardt stops far from the minimum there (SSR 47.6 against 19.3 for seed 13).
@pytest.mark.parametrize("scheme, start, nq, k, seed", [
    (scheme, start, nq, k, seed)
    for scheme, start in [("exp_almon", None), ("beta", None), ("exp_almon", (0.1, -0.02)), ("beta", (2.0, 5.0))]
    for nq, k, seed in [(120, 6, 11), (200, 12, 12), (80, 3, 13)]
    if not (scheme == "beta" and k == 3)
])
def test_weighted_midas_matches_least_squares(scheme, start, nq, k, seed):
    y, x = _almon_target(nq, k, seed)
    got = core.weighted_midas(y, x, scheme, start)
    sol, fitted = _oracle(y, x, scheme, start)
    assert list(got) == ["scheme", "intercept", "slope", "weight_params", "weights", "fitted", "residuals", "ssr",
                         "rsquared", "converged", "iterations"]
    assert got["scheme"] == scheme and got["converged"] is True and got["iterations"] > 0
    oracle_ssr = float(sol.fun @ sol.fun)
    assert got["ssr"] <= oracle_ssr * (1 + 1e-6)
    assert np.linalg.norm(got["fitted"] - fitted) <= 1e-4 * np.linalg.norm(fitted)
    # Returned weights are the weight function at the returned parameters.
    np.testing.assert_array_equal(got["weights"], core.midas_weights(scheme, *got["weight_params"], k))
    np.testing.assert_allclose(got["fitted"], got["intercept"] + got["slope"] * x @ got["weights"], rtol=1e-12,
                               atol=1e-12)
    np.testing.assert_allclose(got["residuals"], y - got["fitted"], rtol=0, atol=1e-12)
    assert got["ssr"] == pytest.approx(got["residuals"] @ got["residuals"], rel=1e-12)
    assert got["rsquared"] == pytest.approx(1 - got["ssr"] / np.sum((y - y.mean()) ** 2), rel=1e-12)


def test_weighted_slope_is_the_sum_of_the_umidas_lag_coefficients():
    y, x = _almon_target(400, 12, 21, slope=2.0, noise=0.05)
    fit = core.weighted_midas(y, x)
    lag_sum = core.umidas(y, x)["params"][1:].sum()
    assert fit["slope"] == pytest.approx(lag_sum, rel=0.02)
    assert fit["slope"] == pytest.approx(2.0, rel=0.01)
    np.testing.assert_allclose(fit["weights"], almon_closed_form(12, 0.3, -0.06), atol=0.01)


def test_weighted_single_almon_lag_is_a_simple_regression():
    x, rng = monthly_design(50, 1, 31)
    y = 1.0 - 0.5 * x[:, 0] + rng.standard_normal(50)
    fit = core.weighted_midas(y, x)
    ref = sm.OLS(y, sm.add_constant(x)).fit()
    np.testing.assert_array_equal(fit["weights"], [1.0])
    np.testing.assert_allclose([fit["intercept"], fit["slope"]], ref.params, rtol=1e-6)


def test_weighted_constant_target_has_nan_rsquared():
    x, _ = monthly_design(40, 3, 32)
    assert math.isnan(core.weighted_midas(np.full(40, -1.0), x)["rsquared"])


WM_NAN = "weighted MIDAS lag column: contains a non-finite value ({}) at index {}; " + NAN_TAIL


def _weighted_errors():
    x5 = np.arange(15.0).reshape(5, 3) ** 1.5
    y5 = np.array([1.0, 3.0, 2.0, 5.0, 4.0])
    at7 = x5.copy()
    at7[2, 1] = np.nan
    both = x5.copy()
    both[4, 0] = -np.inf  # column 0 is examined in full before column 1
    both[0, 1] = np.nan
    y_nan = y5.copy()
    y_nan[2] = np.nan
    return [
        ((y_nan, x5[:, :0], "beta"), _too_few("weighted MIDAS", 0, 1)),
        ((y_nan, x5[:, :1], "beta"), _too_few("weighted MIDAS (Beta scheme)", 1, 2)),
        ((y_nan, at7), "weighted MIDAS target: contains a non-finite value (NaN) at index 2; " + NAN_TAIL),
        ((y5[:4], at7), "weighted MIDAS lag column vs target: expected length 4 but got 5; the high-frequency block "
                        "must span a whole number of low-frequency periods aligned with the target"),
        ((y5, at7), WM_NAN.format("NaN", 7)),
        ((y5, both), WM_NAN.format("-inf", 12)),
        ((y5, x5, "beta", (0.0, 1.0)), _hyper(B, "t1", "0", POS)),
        ((y5, x5, "beta", (2.0, math.nan)), _hyper(B, "t2", "NaN", FIN)),
        ((y5, x5, "exp_almon", (0.0, 1e308)), f"{A}: {NOT_NORMALIZABLE}"),
        ((y5, np.ones((5, 3))), OLS + SINGULAR),
        ((np.empty(0), np.empty((0, 3))), OLS + "n = 0 observations with k = 2 regressors leaves no residual degrees "
                                                "of freedom (requires n > k); standard errors and the n/(n-k) "
                                                "small-sample correction are undefined"),
        ((y_nan, at7, "Beta"), 'unknown scheme "Beta"; expected "exp_almon" or "beta"'),
    ]


@pytest.mark.parametrize("args, message", _weighted_errors())
def test_weighted_midas_errors(args, message):
    _raises(ValueError, message, core.weighted_midas, *args)


def test_weight_start_must_be_a_pair_tuple():
    y, x = _almon_target(40, 3, 41)
    for bad, exc, text in [([0.1, -0.01], TypeError, "'list' object is not an instance of 'tuple'"),
                           ((0.1, -0.01, 0.0), ValueError, "expected tuple of length 2, but got tuple of length 3"),
                           ((0.1,), ValueError, "expected tuple of length 2, but got tuple of length 1"),
                           ((0.1, "a"), TypeError, None)]:
        with pytest.raises(exc) as info:
            core.weighted_midas(y, x, weight_start=bad)
        if text is not None:
            assert str(info.value) == text
        assert info.value.__notes__ == ["while processing 'weight_start'"]
    # Conversion comes before the scheme check.
    with pytest.raises(TypeError):
        core.weighted_midas(y, x, "Beta", [1.0, 2.0])
    a = core.weighted_midas(y, x, weight_start=(0, -0.1))
    b = core.weighted_midas(y, x)
    assert a["ssr"] == b["ssr"]
