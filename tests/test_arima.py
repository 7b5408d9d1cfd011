"""ARIMA by exact maximum likelihood: arima_fit against statsmodels' SARIMAX
with simple differencing, closed-form forecasts and the error texts."""
import math
import warnings

import numpy as np
import pytest
import scipy.stats
from numpy.testing import assert_allclose
from statsmodels.tsa.arima_process import arma2ma
from statsmodels.tsa.statespace.sarimax import SARIMAX


def sarimax(y, p, d, q, constant):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return SARIMAX(y, order=(p, d, q), trend="c" if constant else "n", simple_differencing=d > 0)


@pytest.fixture(scope="module")
def datasets(macro):
    import statsmodels.api as sm

    nile = sm.datasets.nile.load_pandas().data["volume"].to_numpy(float)
    co2 = sm.datasets.co2.load_pandas().data["co2"].resample("MS").mean().ffill().to_numpy(float)
    elnino = sm.datasets.elnino.load_pandas().data.iloc[:, 1:].to_numpy(float).ravel()
    return {
        "gdp": 400 * np.diff(np.log(macro["realgdp"])),
        "infl": macro["infl"],
        "dtbil": np.diff(macro["tbilrate"]),
        "tbil": macro["tbilrate"],
        "nile": nile,
        "co2": co2,
        "elnino": elnino,
    }


FIT_CASES = [
    ("gdp", 2, 0, 0, True),
    ("infl", 1, 0, 1, True),
    ("dtbil", 0, 0, 2, False),
    ("tbil", 1, 0, 0, True),
    ("nile", 0, 1, 1, False),
    ("co2", 1, 1, 1, True),
    ("elnino", 2, 0, 1, True),
]


@pytest.fixture(scope="module", params=FIT_CASES, ids=lambda c: f"{c[0]}-{c[1]}{c[2]}{c[3]}{'c' if c[4] else 'n'}")
def fitted(request, core, datasets):
    name, p, d, q, constant = request.param
    y = datasets[name]
    before = y.copy()
    out = core.arima_fit(y, p, d, q, constant, forecast_steps=6)
    assert_allclose(y, before)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        ref = sarimax(y, p, d, q, constant).fit(disp=False)
    return y, (p, d, q, constant), out, ref


def test_fit_matches_sarimax(fitted):
    y, (p, d, q, constant), out, ref = fitted
    w = np.diff(y, d) if d else y
    k = len(out["params"])
    names = (["const"] if constant else []) + [f"ar.L{i}" for i in range(1, p + 1)] + [
        f"ma.L{i}" for i in range(1, q + 1)] + ["sigma2"]
    assert out["param_names"] == names
    assert list(out)[:5] == ["params", "param_names", "loglik", "aic", "bic"]
    # The reported value is the exact likelihood at the reported point ...
    assert_allclose(out["loglik"], sarimax(w, p, 0, q, constant).loglike(out["params"]), rtol=1e-8)
    # ... and no worse than the reference optimum.
    assert out["loglik"] >= ref.llf - 1e-6 * abs(ref.llf)
    assert_allclose(out["params"], ref.params, rtol=0, atol=0.02 * max(1.0, np.abs(ref.params).max()))
    phi = out["params"][int(constant):int(constant) + p]
    theta = out["params"][int(constant) + p:int(constant) + p + q]
    assert np.all(np.abs(np.roots(np.r_[1, -phi])) < 1)
    assert np.all(np.abs(np.roots(np.r_[1, theta])) < 1)
    n = len(y) - d
    assert_allclose(out["aic"], -2 * out["loglik"] + 2 * k, rtol=1e-12)
    assert_allclose(out["bic"], -2 * out["loglik"] + k * math.log(n), rtol=1e-12)


def test_residuals_and_forecasts_at_our_params(fitted):
    y, (p, d, q, constant), out, _ = fitted
    w = np.diff(y, d) if d else y
    res = sarimax(w, p, 0, q, constant).smooth(out["params"])
    assert_allclose(out["residuals"], res.filter_results.standardized_forecasts_error[0], rtol=0, atol=1e-7)
    if d == 0:
        fc = res.get_forecast(6)
        assert_allclose(out["forecast_mean"], fc.predicted_mean, rtol=1e-9, atol=1e-9 * np.abs(y).max())
        assert_allclose(out["forecast_se"], fc.se_mean, rtol=1e-9)


def ar_level_forecast(y, d, params, h):
    """Pure AR(p) with constant on the d-times differenced series: the AR
    recursion cumulated back to levels, and se^2 = sigma2 sum psi*^2 with psi*
    the MA(inf) weights of the AR polynomial times (1 - L)^d."""
    mu, phi, sigma2 = params[0], params[1:-1], params[-1]
    p = len(phi)
    series = [np.asarray(y, float)]
    for _ in range(d):
        series.append(np.diff(series[-1]))
    w = list(series[-1])
    for _ in range(h):
        w.append(mu + sum(phi[i] * w[-1 - i] for i in range(p)))
    level = np.array(w[-h:])
    for j in range(d - 1, -1, -1):
        level = series[j][-1] + np.cumsum(level)
    ar_poly = np.r_[1, -phi]
    for _ in range(d):
        ar_poly = np.convolve(ar_poly, [1, -1])
    psi = arma2ma(ar_poly, [1], lags=h)
    return level, np.sqrt(sigma2 * np.cumsum(psi**2))


@pytest.mark.parametrize("name, p, d", [("gdp", 1, 1), ("infl", 2, 1), ("tbil", 1, 2), ("nile", 2, 2)])
def test_integrated_ar_forecasts_closed_form(core, datasets, name, p, d):
    y = datasets[name]
    out = core.arima_fit(y, p, d, 0, True, forecast_steps=10)
    mean, se = ar_level_forecast(y, d, out["params"], 10)
    assert_allclose(out["forecast_mean"], mean, rtol=1e-10)
    assert_allclose(out["forecast_se"], se, rtol=1e-10)


def test_random_walk_with_drift_and_white_noise(core, datasets):
    y = datasets["nile"]
    rw = core.arima_fit(y, 0, 1, 0, True, forecast_steps=5)
    mu, s2 = rw["params"]
    h = np.arange(1, 6)
    assert_allclose(rw["forecast_mean"], y[-1] + h * mu, rtol=1e-12)
    assert_allclose(rw["forecast_se"], np.sqrt(s2 * h), rtol=1e-12)
    w = np.diff(y)
    assert_allclose(mu, w.mean(), rtol=1e-5)
    assert_allclose(s2, w.var(), rtol=1e-5)

    wn = core.arima_fit(y, 0, 0, 0, True, forecast_steps=3)
    mu, s2 = wn["params"]
    assert_allclose(mu, y.mean(), rtol=1e-5)
    assert_allclose(s2, y.var(), rtol=1e-5)
    assert_allclose(wn["forecast_mean"], np.full(3, mu), rtol=1e-14)
    assert_allclose(wn["forecast_se"], np.full(3, math.sqrt(s2)), rtol=1e-14)


@pytest.mark.parametrize("alpha", [0.05, 0.32, 1e-6])
def test_bands(core, datasets, alpha):
    out = core.arima_fit(datasets["infl"], 1, 0, 1, True, forecast_steps=4, conf_alpha=alpha)
    assert list(out) == ["params", "param_names", "loglik", "aic", "bic", "forecast_lower", "forecast_upper",
                         "conf_alpha", "forecast_mean", "forecast_se", "residuals"]
    z = scipy.stats.norm.ppf(1 - alpha / 2)
    assert_allclose(out["forecast_lower"], out["forecast_mean"] - z * out["forecast_se"], rtol=1e-12)
    assert_allclose(out["forecast_upper"], out["forecast_mean"] + z * out["forecast_se"], rtol=1e-12)
    assert out["conf_alpha"] == alpha


def test_defaults_and_shapes(core, datasets):
    y = datasets["gdp"]
    out = core.arima_fit(y)
    assert out["param_names"] == ["const", "ar.L1", "sigma2"]
    assert list(out) == ["params", "param_names", "loglik", "aic", "bic", "residuals"]
    assert out["params"].shape == (3,) and out["residuals"].shape == y.shape
    two = core.arima_fit(y, 1, 2, 0, forecast_steps=2)
    assert two["residuals"].shape == (len(y) - 2,)


def test_small_scale_data_keeps_its_likelihood(core, datasets):
    """Data in tiny units: the fit is the unit-scale fit rescaled, not pulled to sigma2 ~ 1e-10."""
    y = datasets["gdp"]
    base = core.arima_fit(y, 1, 0, 0)
    for c in (1e-4, 1e-7):
        small = core.arima_fit(c * y, 1, 0, 0)
        assert_allclose(small["params"], base["params"] * np.array([c, 1, c * c]), rtol=1e-4)
        assert_allclose(small["loglik"], base["loglik"] - len(y) * math.log(c), rtol=1e-8)


GOOD = dict(y=np.linspace(0.0, 1.0, 40) ** 2 + np.sin(np.arange(40.0)))
ERRORS = [
    (dict(conf_alpha=0.05, p=2000), "conf_alpha requires forecast_steps >= 1 (there is no forecast to band)"),
    (dict(p=1001, y=np.array([np.nan])), "invalid argument: ARIMA orders p, d, q must each be at most 1000"),
    (dict(q=1001), "invalid argument: ARIMA orders p, d, q must each be at most 1000"),
    (dict(d=1001), "invalid argument: ARIMA orders p, d, q must each be at most 1000"),
    (dict(y=np.array([1.0, np.nan, 2.0]), d=5), "non-finite value (NaN or infinity) in y"),
    (dict(y=np.array([1.0, np.inf])), "non-finite value (NaN or infinity) in y"),
    (dict(y=np.array([1.0, 2.0, 3.0]), d=3), "insufficient observations: need at least 4 usable observations, got 3"),
    (dict(y=np.array([])), "insufficient observations: need at least 1 usable observations, got 0"),
    # n = p + q + c + 1
    (dict(y=np.arange(5.0), p=2, q=1), "insufficient observations: need at least 6 usable observations, got 5"),
    (dict(y=np.arange(6.0), p=2, q=1, d=1), "insufficient observations: need at least 6 usable observations, got 5"),
    (dict(forecast_steps=3, conf_alpha=1.0), "invalid argument: conf_int requires 0 < alpha < 1"),
    (dict(forecast_steps=3, conf_alpha=0.0), "invalid argument: conf_int requires 0 < alpha < 1"),
    (dict(forecast_steps=3, conf_alpha=np.nan), "invalid argument: conf_int requires 0 < alpha < 1"),
    (dict(forecast_steps=3, conf_alpha=1e-17),
     "distribution failure: argument `p` = 1 outside domain: requires 0 < p < 1"),
]


@pytest.mark.parametrize("change, message", ERRORS, ids=lambda c: str(c)[:60])
def test_errors(core, change, message):
    with pytest.raises(ValueError) as info:
        core.arima_fit(**{**GOOD, **change})
    assert str(info.value) == message


@pytest.mark.parametrize(
    "change, exc",
    [(dict(p=-1), OverflowError), (dict(y=[1.0, 2.0]), TypeError), (dict(y=np.ones((3, 2))), TypeError),
     (dict(conf_alpha="a", forecast_steps=1), TypeError), (dict(forecast_steps=2**40), MemoryError)],
    ids=lambda c: str(c)[:40],
)
def test_conversion_and_size_errors(core, change, exc):
    with pytest.raises(exc):
        core.arima_fit(**{**GOOD, **change})


@pytest.mark.parametrize("y", [np.full(30, 3.0), np.exp(np.arange(60.0)), np.r_[np.zeros(29), 1e200]],
                         ids=["constant", "exploding", "spike"])
def test_degenerate_series_return_or_raise_value_error(core, y):
    for p, d, q in [(1, 0, 0), (1, 1, 1), (0, 0, 0)]:
        try:
            out = core.arima_fit(y, p, d, q, forecast_steps=2)
        except ValueError:
            continue
        assert len(out["params"]) == len(out["param_names"])


def test_signature(core):
    import inspect

    assert str(inspect.signature(core.arima_fit)) == (
        "(y, p=1, d=0, q=0, constant=True, forecast_steps=0, conf_alpha=None)")
