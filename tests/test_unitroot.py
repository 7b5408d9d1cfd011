"""adf, kpss and check_stationarity against statsmodels, their options and errors.

The MacKinnon look-ups over their whole range (unit-root, cointegration and
Z-alpha surfaces) are checked in libs/velkor_diag/tests/mackinnon_test.cpp.
"""
import math
import warnings

import numpy as np
import pytest
from statsmodels.tsa.stattools import adfuller
from statsmodels.tsa.stattools import kpss as sm_kpss

import velkor._core as core

TOL = 1e-8
DASH = "\u2014"


def ar1(n, phi, seed):
    e = np.random.default_rng(seed).standard_normal(n)
    y = np.empty(n)
    y[0] = e[0]
    for t in range(1, n):
        y[t] = phi * y[t - 1] + e[t]
    return y


@pytest.fixture(scope="module")
def series(macro):
    gdp = np.log(macro["realgdp"])
    cpi = np.log(macro["cpi"])
    return {
        "log_gdp": gdp,
        "d_log_gdp": np.diff(gdp),
        "log_cpi": cpi,
        "infl": macro["infl"],
        "tbilrate": macro["tbilrate"],
        "d_unemp": np.diff(macro["unemp"]),
        "random_walk": np.cumsum(np.random.default_rng(1).standard_normal(400)),
        "ar1_0.5": ar1(250, 0.5, 2),
        "ar1_0.95_short": ar1(60, 0.95, 3),
    }


SERIES = ["log_gdp", "d_log_gdp", "log_cpi", "infl", "tbilrate", "d_unemp", "random_walk", "ar1_0.5",
          "ar1_0.95_short"]


def statsmodels_adf(y, regression, autolag, maxlag):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        stat, p, lag, nobs, crit, *_ = adfuller(y, maxlag=maxlag, regression=regression, autolag=autolag,
                                                result_object=False)
    return stat, p, lag, nobs, crit


class TestAdf:
    @pytest.mark.parametrize("name", SERIES)
    @pytest.mark.parametrize("regression", ["n", "c", "ct"])
    @pytest.mark.parametrize(
        "autolag, sm_autolag, maxlag",
        [("aic", "AIC", None), ("bic", "BIC", None), ("t-stat", "t-stat", None), ("AIC", "AIC", 6),
         ("BIC", "BIC", 3), (None, None, 4), (None, None, 0)],
    )
    def test_matches_statsmodels(self, series, name, regression, autolag, sm_autolag, maxlag):
        y = series[name]
        r = core.adf(y, regression, autolag, maxlag)
        stat, p, lag, nobs, crit = statsmodels_adf(y, regression, sm_autolag, maxlag)
        assert list(r) == ["statistic", "p_value", "used_lag", "nobs", "crit"]
        assert r["used_lag"] == lag and r["nobs"] == nobs == len(y) - 1 - lag
        assert r["statistic"] == pytest.approx(stat, rel=TOL, abs=TOL)
        assert r["p_value"] == pytest.approx(p, rel=TOL, abs=TOL)
        assert list(r["crit"]) == ["1%", "5%", "10%"]
        for key in crit:
            assert r["crit"][key] == pytest.approx(crit[key], rel=TOL, abs=TOL)

    def test_default_autolag_is_aic(self, series):
        y = series["infl"]
        assert core.adf(y) == core.adf(y, "c", "aic")
        assert core.adf(y, maxlag=5) == core.adf(y, autolag="AIC", maxlag=5)

    @pytest.mark.parametrize("autolag", ["aic", "bic", "t-stat", None])
    def test_maxlag_bound(self, autolag):
        y = np.random.default_rng(4).standard_normal(20)
        # n/2 - ntrend - 1 = 8 with a constant and trend
        assert core.adf(y, "ct", autolag, 7)["used_lag"] <= 7
        with pytest.raises(ValueError) as e:
            core.adf(y, "ct", autolag, 8)
        assert str(e.value) == (
            "adf: nlags = 8 is invalid for a series of length 20: requires maxlag <= n/2 - ntrend - 1, with "
            "ntrend the number of deterministic terms (the bound statsmodels' adfuller enforces)")

    def test_default_search_too_short(self):
        # n = 10 without deterministic terms: the default search reaches lag 4 and needs 11 observations.
        y = np.random.default_rng(5).standard_normal(11)
        with pytest.raises(ValueError, match=r"^adf: series has 10 observations but needs at least 11;"):
            core.adf(y[:10], "n")
        assert core.adf(y, "n")["nobs"] == 10 - core.adf(y, "n")["used_lag"]

    @pytest.mark.parametrize(
        "y, kwargs, message",
        [
            (np.arange(5.0), {"autolag": "Aic"}, 'unknown autolag "Aic"; expected "aic", "bic", "t-stat", or None'),
            (np.arange(5.0), {"autolag": "T-stat"},
             'unknown autolag "T-stat"; expected "aic", "bic", "t-stat", or None'),
            (np.arange(5.0), {"autolag": None}, "autolag=None requires an explicit maxlag (used as fixed lag)"),
            (np.arange(5.0), {"regression": "nc"}, 'unknown regression "nc"; expected "n", "c", or "ct"'),
            (np.array([1.0, np.nan]), {"autolag": "x\"y"},
             'unknown autolag "x\\"y"; expected "aic", "bic", "t-stat", or None'),
            # Options are read before the library checks the data.
            (np.array([0.0, np.nan]), {"regression": "bad"}, 'unknown regression "bad"; expected "n", "c", or "ct"'),
            (np.array([0.0, 1.0, 2.0, -np.inf, 3.0]), {},
             f"input contains a non-finite value (-inf) at index 3; diagnostics do not skip missing values "
             f"silently {DASH} drop or impute NaN/inf observations before testing"),
            (np.arange(3.0), {}, "adf: series has 3 observations but needs at least 4; supply more data or reduce "
                                 "the requested lag order"),
            (np.full(50, 2.5), {"autolag": None, "maxlag": 99},
             "adf: the series is constant (zero sample variance), so correlation-based diagnostics are undefined; "
             "check that the right column was passed and that differencing did not remove all variation"),
            # Fixed lag 1 on n = 4: 2 rows for 2 regressors.
            (np.array([1.0, 3.0, 2.0, 5.0]), {"regression": "n", "autolag": None, "maxlag": 1},
             "adf: series has 4 observations but needs at least 5; supply more data or reduce the requested lag "
             "order"),
            (1.0 + 2.0 * np.arange(30.0), {"regression": "ct"},
             "adf: the lag regressor matrix is numerically singular (collinear lags); this usually means the "
             "series is (near-)deterministic or far too short for the requested lag order"),
        ],
    )
    def test_errors(self, y, kwargs, message):
        with pytest.raises(ValueError) as e:
            core.adf(y, **kwargs)
        assert str(e.value) == message

    @pytest.mark.parametrize(
        "y, kwargs, error",
        [
            (np.arange(10.0), {"maxlag": -1}, OverflowError),
            (np.arange(10.0), {"autolag": 1}, TypeError),
            ([1.0, 2.0, 3.0, 4.0, 5.0], {}, TypeError),
            # Every argument is converted, in parameter order, before any option value is checked.
            ([1.0, 2.0, 3.0, 4.0, 5.0], {"autolag": "bad"}, TypeError),
            (np.arange(10.0), {"regression": 1, "autolag": "bad"}, TypeError),
            (np.arange(10.0), {"autolag": "bad", "maxlag": -1}, OverflowError),
            (np.arange(10.0), {"regression": "bad", "maxlag": 1.5}, TypeError),
        ],
    )
    def test_conversion_errors(self, y, kwargs, error):
        with pytest.raises(error):
            core.adf(y, **kwargs)


def statsmodels_kpss(y, regression, nlags):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        stat, p, lags, _ = sm_kpss(y, regression=regression, nlags=nlags, result_object=False)
    return stat, p, lags


class TestKpss:
    @pytest.mark.parametrize("name", SERIES)
    @pytest.mark.parametrize("regression", ["c", "ct"])
    @pytest.mark.parametrize("nlags", ["auto", "legacy", 0, 4])
    def test_matches_statsmodels(self, series, name, regression, nlags):
        y = series[name]
        r = core.kpss(y, regression, nlags)
        stat, p, lags = statsmodels_kpss(y, regression, nlags)
        assert list(r) == ["statistic", "p_value", "lags"]
        assert r["lags"] == lags
        assert r["statistic"] == pytest.approx(stat, rel=TOL, abs=TOL)
        assert r["p_value"] == pytest.approx(p, rel=TOL, abs=TOL)

    @pytest.mark.parametrize("seed", range(12))
    def test_interpolated_p_values(self, seed):
        # Short noisy walks put the statistic inside the table, where the p-value is interpolated.
        y = np.cumsum(np.random.default_rng(seed).standard_normal(40)) * 0.3 + np.random.default_rng(
            seed + 100).standard_normal(40)
        for regression in ("c", "ct"):
            r = core.kpss(y, regression)
            stat, p, lags = statsmodels_kpss(y, regression, "auto")
            assert (r["statistic"], r["lags"]) == (pytest.approx(stat, rel=TOL), lags)
            assert r["p_value"] == pytest.approx(p, rel=TOL, abs=TOL)
            assert 0.01 <= r["p_value"] <= 0.10

    def test_none_is_auto_and_tiny_samples(self):
        y = np.array([0.3, -1.2, 0.8, 2.0])
        assert core.kpss(y) == core.kpss(y, "c", "auto")
        for nlags in ("auto", "legacy", 3):
            stat, p, lags = statsmodels_kpss(y, "c", nlags)
            r = core.kpss(y, "c", nlags)
            assert r["lags"] == lags and r["statistic"] == pytest.approx(stat, rel=TOL)
        assert core.kpss(y, "c", "legacy")["lags"] == 3  # capped at n - 1

    def test_trend_invariant_to_time_origin(self):
        y = np.random.default_rng(7).standard_normal(80)
        shifted = y + 3.0 + 0.5 * np.arange(80)
        assert core.kpss(shifted, "ct")["statistic"] == pytest.approx(core.kpss(y, "ct")["statistic"], rel=1e-9)

    @pytest.mark.parametrize(
        "y, kwargs, message",
        [
            (np.arange(10.0), {"regression": "n", "nlags": "aut"}, 'unknown regression "n"; expected "c" or "ct"'),
            (np.arange(10.0), {"nlags": "aut"}, 'unknown nlags "aut"; expected "auto", "legacy", or an integer'),
            (np.arange(10.0), {"nlags": 10},
             "kpss: nlags = 10 is invalid for a series of length 10: requires nlags < n (the Bartlett window cannot "
             "exceed the sample)"),
            (np.arange(3.0), {}, "kpss: series has 3 observations but needs at least 4; supply more data or reduce "
                                 "the requested lag order"),
            (np.full(10, 1.0), {"nlags": 50},
             "kpss: the series is constant (zero sample variance), so correlation-based diagnostics are undefined; "
             "check that the right column was passed and that differencing did not remove all variation"),
            (np.array([1.0, np.nan, 2.0, 3.0]), {},
             f"input contains a non-finite value (NaN) at index 1; diagnostics do not skip missing values "
             f"silently {DASH} drop or impute NaN/inf observations before testing"),
        ],
    )
    def test_errors(self, y, kwargs, message):
        with pytest.raises(ValueError) as e:
            core.kpss(y, **kwargs)
        assert str(e.value) == message

    def test_integer_nlags_conversion(self):
        assert core.kpss(np.arange(10.0) ** 1.5, nlags=9)["lags"] == 9
        with pytest.raises(OverflowError):
            core.kpss(np.arange(10.0), nlags=-1)
        with pytest.raises(TypeError):
            core.kpss(np.arange(10.0), nlags=1.5)
        # y is converted before the regression option is checked.
        with pytest.raises(TypeError):
            core.kpss("not an array", regression="n")


STATIONARY = ("At the {}% level ADF rejects a unit root and KPSS finds no evidence against stationarity " + DASH
              + " the two tests agree the series looks I(0). Proceed to model it in levels; check the ACF/PACF for "
              "short-run dynamics next.")
UNIT_ROOT = ("At the {}% level ADF cannot reject a unit root and KPSS rejects stationarity " + DASH + " the tests "
             "agree the series looks I(1). Difference it once and re-run this battery on the differences before "
             "modeling; regressing I(1) levels on each other risks spurious regression unless you are explicitly "
             "testing for cointegration.")
CONFLICT = ("At the {}% level both tests reject: ADF says no unit root while KPSS says not level-stationary. This "
            "pattern usually means stationarity around a deterministic trend, structural breaks, or long memory "
            "rather than a clean I(0)/I(1) dichotomy. Detrend (or re-run both tests with a trend specification) and "
            "consider break-robust tests before resorting to differencing.")
INCONCLUSIVE = ("At the {}% level neither test rejects its null: the sample carries too little information to "
                "separate a unit root from stationarity " + DASH + " both tests are low-powered here. The "
                "conservative default is to difference (over-differencing is usually less costly than spurious "
                "levels regression), but a longer sample is the only real fix.")


class TestCheckStationarity:
    @pytest.mark.parametrize(
        "build, alpha, quadrant, recommendation, template, percent",
        [
            (lambda m: ar1(300, 0.5, 0), 0.05, "Stationary", "Proceed", STATIONARY, "5"),
            (lambda m: np.log(m["realgdp"]), 0.05, "UnitRoot", "Difference", UNIT_ROOT, "5"),
            # White noise around a gentle trend: ADF (constant) rejects, KPSS (level) rejects.
            (lambda m: np.random.default_rng(0).standard_normal(300) + 0.005 * np.arange(300), 0.1, "Conflict",
             "Detrend", CONFLICT, "10"),
            (lambda m: np.cumsum(np.random.default_rng(12).standard_normal(30)), 0.025, "Inconclusive",
             "Difference", INCONCLUSIVE, "2"),
        ],
    )
    def test_quadrants(self, macro, build, alpha, quadrant, recommendation, template, percent):
        y = build(macro)
        r = core.check_stationarity(y, alpha)
        assert list(r) == ["quadrant", "recommendation", "interpretation", "adf_statistic", "adf_p_value",
                           "kpss_statistic", "kpss_p_value", "alpha"]
        assert (r["quadrant"], r["recommendation"]) == (quadrant, recommendation)
        assert r["interpretation"] == template.format(percent)
        a, k = core.adf(y, "c", "aic"), core.kpss(y, "c", "auto")
        assert (r["adf_statistic"], r["adf_p_value"]) == (a["statistic"], a["p_value"])
        assert (r["kpss_statistic"], r["kpss_p_value"]) == (k["statistic"], k["p_value"])
        assert r["alpha"] == alpha

    def test_alpha_edges(self, macro):
        y = np.log(macro["realgdp"])  # KPSS p-value 0.01, ADF p-value well above 0.1
        assert core.check_stationarity(y, 0.01)["quadrant"] == "Inconclusive"  # p == alpha does not reject
        r = core.check_stationarity(y, 0.005)
        assert r["interpretation"] == INCONCLUSIVE.format("0")
        assert core.check_stationarity(y)["alpha"] == 0.05

    @pytest.mark.parametrize("alpha, shown", [(0.0, "0"), (1.0, "1"), (-0.1, "-0.1"), (math.nan, "NaN")])
    def test_invalid_alpha(self, alpha, shown):
        with pytest.raises(ValueError) as e:
            core.check_stationarity(np.full(3, 1.0), alpha)  # checked before the tests run
        assert str(e.value) == (f"significance level alpha = {shown} is invalid: requires 0 < alpha < 1 "
                                "(conventional choices are 0.01, 0.05, 0.10)")

    def test_constant_series_reports_adf(self):
        with pytest.raises(ValueError, match=r"^adf: the series is constant"):
            core.check_stationarity(np.full(40, 3.0))
