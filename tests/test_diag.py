"""Autocorrelation, portmanteau, ARCH-LM and Jarque-Bera tests against statsmodels and SciPy."""

import numpy as np
import pytest
from scipy import stats
from statsmodels.stats.diagnostic import acorr_ljungbox, het_arch
from statsmodels.stats.stattools import jarque_bera as sm_jarque_bera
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
        "garch": simulate_garch(1000, 3),
    }


SERIES = ["gdp_growth", "infl", "unemp", "ar1", "ar2", "garch"]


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


# ---------------------------------------------------------- ljung_box


@pytest.mark.parametrize("name", SERIES)
def test_ljung_box_matches_statsmodels(core, series, name):
    x = series[name]
    for nlags in (1, 10, len(x) - 1):
        out = core.ljung_box(x, nlags)
        assert list(out) == ["lags", "lb_stat", "lb_pvalue", "bp_stat", "bp_pvalue"]
        assert out["lags"].dtype == np.uint64
        np.testing.assert_array_equal(out["lags"], np.arange(1, nlags + 1))
        ref = acorr_ljungbox(x, lags=nlags, boxpierce=True)
        for key in ("lb_stat", "bp_stat"):
            np.testing.assert_allclose(out[key], ref[key], rtol=1e-12, atol=0)
        for key in ("lb_pvalue", "bp_pvalue"):
            np.testing.assert_allclose(out[key], ref[key], rtol=1e-10, atol=1e-300)


def test_ljung_box_default_lags(core, series):
    out = core.ljung_box(series["gdp_growth"])
    np.testing.assert_allclose(out["lb_stat"], acorr_ljungbox(series["gdp_growth"], lags=10)["lb_stat"], rtol=1e-12)


# ------------------------------------------------------------ arch_lm


def ar_residuals(x, p=2):
    """Residuals of an OLS AR(p) with intercept, as a user would test them."""
    z = np.column_stack([np.ones(len(x) - p)] + [x[p - i : len(x) - i] for i in range(1, p + 1)])
    beta = np.linalg.lstsq(z, x[p:], rcond=None)[0]
    return x[p:] - z @ beta


@pytest.mark.parametrize("name", SERIES)
@pytest.mark.parametrize("nlags", [1, 4, 12])
def test_arch_lm_matches_statsmodels(core, series, name, nlags):
    resid = ar_residuals(series[name])
    out = core.arch_lm(resid, nlags)
    assert list(out) == ["statistic", "p_value", "df", "nobs"]
    lm, lmpval, _, _ = het_arch(resid, nlags=nlags, result_object=False)
    np.testing.assert_allclose(out["statistic"], lm, rtol=1e-10)
    np.testing.assert_allclose(out["p_value"], lmpval, rtol=1e-10, atol=1e-300)
    assert (out["df"], out["nobs"]) == (nlags, len(resid) - nlags)


def test_arch_lm_smallest_sample(core, series):
    # n = 2 nlags + 2 leaves nlags + 2 rows for nlags + 1 coefficients.
    for nlags in (1, 3):
        resid = series["garch"][: 2 * nlags + 2]
        out = core.arch_lm(resid, nlags)
        lm, lmpval, _, _ = het_arch(resid, nlags=nlags, result_object=False)
        np.testing.assert_allclose([out["statistic"], out["p_value"]], [lm, lmpval], rtol=1e-9)
    assert core.arch_lm(series["garch"])["df"] == 4


def test_arch_lm_detects_garch(core, series):
    assert core.arch_lm(series["garch"], 4)["p_value"] < 1e-6
    assert core.arch_lm(np.random.default_rng(5).standard_normal(1000), 4)["p_value"] > 0.01


# -------------------------------------------------------- jarque_bera


@pytest.mark.parametrize("name", SERIES)
def test_jarque_bera_matches_statsmodels_and_scipy(core, series, name):
    x = series[name]
    out = core.jarque_bera(x)
    assert list(out) == ["statistic", "p_value", "skewness", "kurtosis", "n"]
    jb, pv, skew, kurt = sm_jarque_bera(x)
    np.testing.assert_allclose(
        [out["statistic"], out["skewness"], out["kurtosis"]], [jb, skew, kurt], rtol=1e-12, atol=1e-14
    )
    np.testing.assert_allclose(out["p_value"], pv, rtol=1e-10, atol=1e-300)
    sp = stats.jarque_bera(x)
    np.testing.assert_allclose([out["statistic"], out["p_value"]], [sp.statistic, sp.pvalue], rtol=1e-10)
    assert out["n"] == len(x)


def test_jarque_bera_known_values(core):
    two = core.jarque_bera(np.array([-1.5, 4.0]))
    assert (two["skewness"], two["kurtosis"]) == (0.0, 1.0)
    assert two["statistic"] == pytest.approx(1 / 3, rel=1e-15)
    np.testing.assert_allclose(two["p_value"], stats.chi2.sf(1 / 3, 2), rtol=1e-14)
    symmetric = core.jarque_bera(np.array([-3.0, -1.0, -0.5, 0.0, 0.5, 1.0, 3.0]))
    assert symmetric["skewness"] == 0.0


# ------------------------------------------- bad input: the three tests

alternating = np.tile([0.7, -0.7], 10)


@pytest.mark.parametrize(
    "fn, args, message",
    [
        ("ljung_box", (np.array([0.1, 0.2, np.nan]),), NONFINITE.format("NaN", 2)),
        ("ljung_box", (np.array([2.0]), 1), SHORT.format("ljung_box", 1, 2)),
        ("ljung_box", (x7, 0), NLAGS.format("ljung_box", 0, 7, "1 <= nlags <= n - 1")),
        ("ljung_box", (x7, 7), NLAGS.format("ljung_box", 7, 7, "1 <= nlags <= n - 1")),
        ("ljung_box", (np.full(12, -3.0), 2), CONSTANT.format("ljung_box")),
        ("arch_lm", (np.array([1.0, np.inf, np.nan]),), NONFINITE.format("inf", 1)),
        ("arch_lm", (np.array([1.0]), 1), SHORT.format("arch_lm", 1, 2)),
        # nlags = 0 is refused as such, before any length requirement.
        ("arch_lm", (np.array([1.0, 2.0]), 0), NLAGS.format("arch_lm", 0, 2, "nlags >= 1")),
        ("arch_lm", (x7, 3), SHORT.format("arch_lm", 7, 8)),
        # Constant squares: constant lag columns, not a constant-series error.
        ("arch_lm", (alternating, 2), SINGULAR.format("arch_lm")),
        ("jarque_bera", (np.array([0.0, -np.inf]),), NONFINITE.format("-inf", 1)),
        ("jarque_bera", (np.array([1.0]),), SHORT.format("jarque_bera", 1, 2)),
        ("jarque_bera", (np.array([]),), SHORT.format("jarque_bera", 0, 2)),
        ("jarque_bera", (np.full(5, 0.25),), CONSTANT.format("jarque_bera")),
        # Moments overflow to inf / inf: the statistic is NaN and so is its tail.
        (
            "jarque_bera",
            (np.array([0.0, 1e200]),),
            "special-function error: argument `x` = NaN outside domain: requires not NaN",
        ),
    ],
)
def test_portmanteau_arch_normality_errors(core, fn, args, message):
    with pytest.raises(ValueError) as err:
        getattr(core, fn)(*args)
    assert str(err.value) == message
