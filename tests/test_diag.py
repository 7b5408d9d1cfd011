"""Autocorrelation, portmanteau, ARCH-LM and Jarque-Bera tests against statsmodels and SciPy."""

import numpy as np
import pytest
from scipy import stats
from statsmodels.tsa import stattools

NONFINITE = (
    "input contains a non-finite value ({}) at index {}; diagnostics do not skip missing values silently "
    "\u2014 drop or impute NaN/inf observations before testing"
)
SHORT = "{}: series has {} observations but needs at least {}; supply more data or reduce the requested lag order"
NLAGS = "{}: nlags = {} is invalid for a series of length {}: requires {}"
CONSTANT = (
    "{}: the series is constant (zero sample variance), so correlation-based diagnostics are undefined; check "
    "that the right column was passed and that differencing did not remove all variation"
)
SINGULAR = (
    "{}: the lag regressor matrix is numerically singular (collinear lags); this usually means the series is "
    "(near-)deterministic or far too short for the requested lag order"
)
HALF = "1 <= nlags < n/2 (partial correlations beyond half the sample are not meaningfully estimable)"


def simulate_ar(phi, n, seed):
    rng = np.random.default_rng(seed)
    e = rng.standard_normal(n + 200)
    y = np.zeros_like(e)
    for t in range(len(phi), len(e)):
        y[t] = sum(p * y[t - 1 - i] for i, p in enumerate(phi)) + e[t]
    return y[200:]


def simulate_garch(n, seed, omega=0.1, alpha=0.15, beta=0.8):
    rng = np.random.default_rng(seed)
    z = rng.standard_normal(n + 500)
    e = np.empty_like(z)
    h = omega / (1 - alpha - beta)
    for t in range(len(z)):
        e[t] = np.sqrt(h) * z[t]
        h = omega + alpha * e[t] ** 2 + beta * h
    return e[500:]


@pytest.fixture(scope="module")
def series(macro):
    return {
        "gdp_growth": 400 * np.diff(np.log(macro["realgdp"])),
        "infl": macro["infl"],
        "unemp": macro["unemp"],
        "ar1": simulate_ar([0.6], 500, 1),
        "ar2": simulate_ar([1.2, -0.5], 301, 2),
    }


SERIES = ["gdp_growth", "infl", "unemp", "ar1", "ar2"]


def bartlett_se(x, nlags, adjusted):
    """statsmodels' Bartlett band half-width divided by the normal quantile."""
    alpha = 0.05
    _, ci = stattools.acf(
        x, nlags=nlags, adjusted=adjusted, fft=False, alpha=alpha, bartlett_confint=True, result_object=False
    )
    return (ci[:, 1] - ci[:, 0]) / 2 / stats.norm.ppf(1 - alpha / 2)


# ---------------------------------------------------------------- acf


@pytest.mark.parametrize("name", SERIES)
@pytest.mark.parametrize("adjusted", [False, True])
def test_acf_matches_statsmodels(core, series, name, adjusted):
    x = series[name]
    for nlags in (1, 20, len(x) - 1):
        out = core.acf(x, nlags, adjusted)
        assert list(out) == ["acf", "bartlett_se"]
        ref = stattools.acf(x, nlags=nlags, adjusted=adjusted, fft=False)
        np.testing.assert_allclose(out["acf"], ref, rtol=0, atol=1e-12)
        np.testing.assert_allclose(out["bartlett_se"], bartlett_se(x, nlags, adjusted), rtol=0, atol=1e-12)
        assert out["bartlett_se"][0] == 0.0
        assert out["bartlett_se"][1] == np.sqrt(1 / len(x))


def test_acf_defaults(core, series):
    x = series["infl"]
    out = core.acf(y=x)
    np.testing.assert_allclose(out["acf"], stattools.acf(x, nlags=20, fft=False), rtol=0, atol=1e-12)


# --------------------------------------------------------------- pacf


@pytest.mark.parametrize("name", SERIES)
def test_pacf_matches_statsmodels(core, series, name):
    for x in (series[name], series[name][:61]):
        n = len(x)
        # Largest order both accept: 2 * nlags < n here, nlags <= n // 2 there
        # (kept to the short slice: statsmodels solves one system per order).
        for nlags in (1, 12) if n > 61 else ((n - 1) // 2,):
            yw = core.pacf(x, nlags)
            assert isinstance(yw, np.ndarray) and yw.dtype == np.float64
            np.testing.assert_allclose(yw, stattools.pacf(x, nlags=nlags, method="ywm"), rtol=0, atol=1e-10)
        # The last regression needs nlags + 2 rows: n - nlags >= nlags + 2.
        for nlags in (1, 12) if n > 61 else ((n - 2) // 2,):
            ols = core.pacf(x, nlags=nlags, method="ols")
            np.testing.assert_allclose(ols, stattools.pacf(x, nlags=nlags, method="ols"), rtol=0, atol=1e-10)


# ----------------------------------------------------- bad input: acf / pacf

x7 = np.array([0.3, -1.2, 0.8, 2.1, -0.4, 0.0, 1.7])


@pytest.mark.parametrize(
    "fn, args, message",
    [
        ("acf", (np.array([1.0, np.nan, 2.0]),), NONFINITE.format("NaN", 1)),
        ("acf", (np.array([1.0, 2.0, -np.inf]),), NONFINITE.format("-inf", 2)),
        ("acf", (np.array([5.0]), 1), SHORT.format("acf", 1, 2)),
        ("acf", (np.array([]), 1), SHORT.format("acf", 0, 2)),
        ("acf", (x7, 0), NLAGS.format("acf", 0, 7, "1 <= nlags <= n - 1")),
        ("acf", (x7, 7), NLAGS.format("acf", 7, 7, "1 <= nlags <= n - 1")),
        ("acf", (np.full(9, 2.5), 3), CONSTANT.format("acf")),
        ("pacf", (np.array([np.inf, 1.0, 2.0]),), NONFINITE.format("inf", 0)),
        ("pacf", (np.array([5.0]), 1), SHORT.format("pacf_yw", 1, 2)),
        ("pacf", (np.array([5.0]), 1, "ols"), SHORT.format("pacf_ols", 1, 2)),
        ("pacf", (np.ones(8), 0), NLAGS.format("pacf_yw", 0, 8, HALF)),
        ("pacf", (x7, 4), NLAGS.format("pacf_yw", 4, 7, HALF)),
        ("pacf", (np.arange(8.0), 4, "ols"), NLAGS.format("pacf_ols", 4, 8, HALF)),
        ("pacf", (np.full(9, 2.5), 2), CONSTANT.format("pacf_yw")),
        # Constant lag columns fail the pivot test before the response is seen.
        ("pacf", (np.full(9, 2.5), 2, "ols"), SINGULAR.format("pacf_ols")),
        # Odd n, nlags = (n - 1) / 2: the last regression has n - nlags rows and needs nlags + 2.
        ("pacf", (x7, 3, "ols"), SHORT.format("pacf_ols", 4, 5)),
        ("pacf", (x7, 3, "YW"), 'unknown pacf method "YW"; expected "yw" or "ols"'),
        # The method is checked before the data are looked at.
        ("pacf", (np.array([np.nan]), 1, 'o"ls'), 'unknown pacf method "o\\"ls"; expected "yw" or "ols"'),
    ],
)
def test_acf_pacf_errors(core, fn, args, message):
    with pytest.raises(ValueError) as err:
        getattr(core, fn)(*args)
    assert str(err.value) == message


def test_pacf_yw_accepts_odd_half_sample(core):
    # The same request that the regression method refuses above.
    np.testing.assert_allclose(core.pacf(x7, 3), stattools.pacf(x7, nlags=3, method="ywm"), rtol=0, atol=1e-12)
