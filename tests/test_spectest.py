"""Specification tests: Chow, RESET, CUSUM, White and Breusch-Pagan."""
import numpy as np
import pytest
import statsmodels.api as sm
from scipy import stats
from statsmodels.stats.diagnostic import het_breuschpagan, het_white, linear_reset, recursive_olsresiduals

import velkor._core as core

RTOL = 1e-8  # statistics and sums of squares
PTOL = 1e-10  # p-values, absolute


def _designs(macro):
    """Realistic regressions (y, x), each with its own constant column."""
    g = lambda s: 400 * np.diff(np.log(macro[s]))  # annualised growth, %
    n = 202
    growth_x = np.column_stack([np.ones(n), g("realgdp"), macro["tbilrate"][1:], macro["unemp"][1:]])
    inv_x = np.column_stack([np.ones(n), g("realgdp"), macro["realint"][1:]])
    rng = np.random.default_rng(20240611)
    m = 300
    x1, x2 = rng.normal(size=m), rng.uniform(0, 2, size=m)
    het_y = 1 + 0.5 * x1 - x2 + rng.normal(size=m) * np.exp(0.6 * x1)
    quad_y = 1 + 0.8 * x1 + 0.4 * x1**2 + 0.5 * rng.normal(size=m)
    sim_x = np.column_stack([np.ones(m), x1, x2])
    return {
        "macro_cons": (g("realcons"), growth_x),
        "macro_inv": (g("realinv"), inv_x),
        "heteroskedastic": (het_y, sim_x),
        "quadratic": (quad_y, sim_x),
    }


DESIGNS = ["macro_cons", "macro_inv", "heteroskedastic", "quadratic"]


@pytest.fixture(scope="module")
def designs(macro):
    return _designs(macro)


def _ssr(y, x):
    resid = y - x @ np.linalg.lstsq(x, y, rcond=None)[0]
    return float(resid @ resid)


def _msg_non_finite(what):
    return (f"non-finite value (NaN or infinity) in {what}; the tests do not skip missing values silently "
            "\u2014 clean the data first")


def _msg_dof(what, n, k):
    return (f"insufficient degrees of freedom for the {what}: n = {n} observations with k = {k} regressors "
            "requires n > k; supply a longer series or a smaller design")


def _msg_singular(what):
    return (f"singular design in the {what}: the columns are collinear (rank deficient), so the normal "
            "equations have no unique solution \u2014 drop a redundant regressor")


def _msg_split(split, n, k):
    return (f"invalid Chow split {split} for n = {n}, k = {k}: a known split needs k < split < n - k so both "
            "sub-samples are estimable and n - 2k denominator degrees of freedom remain")


MSG_EXACT_FIT = ("exact fit in the CUSUM regression: the full-sample residual sum of squares is zero, so sigma = 0 "
                 "and the standardised CUSUM path is undefined; the test needs a regression with residual variation")


def _needs_constant(what):
    return (f"the {what} needs an explicit constant (intercept) column in the design so its auxiliary regression "
            "forms a centered R^2; add a column of ones")


def _raises(fn, message, *args, **kwargs):
    with pytest.raises(ValueError) as info:
        fn(*args, **kwargs)
    assert str(info.value) == message


class TestChow:
    @pytest.mark.parametrize("design", DESIGNS)
    @pytest.mark.parametrize("where", ["first", "early", "middle", "last"])
    def test_against_lstsq(self, designs, design, where):
        y, x = designs[design]
        n, k = x.shape
        split = {"first": k + 1, "early": 40, "middle": n // 2, "last": n - k - 1}[where]
        res = core.chow_test(y, x, split)
        assert list(res) == ["fstat", "df_num", "df_den", "pvalue", "ssr_pooled", "ssr1", "ssr2"]
        ssr_p, ssr1, ssr2 = _ssr(y, x), _ssr(y[:split], x[:split]), _ssr(y[split:], x[split:])
        f = ((ssr_p - ssr1 - ssr2) / k) / ((ssr1 + ssr2) / (n - 2 * k))
        assert (res["df_num"], res["df_den"]) == (k, n - 2 * k)
        np.testing.assert_allclose([res["ssr_pooled"], res["ssr1"], res["ssr2"]], [ssr_p, ssr1, ssr2], rtol=RTOL)
        np.testing.assert_allclose(res["fstat"], f, rtol=RTOL)
        assert res["pvalue"] == pytest.approx(stats.f.sf(f, k, n - 2 * k), abs=PTOL)

    @pytest.mark.parametrize("split", ["k", "n-k", "0", "n"])
    def test_split_bounds_refused(self, designs, split):
        y, x = designs["macro_cons"]
        n, k = x.shape
        s = {"k": k, "n-k": n - k, "0": 0, "n": n}[split]
        _raises(core.chow_test, _msg_split(s, n, k), y, x, s)

    def test_too_short_for_any_split(self):
        x = np.ones((3, 4))
        _raises(core.chow_test, _msg_split(2, 3, 4), np.arange(3.0), x, 2)

    def test_negative_split_is_overflow(self, designs):
        y, x = designs["macro_cons"]
        with pytest.raises(OverflowError):
            core.chow_test(y, x, -1)

    def test_exact_sub_sample_fits_give_infinite_f(self):
        # Constant only: each half fits its own mean exactly, the pooled mean does not.
        y = np.r_[np.ones(4), np.full(4, 2.0)]
        res = core.chow_test(y, np.ones((8, 1)), 4)
        assert (res["ssr1"], res["ssr2"], res["ssr_pooled"]) == (0.0, 0.0, 2.0)
        assert res["fstat"] == np.inf and res["pvalue"] == 0.0
        assert (res["df_num"], res["df_den"]) == (1, 6)

    def test_all_exact_fits_are_refused(self):
        _raises(core.chow_test, _msg_non_finite("F statistic"), np.ones(8), np.ones((8, 1)), 4)

    def test_dummy_singular_in_one_regime(self, designs):
        y, x = designs["macro_cons"]
        n = len(y)
        dummy = (np.arange(n) >= 100).astype(float)
        _raises(core.chow_test, _msg_singular("OLS normal equations"), y, np.column_stack([x, dummy]), 80)


class TestReset:
    @pytest.mark.parametrize("design", DESIGNS)
    @pytest.mark.parametrize("power", [2, 3, 4])
    def test_against_statsmodels(self, designs, design, power):
        y, x = designs[design]
        res = core.reset_test(y, x, max_power=power)
        ref = linear_reset(sm.OLS(y, x).fit(), power=power, test_type="fitted", use_f=True)
        assert list(res) == ["fstat", "df_num", "df_den", "pvalue"]
        assert (res["df_num"], res["df_den"]) == (int(ref.df_num), int(ref.df_denom))
        np.testing.assert_allclose(res["fstat"], float(ref.fvalue), rtol=RTOL)
        assert res["pvalue"] == pytest.approx(float(ref.pvalue), abs=PTOL)

    def test_default_power_and_quadratic_truth(self, designs):
        y, x = designs["quadratic"]
        res = core.reset_test(y, x)
        assert (res["df_num"], res["df_den"]) == (2, len(y) - 5)
        assert res["pvalue"] < 1e-10

    @pytest.mark.parametrize("max_power", [0, 1])
    def test_max_power_below_two(self, designs, max_power):
        y, x = designs["macro_cons"]
        _raises(core.reset_test, f"invalid RESET max_power {max_power}: RESET adds fitted-value powers yhat^2 .. "
                "yhat^max_power, so it requires max_power >= 2", y, x, max_power)

    @pytest.mark.parametrize("n, max_power, message", [
        (5, 3, _msg_dof("RESET augmented regression", 5, 5)),  # n = k + 2 with two added powers
        (3, 3, _msg_dof("RESET original regression", 3, 3)),  # n = k
        (5, 2**64 - 1, _msg_dof("RESET augmented regression", 5, 2**64 - 1)),  # k + q saturates, never wraps
    ])
    def test_too_few_observations(self, designs, n, max_power, message):
        y, x = designs["heteroskedastic"]
        _raises(core.reset_test, message, y[:n], x[:n], max_power)


class TestCusum:
    @pytest.mark.parametrize("design", DESIGNS)
    def test_path_against_statsmodels_recursive_residuals(self, designs, design):
        y, x = designs[design]
        n, k = x.shape
        fit = sm.OLS(y, x).fit()
        w = recursive_olsresiduals(fit)[4][k:]
        sigma = np.sqrt(fit.ssr / fit.df_resid)
        res = core.cusum_test(y, x)
        assert list(res) == ["path", "bound_upper", "bound_lower", "sigma"]
        np.testing.assert_allclose(res["sigma"], sigma, rtol=RTOL)
        path = np.cumsum(w) / sigma
        np.testing.assert_allclose(res["path"], path, rtol=RTOL, atol=RTOL * np.abs(path).max())
        m = n - k
        r = np.arange(1, m + 1)
        np.testing.assert_allclose(res["bound_upper"], 0.948 * (np.sqrt(m) + 2 * r / np.sqrt(m)), rtol=1e-14)
        np.testing.assert_array_equal(res["bound_lower"], -res["bound_upper"])
        # Recursive residuals recovered from the path: sum w^2 = SSR (Brown, Durbin and Evans 1975).
        w_ours = np.diff(np.r_[0.0, res["path"]]) * res["sigma"]
        np.testing.assert_allclose(w_ours @ w_ours, fit.ssr, rtol=RTOL)

    @pytest.mark.filterwarnings("ignore::RuntimeWarning")  # statsmodels' own variance of one value
    def test_single_recursive_residual(self, designs):
        y, x = designs["macro_cons"]
        res = core.cusum_test(y[:5], x[:5])
        np.testing.assert_allclose(res["bound_upper"], [0.948 * 3], rtol=1e-15)
        np.testing.assert_allclose(res["bound_lower"], [-0.948 * 3], rtol=1e-15)
        w = recursive_olsresiduals(sm.OLS(y[:5], x[:5]).fit())[4][4:]
        np.testing.assert_allclose(res["path"] * res["sigma"], w, rtol=RTOL)

    def test_singular_first_window_with_regular_design(self, designs):
        y, x = designs["macro_cons"]
        dummy = (np.arange(len(y)) >= 84).astype(float)  # zero over the first k rows, from 1980 on one
        xd = np.column_stack([x, dummy])
        sm.OLS(y, xd).fit()  # the full design is regular
        assert np.linalg.matrix_rank(xd) == 5
        _raises(core.cusum_test, _msg_singular("recursive-residual window"), y, xd)

    @pytest.mark.parametrize("y", [np.full(10, 3.0), np.arange(10.0)], ids=["constant", "linear"])
    def test_exact_fit_is_refused(self, y):
        t = np.arange(10.0)
        x = np.ones((10, 1)) if y[0] == y[1] else np.column_stack([np.ones(10), t])
        _raises(core.cusum_test, MSG_EXACT_FIT, y, x)

    def test_n_equal_k(self, designs):
        y, x = designs["macro_cons"]
        _raises(core.cusum_test, _msg_dof("CUSUM regression", 4, 4), y[:4], x[:4])


class TestHeteroskedasticity:
    @pytest.mark.parametrize("design", DESIGNS)
    @pytest.mark.parametrize("test", ["white", "breusch_pagan"])
    def test_against_statsmodels(self, designs, design, test):
        y, x = designs[design]
        resid = sm.OLS(y, x).fit().resid
        ref = het_white(resid, x) if test == "white" else het_breuschpagan(resid, x, robust=True)
        res = core.heteroskedasticity_test(y, x, test=test)
        assert list(res) == ["statistic", "df", "pvalue", "fstat", "f_pvalue"]
        k = x.shape[1]
        assert res["df"] == (k * (k + 1) // 2 - 1 if test == "white" else k - 1)
        np.testing.assert_allclose([res["statistic"], res["fstat"]], [ref[0], ref[2]], rtol=RTOL)
        np.testing.assert_allclose([res["pvalue"], res["f_pvalue"]], [ref[1], ref[3]], atol=PTOL, rtol=0)

    def test_default_is_white_and_bp_is_breusch_pagan(self, designs):
        y, x = designs["heteroskedastic"]
        assert core.heteroskedasticity_test(y, x) == core.heteroskedasticity_test(y, x, "white")
        assert core.heteroskedasticity_test(y, x, "bp") == core.heteroskedasticity_test(y, x, "breusch_pagan")

    @pytest.mark.parametrize("test", ["White", "BP", "", "white "])
    def test_unknown_test(self, designs, test):
        y, x = designs["heteroskedastic"]
        _raises(core.heteroskedasticity_test, f'unknown test "{test}"; expected "white" or "breusch_pagan"',
                y, x, test)

    @pytest.mark.parametrize("test", ["white", "breusch_pagan"])
    def test_constant_column_of_twos_last(self, designs, test):
        y, x = designs["heteroskedastic"]
        moved = np.column_stack([x[:, 1:], np.full(len(y), 2.0)])
        a, b = core.heteroskedasticity_test(y, x, test), core.heteroskedasticity_test(y, moved, test)
        for key in a:
            assert b[key] == pytest.approx(a[key], rel=1e-10, abs=1e-12)

    @pytest.mark.parametrize("test, name", [("white", "White test"), ("breusch_pagan", "Breusch-Pagan test")])
    @pytest.mark.parametrize("bump, constant", [(1e-13, True), (1e-11, False)])
    def test_constant_tolerance(self, designs, test, name, bump, constant):
        y, x = designs["heteroskedastic"]
        x = x.copy()
        x[7, 0] = 1.0 + bump
        if constant:
            core.heteroskedasticity_test(y, x, test)
        else:
            with pytest.raises(ValueError) as info:
                core.heteroskedasticity_test(y, x, test)
            assert str(info.value).startswith(_needs_constant(name))

    def test_white_with_dummy_is_singular(self, designs):
        y, x = designs["macro_cons"]
        dummy = (np.arange(len(y)) >= 84).astype(float)
        _raises(core.heteroskedasticity_test, _msg_singular("OLS normal equations"), y, np.column_stack([x, dummy]))

    @pytest.mark.parametrize("test", ["white", "breusch_pagan"])
    def test_constant_only(self, designs, test):
        y, _ = designs["macro_cons"]
        _raises(core.heteroskedasticity_test,
                "statistics-layer error: invalid parameter `df` = 0: requires 0 < df < inf",
                y, np.ones((len(y), 1)), test)

    @pytest.mark.parametrize("test, n, message", [
        ("white", 6, _msg_dof("White auxiliary regression", 6, 6)),  # n = k(k+1)/2
        ("white", 3, _msg_dof("White test original regression", 3, 3)),
        ("breusch_pagan", 3, _msg_dof("Breusch-Pagan test original regression", 3, 3)),
    ])
    def test_too_few_observations(self, designs, test, n, message):
        y, x = designs["heteroskedastic"]
        _raises(core.heteroskedasticity_test, message, y[:n], x[:n], test)

    @pytest.mark.parametrize("test, name", [("white", "White"), ("breusch_pagan", "Breusch-Pagan")])
    def test_exact_fit_is_degenerate(self, designs, test, name):
        _, x = designs["heteroskedastic"]
        _raises(core.heteroskedasticity_test,
                f"degenerate response in the {name} auxiliary regression: the regressand has zero total sum of "
                "squares (all values identical), so the centered R^2 and the LM statistic are undefined",
                np.zeros(len(x)), x, test)


CALLS = [
    lambda y, x: core.chow_test(y, x, 2),
    lambda y, x: core.reset_test(y, x),
    lambda y, x: core.cusum_test(y, x),
    lambda y, x: core.heteroskedasticity_test(y, x),
    lambda y, x: core.heteroskedasticity_test(y, x, "bp"),
]


class TestCommonChecks:
    @pytest.mark.parametrize("call", CALLS)
    @pytest.mark.parametrize("case, message", [
        ("empty y, no columns", "empty input: y; supply a response and at least one design column"),
        ("no columns", "no regressors: the design has zero columns; include at least a constant column (a column "
                       "of ones) so the model has an intercept"),
        ("short x with NaN", "dimension mismatch: design column 0 (expected length 12, got 11)"),
        ("inf in y", _msg_non_finite("y")),
        ("NaN in y and x", _msg_non_finite("y")),
        ("NaN in x", _msg_non_finite("a design column")),
    ])
    def test_first_failure(self, call, case, message):
        rng = np.random.default_rng(3)
        y = rng.normal(size=12)
        x = np.column_stack([np.ones(12), rng.normal(size=12)])
        if case == "empty y, no columns":
            y, x = y[:0], np.empty((0, 0))
        elif case == "no columns":
            x = x[:, :0]
        elif case == "short x with NaN":
            x = x[:11].copy()
            x[3, 1] = np.nan
        elif case == "inf in y":
            y[5] = -np.inf
        elif case == "NaN in y and x":
            y[5], x[0, 1] = np.nan, np.nan
        else:
            x[4, 1] = np.nan
        _raises(call, message, y, x)
