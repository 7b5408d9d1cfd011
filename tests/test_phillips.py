"""phillips_perron and phillips_ouliaris against arch and statsmodels, their options and errors."""
import math
import warnings

import numpy as np
import pytest
from arch.unitroot import PhillipsPerron
from arch.unitroot.cointegration import phillips_ouliaris as arch_po
from statsmodels.tsa.adfvalues import mackinnoncrit, mackinnonp

import velkor._core as core

PP_TOL = 1e-10
PO_TOL = 1e-9
DASH = "\u2014"
LEVELS = ["1%", "5%", "10%"]


def ar1(n, phi, seed, drift=0.0):
    e = np.random.default_rng(seed).standard_normal(n)
    y = np.empty(n)
    y[0] = e[0]
    for t in range(1, n):
        y[t] = phi * y[t - 1] + e[t]
    return y + drift * np.arange(n)


@pytest.fixture(scope="module")
def series(macro):
    gdp = np.log(macro["realgdp"])
    return {
        "log_gdp": gdp,
        "d_log_gdp": np.diff(gdp),
        "infl": macro["infl"],
        "tbilrate": macro["tbilrate"],
        "random_walk": np.cumsum(np.random.default_rng(1).standard_normal(400)),
        "ar1_0.5": ar1(250, 0.5, 2),
        "trend_stationary": ar1(150, 0.6, 3, drift=0.2),
        "short_walk": np.cumsum(np.random.default_rng(4).standard_normal(25)),
    }


def close(a, b, tol):
    return a == pytest.approx(b, rel=tol, abs=tol)


class TestPhillipsPerron:
    @pytest.mark.parametrize("name", ["log_gdp", "d_log_gdp", "infl", "tbilrate", "random_walk", "ar1_0.5",
                                      "trend_stationary", "short_walk"])
    @pytest.mark.parametrize("regression", ["n", "c", "ct"])
    @pytest.mark.parametrize("lags", [None, 0, 4])
    def test_matches_arch(self, series, name, regression, lags):
        y = series[name]
        n = len(y)
        both = {}
        for test_type in ("tau", "rho"):
            r = core.phillips_perron(y, regression, test_type, lags)
            ref = PhillipsPerron(y, lags=lags, trend=regression, test_type=test_type)
            assert list(r) == ["stat", "ztau", "zalpha", "pvalue", "lags", "nobs", "crit"]
            assert r["lags"] == ref.lags == (math.ceil(12 * (n / 100) ** 0.25) if lags is None else lags)
            assert r["nobs"] == n - 1
            assert close(r["stat"], ref.stat, PP_TOL)
            assert close(r["ztau" if test_type == "tau" else "zalpha"], ref.stat, PP_TOL)
            assert close(r["pvalue"], ref.pvalue, PP_TOL)
            assert list(r["crit"]) == LEVELS
            for key in LEVELS:
                assert close(r["crit"][key], ref.critical_values[key], PP_TOL)
            both[test_type] = r
        # Both statistics are reported whichever is selected.
        assert both["tau"]["ztau"] == both["rho"]["ztau"] and both["tau"]["zalpha"] == both["rho"]["zalpha"]
        # Z-tau look-ups from statsmodels' MacKinnon tables.
        tau = both["tau"]
        assert close(tau["pvalue"], mackinnonp(tau["stat"], regression=regression, N=1), PP_TOL)
        crit = mackinnoncrit(N=1, regression=regression, nobs=n - 1)
        assert [tau["crit"][k] for k in LEVELS] == pytest.approx(list(crit), rel=PP_TOL)

    def test_lags_up_to_n_minus_1(self):
        y = np.cumsum(np.random.default_rng(5).standard_normal(20))
        r = core.phillips_perron(y, lags=19)
        ref = PhillipsPerron(y, lags=19)
        assert r["lags"] == 19 and close(r["stat"], ref.stat, PP_TOL)
        with pytest.raises(ValueError) as e:
            core.phillips_perron(y, lags=20)
        assert str(e.value) == (
            "phillips_perron: nlags = 20 is invalid for a series of length 20: requires bandwidth <= n - 1 "
            "(the LRV window cannot exceed the levels-regression sample)")

    @pytest.mark.parametrize(
        "y, kwargs, message",
        [
            # test_type is checked before regression.
            (np.arange(5.0), {"test_type": "Tau", "regression": "nc"},
             'unknown test_type "Tau"; expected "tau" or "rho"'),
            (np.arange(5.0), {"test_type": 'a"b\\'}, 'unknown test_type "a\\"b\\\\"; expected "tau" or "rho"'),
            (np.arange(5.0), {"regression": "nc"}, 'unknown regression "nc"; expected "n", "c", or "ct"'),
            (np.array([0.0, 1.0, np.nan, 2.0]), {},
             f"input contains a non-finite value (NaN) at index 2; diagnostics do not skip missing values "
             f"silently {DASH} drop or impute NaN/inf observations before testing"),
            (np.arange(5.0), {"regression": "ct"},
             "phillips_perron: series has 5 observations but needs at least 6; supply more data or reduce the "
             "requested lag order"),
            (np.full(30, 1.5), {"lags": 100},
             "phillips_perron: the series is constant (zero sample variance), so correlation-based diagnostics "
             "are undefined; check that the right column was passed and that differencing did not remove all "
             "variation"),
            # n = 2 without deterministics: one row for one regressor.
            (np.array([1.0, 2.0]), {"regression": "n", "lags": 0},
             "phillips_perron: series has 1 observations but needs at least 2; supply more data or reduce the "
             "requested lag order"),
            # An exact AR(1) without noise: zero residual variance.
            (0.5 ** np.arange(12.0), {"regression": "n"},
             f"phillips_perron: numerical breakdown {DASH} an invariant that holds in exact arithmetic failed; "
             f"this indicates a (near-)degenerate series"),
        ],
    )
    def test_errors(self, y, kwargs, message):
        with pytest.raises(ValueError) as e:
            core.phillips_perron(y, **kwargs)
        assert str(e.value) == message


def system(n, m, cointegrated, seed):
    rng = np.random.default_rng(seed)
    x = np.cumsum(rng.standard_normal((n, m)), axis=0)
    beta = np.linspace(1.0, -0.5, m)
    noise = ar1(n, 0.5, seed + 50) if cointegrated else np.cumsum(rng.standard_normal(n))
    return 0.3 + x @ beta + noise, x


@pytest.fixture(scope="module")
def systems(macro):
    out = {f"{'coint' if c else 'indep'}_m{m}": system(240, m, c, 10 * m + c) for m in (1, 2, 3) for c in (0, 1)}
    cons, dpi, inv = (np.log(macro[k]) for k in ("realcons", "realdpi", "realinv"))
    out["macro_cons_dpi"] = (cons, dpi[:, None])
    out["macro_cons_dpi_inv"] = (cons, np.column_stack([dpi, inv]))
    return out


def arch_po_stat(y, x, trend, test_type, bandwidth):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return arch_po(y, x, trend=trend, test_type=test_type, kernel="bartlett", bandwidth=bandwidth).stat


class TestPhillipsOuliaris:
    @pytest.mark.parametrize("name", ["coint_m1", "coint_m2", "coint_m3", "indep_m1", "indep_m2", "indep_m3",
                                      "macro_cons_dpi", "macro_cons_dpi_inv"])
    @pytest.mark.parametrize("trend", ["n", "c", "ct"])
    @pytest.mark.parametrize("bandwidth", [None, 7])
    def test_matches_arch_and_statsmodels(self, systems, name, trend, bandwidth):
        y, x = systems[name]
        n, m = x.shape
        b = math.floor(4 * ((n - 1) / 100) ** (2 / 9)) if bandwidth is None else bandwidth
        za = core.phillips_ouliaris(y, x, trend, "Za", bandwidth)
        assert close(za["stat"], arch_po_stat(y, x, trend, "Za", b), PO_TOL)
        assert math.isnan(za["pvalue"]) and za["crit"] is None
        r = core.phillips_ouliaris(y, x, trend, "Zt", bandwidth)
        assert list(r) == ["stat", "pvalue", "crit", "lags", "nobs", "n_vars"]
        assert (r["lags"], r["nobs"], r["n_vars"]) == (b, n, m + 1)
        assert close(r["stat"], arch_po_stat(y, x, trend, "Zt", b), PO_TOL)
        assert close(r["pvalue"], mackinnonp(r["stat"], regression=trend, N=m + 1), PO_TOL)
        if trend == "n":
            assert r["crit"] is None
        else:
            crit = mackinnoncrit(N=m + 1, regression=trend, nobs=n - 1)
            assert [r["crit"][k] for k in LEVELS] == pytest.approx(list(crit), rel=PO_TOL)

    def test_cointegration_detected(self, systems):
        assert core.phillips_ouliaris(*systems["coint_m2"])["pvalue"] < 0.01
        assert core.phillips_ouliaris(*systems["indep_m2"])["pvalue"] > 0.05

    def test_lower_case_test_types(self, systems):
        y, x = systems["coint_m1"]
        assert core.phillips_ouliaris(y, x, test_type="zt") == core.phillips_ouliaris(y, x)
        za = core.phillips_ouliaris(y, x, test_type="za")
        assert za["stat"] == core.phillips_ouliaris(y, x, test_type="Za")["stat"]

    def test_look_up_ranges(self):
        # N = 7: critical values exist up to N = 12, p-values only up to N = 6.
        y, x = system(150, 6, True, 99)
        zt = core.phillips_ouliaris(y, x)
        assert math.isnan(zt["pvalue"]) and zt["n_vars"] == 7
        crit = mackinnoncrit(N=7, regression="c", nobs=149)
        assert [zt["crit"][k] for k in LEVELS] == pytest.approx(list(crit), rel=PO_TOL)
        no_trend = core.phillips_ouliaris(y, x, "n")
        assert math.isnan(no_trend["pvalue"]) and no_trend["crit"] is None
        # Without deterministic terms there are p-values (N <= 6) but no critical values.
        no_trend = core.phillips_ouliaris(y, x[:, :5], "n")
        assert no_trend["crit"] is None
        assert close(no_trend["pvalue"], mackinnonp(no_trend["stat"], regression="n", N=6), PO_TOL)

    def test_zero_long_run_variance(self):
        # The cointegrating residuals are [3, 0, ..., 0], so the AR(1) residuals
        # are all zero: Zt would divide by a zero long-run variance.
        y = np.array([3.0, 5.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0])
        x = np.array([[0.0], [1.0], [0.0], [0.0], [0.0], [0.0], [0.0], [0.0]])
        with pytest.raises(ValueError) as e:
            core.phillips_ouliaris(y, x, "n")
        assert str(e.value) == (f"phillips_ouliaris: numerical breakdown {DASH} an invariant that holds in exact "
                                f"arithmetic failed; this indicates a (near-)degenerate series")
        za = core.phillips_ouliaris(y, x, "n", "Za")
        assert za["stat"] == arch_po_stat(y, x, "n", "Za", za["lags"])

    @pytest.mark.parametrize(
        "y, x, kwargs, message",
        [
            # test_type is checked before the shape of x and the trend.
            (np.arange(10.0), np.zeros((10, 0)), {"test_type": "ZT", "trend": "nc"},
             'unknown test_type "ZT"; expected "Zt" or "Za"'),
            (np.arange(10.0), np.zeros((10, 0)), {"test_type": "Zta"}, 'unknown test_type "Zta"; expected "Zt" or "Za"'),
            (np.arange(10.0), np.zeros((10, 0)), {"trend": "nc"},
             "phillips_ouliaris requires at least one regressor column in x (n_vars = 1 + ncols(x) must be >= 2)"),
            (np.arange(10.0), np.arange(10.0)[:, None] ** 2, {"trend": "nc"},
             'unknown trend "nc"; expected "n", "c", or "ct"'),
            (np.array([0.0, 1.0, 2.0, np.inf, 3.0, 1.0]), np.ones((6, 1)), {},
             f"input contains a non-finite value (inf) at index 3; diagnostics do not skip missing values "
             f"silently {DASH} drop or impute NaN/inf observations before testing"),
            (np.arange(8.0) ** 2, np.column_stack([np.arange(8.0), [0, 1, 2, 3, np.nan, 5, 6, 7]]), {},
             f"input contains a non-finite value (NaN) at index 4; diagnostics do not skip missing values "
             f"silently {DASH} drop or impute NaN/inf observations before testing"),
            (np.arange(3.0), np.ones((3, 1)), {},
             "phillips_ouliaris: series has 3 observations but needs at least 4; supply more data or reduce the "
             "requested lag order"),
            (np.arange(30.0), np.ones((29, 1)), {},
             "phillips_ouliaris: series has 29 observations but needs at least 30; supply more data or reduce "
             "the requested lag order"),
            # A regressor equal to y leaves zero residuals.
            (np.arange(1.0, 31.0), np.arange(1.0, 31.0)[:, None], {},
             f"phillips_ouliaris: numerical breakdown {DASH} an invariant that holds in exact arithmetic failed; "
             f"this indicates a (near-)degenerate series"),
            # A constant regressor duplicates the constant of trend "c".
            (np.sin(np.arange(30.0)), np.full((30, 1), 2.0), {},
             "phillips_ouliaris: the lag regressor matrix is numerically singular (collinear lags); this usually "
             "means the series is (near-)deterministic or far too short for the requested lag order"),
        ],
    )
    def test_errors(self, y, x, kwargs, message):
        with pytest.raises(ValueError) as e:
            core.phillips_ouliaris(y, x, **kwargs)
        assert str(e.value) == message


@pytest.mark.parametrize(
    "fn, args, kwargs, error",
    [
        # Every argument is converted, in parameter order, before any option value is checked.
        ("phillips_perron", ("not an array",), {"test_type": "Tau"}, TypeError),
        ("phillips_perron", (np.arange(10.0),), {"regression": 1, "test_type": "Tau"}, TypeError),
        ("phillips_perron", (np.arange(10.0),), {"test_type": "Tau", "lags": -1}, OverflowError),
        ("phillips_ouliaris", ("bad", "bad"), {"test_type": "ZT"}, TypeError),
        ("phillips_ouliaris", (np.arange(10.0), np.arange(10.0)), {"test_type": "ZT"}, TypeError),
        ("phillips_ouliaris", (np.arange(10.0), np.zeros((10, 0))), {"trend": 1}, TypeError),
        ("phillips_ouliaris", (np.arange(10.0), np.ones((10, 1))), {"test_type": "ZT", "bandwidth": -1},
         OverflowError),
    ],
)
def test_conversion_precedes_option_checks(fn, args, kwargs, error):
    with pytest.raises(error):
        getattr(core, fn)(*args, **kwargs)
