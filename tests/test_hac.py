"""Least squares with robust/HAC inference (ols) and the kernel long-run variance."""
import numpy as np
import pytest
import statsmodels.api as sm

import velkor._core as core

RTOL = 1e-10


def _designs(macro):
    """Regressions on the US macro data: growth rates (well conditioned) and levels (ill conditioned)."""
    g = lambda s: 400 * np.diff(np.log(macro[s]))  # annualised quarterly growth, %
    growth_x = np.column_stack([np.ones(202), g("realgdp"), macro["tbilrate"][1:], macro["unemp"][1:]])
    levels_x = np.column_stack([np.ones(203), macro["realgdp"], macro["realinv"], macro["cpi"], macro["m1"]])
    t = np.arange(203.0)
    trend_x = np.column_stack([np.ones(203), t, t**2])
    return {
        "growth": (g("realcons"), growth_x),
        "levels": (macro["realcons"], levels_x),
        "trend": (macro["infl"], trend_x),
    }


# (velkor arguments, statsmodels fit arguments)
COV_CASES = [
    (dict(se_type="nonrobust"), dict(cov_type="nonrobust")),
    (dict(se_type="hc0"), dict(cov_type="HC0")),
    (dict(se_type="hc1"), dict(cov_type="HC1")),
] + [
    (dict(se_type="hac", maxlags=lags, use_correction=corr),
     dict(cov_type="HAC", cov_kwds={"maxlags": lags, "use_correction": corr}))
    for lags in (0, 1, 4, 12) for corr in (False, True)
]


def _assert_matches(res, ref):
    np.testing.assert_allclose(res["params"], ref.params, rtol=RTOL)
    np.testing.assert_allclose(res["bse"], ref.bse, rtol=RTOL)
    np.testing.assert_allclose(res["tvalues"], ref.tvalues, rtol=RTOL)


class TestOlsAgainstStatsmodels:
    @pytest.mark.parametrize("design", ["growth", "levels", "trend"])
    @pytest.mark.parametrize("ours, theirs", COV_CASES, ids=lambda c: str(c))
    def test_covariances(self, macro, design, ours, theirs):
        y, x = _designs(macro)[design]
        res = core.ols(y, x, **ours)
        assert list(res) == ["params", "bse", "tvalues", "se_type"]
        assert res["se_type"] == ours["se_type"]
        _assert_matches(res, sm.OLS(y, x).fit(**theirs))

    def test_defaults_are_corrected_hac_at_rule_of_thumb(self, macro):
        y, x = _designs(macro)["growth"]  # n = 202: floor(4 (2.02)^(2/9)) = 4
        ref = sm.OLS(y, x).fit(cov_type="HAC", cov_kwds={"maxlags": 4, "use_correction": True})
        _assert_matches(core.ols(y, x), ref)

    # Rule-of-thumb bandwidth by sample size, at the edges of each step.
    @pytest.mark.parametrize("n, lags", [(4, 1), (5, 2), (27, 2), (28, 3), (99, 3), (100, 4), (202, 4)])
    def test_rule_of_thumb_bandwidth(self, macro, n, lags):
        y, x = _designs(macro)["growth"]
        y, x = y[:n], x[:n, :2]
        ref = sm.OLS(y, x).fit(cov_type="HAC", cov_kwds={"maxlags": lags, "use_correction": False})
        _assert_matches(core.ols(y, x, maxlags=None, use_correction=False), ref)

    def test_maxlags_ignored_unless_hac(self, macro):
        y, x = _designs(macro)["growth"]
        a = core.ols(y, x, "hc1", maxlags=7, use_correction=False)
        b = core.ols(y, x, "hc1")
        np.testing.assert_array_equal(a["bse"], b["bse"])

    def test_hac_without_lags_is_white(self, macro):
        y, x = _designs(macro)["growth"]
        for corr, white in [(False, "hc0"), (True, "hc1")]:
            hac = core.ols(y, x, "hac", maxlags=0, use_correction=corr)
            np.testing.assert_allclose(hac["bse"], core.ols(y, x, white)["bse"], rtol=1e-13)

    def test_exact_fit_gives_zero_standard_errors(self):
        x = np.array([[1.0, 0.0], [0.0, 1.0], [0.0, 0.0]])
        y = np.array([3.0, 0.0, 0.0])
        for se_type in ("nonrobust", "hc0", "hc1", "hac"):
            res = core.ols(y, x, se_type)
            np.testing.assert_array_equal(res["params"], [3.0, 0.0])
            np.testing.assert_array_equal(res["bse"], [0.0, 0.0])
            assert res["tvalues"][0] == np.inf and np.isnan(res["tvalues"][1])


def _np_long_run_variance(x, kernel, b):
    """Kernel sum gamma_0 + 2 sum_j k(j) gamma_j of the demeaned series, gamma_j over n."""
    x = x - x.mean()
    n = len(x)
    gamma = np.array([x[j:] @ x[: n - j] for j in range(n)]) / n
    j = np.arange(1, n)
    z = j / (b + 1)
    if kernel == "bartlett":
        w = np.clip(1 - z, 0, None)
    elif kernel == "parzen":
        w = np.where(z <= 0.5, 1 - 6 * z**2 + 6 * z**3, np.where(z <= 1, 2 * (1 - z) ** 3, 0.0))
    elif kernel == "qs":  # Andrews (1991)
        if b == 0:
            w = np.zeros(n - 1)
        else:
            m = 6 * np.pi * (j / b) / 5
            w = 3 / m**2 * (np.sin(m) / m - np.cos(m))
    else:
        w = (j <= b).astype(float)
    return gamma[0] + 2 * np.sum(w * gamma[1:]), gamma[0]


def _rule_of_thumb(n):
    return float(np.floor(4 * (n / 100) ** (2 / 9)))


class TestLongRunVariance:
    @pytest.mark.parametrize("kernel", ["bartlett", "parzen", "qs", "truncated"])
    @pytest.mark.parametrize("bandwidth", [None, 0.0, 2.5, 13.7, 1000.0])
    @pytest.mark.parametrize("series", ["infl", "unemp"])
    def test_matches_kernel_sum(self, macro, kernel, bandwidth, series):
        x = macro[series]
        b = _rule_of_thumb(len(x)) if bandwidth is None else bandwidth
        want, gamma0 = _np_long_run_variance(x, kernel, b)
        got = core.long_run_variance(x, kernel, bandwidth)
        assert isinstance(got, float)
        np.testing.assert_allclose(got, want, rtol=RTOL, atol=1e-12 * gamma0)

    @pytest.mark.parametrize("alias, kernel", [("newey-west", "bartlett"), ("quadratic-spectral", "qs")])
    def test_kernel_aliases(self, macro, alias, kernel):
        x = macro["infl"]
        for b in (None, 3.5):
            assert core.long_run_variance(x, alias, b) == core.long_run_variance(x, kernel, b)

    @pytest.mark.parametrize("n, bandwidth", [(2, 1), (4, 1), (5, 2), (27, 2), (28, 3), (99, 3), (100, 4),
                                              (272, 4), (273, 5), (620, 5), (621, 6), (1240, 6)])
    def test_default_bandwidth(self, n, bandwidth):
        x = np.sin(0.37 * np.arange(n) ** 1.3) + 0.1 * np.arange(n) % 3
        for kernel in ("bartlett", "qs", "truncated"):
            want, _ = _np_long_run_variance(x, kernel, float(bandwidth))
            np.testing.assert_allclose(core.long_run_variance(x, kernel), want, rtol=RTOL, atol=1e-14)

    ALT = [1.0, -1.0, 1.0, -1.0]

    @pytest.mark.parametrize("x, kernel, bandwidth, want", [
        (ALT, "bartlett", 1.0, 0.25),
        (ALT, "bartlett", None, 0.25),
        (ALT, "truncated", 1.0, -0.5),
        (ALT, "parzen", 1.0, 0.625),
        (ALT, "qs", 0.0, 1.0),
        (ALT, "bartlett", 0.0, 1.0),
        (ALT, "bartlett", -0.0, 1.0),
        ([0.0] * 10, "parzen", None, 0.0),
        ([2.0] * 7, "qs", 3.0, 0.0),
    ])
    def test_worked_cases(self, x, kernel, bandwidth, want):
        assert core.long_run_variance(np.array(x), kernel, bandwidth) == want


def _nonfinite(what, value, index):
    return (f"{what}: contains a non-finite value ({value}) at index {index}; HAC estimators do not skip missing "
            "values silently \u2014 drop or impute NaN/inf observations before estimating")


def _bandwidth(shown):
    return (f"bandwidth = {shown} is invalid: requires a finite value >= 0 (for Bartlett/Parzen/truncated this is "
            "the lag-truncation parameter, statsmodels' `maxlags`; for quadratic spectral it is Andrews' "
            "real-valued S_T)")


def _too_short(n):
    return (f"long-run variance: series has {n} observations but needs at least 2; supply more data or reduce "
            "the requested lag order/bandwidth")


SINGULAR = ("OLS normal equations: the regressor cross-product matrix X'X is numerically singular (collinear "
            "columns); drop redundant regressors \u2014 a common cause is passing the constant column twice")
EMPTY = ("the design matrix has no columns; pass at least one regressor (include the constant column explicitly, "
         "statsmodels-style)")
ODD = 'a"b\\c\t\r\n\x00\x07\u00e9'
ODD_SHOWN = '"a\\"b\\\\c\\t\\r\\n\\0\\u{7}\u00e9"'


def _se_type_msg(shown):
    return f"unknown se_type {shown}; expected nonrobust/hc0/hc1/hac"


def _kernel_msg(shown):
    return f"unknown kernel {shown}; expected bartlett/parzen/qs/truncated"


def _ols_data(n=12, k=2, y_nan=None, x_bad=None):
    rng = np.random.default_rng(7)
    y = rng.standard_normal(n)
    x = np.column_stack([np.ones(n), rng.standard_normal((n, k - 1))])
    if y_nan is not None:
        y[y_nan] = np.nan
    if x_bad is not None:
        row, col, value = x_bad
        x[row, col] = value
    return y, x


def _const_twice():
    y, x = _ols_data()
    return y, np.column_stack([x[:, 0], x])


class TestOlsErrors:
    CASES = {
        "empty design": (lambda: (np.zeros(10), np.zeros((10, 0))), {}, EMPTY),
        "empty beats mismatch": (lambda: (np.zeros(9), np.zeros((10, 0))), {}, EMPTY),
        "row mismatch": (lambda: (np.zeros(9), np.ones((10, 2))), {},
                         "OLS design column: column 0 has 10 observations but the response has 9; every design "
                         "column must be index-aligned with y"),
        "no residual dof": (lambda: (np.arange(3.0), np.eye(3)), {},
                            "n = 3 observations with k = 3 regressors leaves no residual degrees of freedom "
                            "(requires n > k); standard errors and the n/(n-k) small-sample correction are "
                            "undefined"),
        "dof beats nan": (lambda: (np.array([np.nan, 1.0]), np.ones((2, 2))), {},
                          "n = 2 observations with k = 2 regressors leaves no residual degrees of freedom "
                          "(requires n > k); standard errors and the n/(n-k) small-sample correction are "
                          "undefined"),
        "nan response": (lambda: _ols_data(y_nan=3), {}, _nonfinite("OLS response", "NaN", 3)),
        "response beats design": (lambda: _ols_data(y_nan=5, x_bad=(1, 1, np.inf)), {},
                                  _nonfinite("OLS response", "NaN", 5)),
        "inf design": (lambda: _ols_data(k=3, x_bad=(7, 2, np.inf)), {}, _nonfinite("OLS design column", "inf", 7)),
        "-inf design": (lambda: _ols_data(x_bad=(9, 1, -np.inf)), {}, _nonfinite("OLS design column", "-inf", 9)),
        "constant twice": (_const_twice, {}, SINGULAR),
        "zero column": (lambda: (np.arange(5.0), np.column_stack([np.ones(5), np.zeros(5)])), {},
                        SINGULAR),
        "upper-case se_type": (_ols_data, {"se_type": "HAC"}, _se_type_msg('"HAC"')),
        "odd se_type": (_ols_data, {"se_type": ODD}, _se_type_msg(ODD_SHOWN)),
        "data error before se_type": (lambda: _ols_data(y_nan=0), {"se_type": "HAC"},
                                      _nonfinite("OLS response", "NaN", 0)),
        "singular before se_type": (_const_twice, {"se_type": "bogus"}, SINGULAR),
    }

    @pytest.mark.parametrize("case", CASES)
    def test_message(self, case):
        data, kwargs, msg = self.CASES[case]
        y, x = data()
        with pytest.raises(ValueError) as err:
            core.ols(y, x, **kwargs)
        assert str(err.value) == msg

    @pytest.mark.parametrize("kwargs, exc", [
        ({"se_type": None}, TypeError),
        ({"use_correction": None}, TypeError),
        ({"use_correction": 1}, TypeError),
        ({"maxlags": -1}, OverflowError),
        ({"maxlags": 2.0}, TypeError),
    ])
    def test_argument_types(self, kwargs, exc):
        y, x = _ols_data()
        with pytest.raises(exc):
            core.ols(y, x, **kwargs)


class TestLongRunVarianceErrors:
    CASES = {
        "empty": ([], {}, _too_short(0)),
        "single": ([1.0], {}, _too_short(1)),
        "negative bandwidth": ([1.0, 2.0, 4.0], {"bandwidth": -1.0}, _bandwidth("-1")),
        "nan bandwidth": ([1.0, 2.0, 4.0], {"bandwidth": np.nan}, _bandwidth("NaN")),
        "inf bandwidth": ([1.0, 2.0, 4.0], {"bandwidth": np.inf, "kernel": "qs"}, _bandwidth("inf")),
        "inf reported after demeaning": ([1.0, np.inf, 3.0], {}, _nonfinite("long-run variance", "-inf", 0)),
        "nan reported after demeaning": ([1.0, 2.0, np.nan], {}, _nonfinite("long-run variance", "NaN", 0)),
        "capitalised kernel": ([1.0, 2.0, 4.0], {"kernel": "Bartlett"}, _kernel_msg('"Bartlett"')),
        "odd kernel": ([1.0, 2.0, 4.0], {"kernel": ODD}, _kernel_msg(ODD_SHOWN)),
        "kernel before length": ([], {"kernel": "nw"}, _kernel_msg('"nw"')),
        "length before bandwidth": ([1.0], {"bandwidth": -2.5}, _too_short(1)),
        "non-finite before bandwidth": ([np.nan, 1.0], {"bandwidth": -2.5}, _nonfinite("long-run variance", "NaN", 0)),
    }

    @pytest.mark.parametrize("case", CASES)
    def test_message(self, case):
        x, kwargs, msg = self.CASES[case]
        with pytest.raises(ValueError) as err:
            core.long_run_variance(np.array(x, dtype=float), **kwargs)
        assert str(err.value) == msg
