"""Heterogeneous panels: mean_group_var, panel_mean_group and panel_pmg."""

import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm
from scipy import optimize
from statsmodels.tsa.api import VAR

import r_support
import velkor._core as core

ENTITY = "per-entity VAR fit failed for entity {}: {}"


def mean_se(stack):
    stack = np.asarray(stack)
    return stack.mean(axis=0), stack.std(axis=0, ddof=1) / np.sqrt(len(stack))


# --- mean_group_var ---------------------------------------------------------------------------------------------


def var_entities(lengths=(80, 95, 70, 120), k=3, seed=2):
    rng = np.random.default_rng(seed)
    out = []
    for t in lengths:
        a = 0.4 * np.eye(k) + 0.1 * rng.standard_normal((k, k))
        y = np.zeros((t, k))
        for s in range(1, t):
            y[s] = 0.3 + a @ y[s - 1] + rng.standard_normal(k) * (1 + 0.3 * np.arange(k))
        out.append(y)
    return out


def macro_entities():
    """Growth of consumption, investment and income in three US sub-periods of unequal length."""
    df = pd.read_csv("tests/data/us_macro_quarterly.csv", comment="#")
    g = np.diff(np.log(df[["realcons", "realinv", "realdpi"]].to_numpy()), axis=0) * 400
    return [g[:60], g[60:140], g[140:]]


class TestMeanGroupVar:
    @pytest.mark.parametrize("data,lags,trend,horizon", [
        ("sim", 1, "c", 10), ("sim", 2, "n", 6), ("sim", 3, "c", 4), ("macro", 2, "c", 8), ("macro", 1, "n", 0),
    ])
    def test_matches_statsmodels_average(self, data, lags, trend, horizon):
        ents = var_entities() if data == "sim" else macro_entities()
        got = core.mean_group_var(ents, lags=lags, trend=trend, horizon=horizon, response=1, impulse=2)
        assert list(got) == ["intercept", "intercept_se", "coefs", "coefs_se", "orth_irfs", "orth_irfs_se",
                             "irf_path", "irf_path_se", "n_entities", "neqs", "lags"]
        fits = [VAR(e).fit(lags, trend=trend) for e in ents]
        k = ents[0].shape[1]
        icpt = [f.intercept if trend == "c" else np.zeros(k) for f in fits]
        orth = [f.irf(horizon).orth_irfs if horizon else f.orth_ma_rep(0) for f in fits]
        for key, stack in (("intercept", icpt), ("coefs", [f.coefs for f in fits]), ("orth_irfs", orth)):
            m, se = mean_se(stack)
            np.testing.assert_allclose(np.asarray(got[key]), m, rtol=1e-8, atol=1e-12)
            np.testing.assert_allclose(np.asarray(got[key + "_se"]), se, rtol=1e-8, atol=1e-12)
        m, se = mean_se(orth)
        np.testing.assert_allclose(got["irf_path"], m[:, 1, 2], rtol=1e-8, atol=1e-12)
        np.testing.assert_allclose(got["irf_path_se"], se[:, 1, 2], rtol=1e-8, atol=1e-12)
        assert len(got["orth_irfs"]) == horizon + 1
        assert (got["n_entities"], got["neqs"], got["lags"]) == (len(ents), k, lags)
        if trend == "n":
            assert not got["intercept"].any() and not got["intercept_se"].any()

    def test_impact_only_is_mean_cholesky_factor(self):
        ents = var_entities()
        got = core.mean_group_var(ents, lags=1, horizon=0)
        chol = [np.linalg.cholesky(VAR(e).fit(1).sigma_u) for e in ents]
        np.testing.assert_allclose(got["orth_irfs"][0], np.mean(chol, axis=0), rtol=1e-8)

    def test_identical_entities_give_zero_se(self):
        e = var_entities()[0]
        got = core.mean_group_var([e, e.copy()], lags=2, horizon=3)
        for key in ("intercept_se", "coefs_se", "orth_irfs_se", "irf_path_se"):
            assert not np.asarray(got[key]).any()


def _mgv_error_cases():
    ents = var_entities(lengths=(40, 40, 40))
    nan = [e.copy() for e in ents]
    nan[1][5, 2] = np.nan
    short = [ents[0], ents[1][:4], ents[2]]
    return [
        ("one_entity", [ents[0]], {},
         "mean-group panel VAR (cross-entity dispersion needs N >= 2): needs at least 2 usable observations, got 1; "
         "reduce the horizon/lag order or supply more periods"),
        ("three_and_four_columns", [ents[0], np.ones((40, 4))], {},
         "dimension mismatch: every entity must observe the same variables (expected 3, got 4)"),
        ("columns_before_fits", [nan[1], np.ones((40, 4))], {},
         "dimension mismatch: every entity must observe the same variables (expected 3, got 4)"),
        ("no_trend_no_lags", ents, {"trend": "n", "lags": 0},
         ENTITY.format(0, "invalid argument: lags = 0 with Trend::None leaves no regressors; include a constant or "
                          "at least one lag")),
        ("nan_entity", nan, {}, ENTITY.format(1, "non-finite value (NaN or infinity) in endog")),
        ("short_entity", short, {"lags": 2},
         ENTITY.format(1, "insufficient observations: need at least 10 usable rows, got 4")),
        ("trend_upper_case", ents, {"trend": "C"}, 'unknown trend "C"; expected "c" or "n"'),
        ("trend_before_arrays", "not arrays", {"trend": "ct"}, 'unknown trend "ct"; expected "c" or "n"'),
        ("response_out_of_range", ents, {"response": 3, "impulse": 1},
         "mg_irf_path indices out of range: response=3, impulse=1, neqs=3"),
    ]


@pytest.mark.parametrize("name,ents,kw,message", _mgv_error_cases(), ids=[c[0] for c in _mgv_error_cases()])
def test_mean_group_var_errors(name, ents, kw, message):
    with pytest.raises(ValueError) as info:
        core.mean_group_var(ents, **kw)
    assert str(info.value) == message


# --- panel_mean_group -------------------------------------------------------------------------------------------


def hetero_panel(n_units=12, lengths=None, k=2, seed=4, factor=True):
    rng = np.random.default_rng(seed)
    lengths = lengths or [40] * n_units
    t_max = max(lengths)
    f = np.cumsum(rng.standard_normal(t_max)) * 0.3
    ys, xs = [], []
    for t in lengths:
        load = rng.standard_normal(k + 1)
        x = rng.standard_normal((t, k)) + (np.outer(f[:t], load[1:]) if factor else 0)
        b = np.linspace(0.5, 1.5, k) + 0.3 * rng.standard_normal(k)
        ys.append(1.0 + x @ b + (load[0] * f[:t] if factor else 0) + rng.standard_normal(t))
        xs.append(x)
    return ys, xs


def unit_designs(ys, xs, cce):
    """Each unit's design: constant, regressors and, for CCE, the cross-section averages."""
    ybar = np.mean(ys, axis=0) if cce else None
    xbar = np.mean(xs, axis=0) if cce else None
    return [np.column_stack([np.ones(len(y)), x] + ([ybar[:, None], xbar] if cce else [])) for y, x in zip(ys, xs)]


def lstsq_mean_group(ys, xs, cce):
    return [np.linalg.lstsq(d, y, rcond=None)[0][1:1 + x.shape[1]] for d, y, x in zip(unit_designs(ys, xs, cce), ys, xs)]


class TestPanelMeanGroup:
    @pytest.mark.parametrize("method,lengths", [("mg", None), ("mg", [30, 45, 25, 60, 33]), ("cce", None)])
    def test_matches_lstsq(self, method, lengths):
        ys, xs = hetero_panel(n_units=len(lengths) if lengths else 12, lengths=lengths)
        got = core.panel_mean_group(ys, xs, method=method)
        assert list(got) == ["coef", "se", "tstat", "coef_per_unit", "n_units", "k"]
        slopes = lstsq_mean_group(ys, xs, method == "cce")
        m, se = mean_se(slopes)
        np.testing.assert_allclose(got["coef"], m, rtol=1e-10)
        np.testing.assert_allclose(got["se"], se, rtol=1e-10)
        np.testing.assert_allclose(got["tstat"], m / se, rtol=1e-10)
        np.testing.assert_allclose(np.array(got["coef_per_unit"]), slopes, rtol=1e-9, atol=1e-12)
        assert (got["n_units"], got["k"]) == (len(ys), 2)

    @r_support.requires("plm")
    @pytest.mark.parametrize("method,model", [("mg", "mg"), ("cce", "cmg")])
    def test_matches_plm_on_produc(self, method, model, tmp_path):
        script = (
            "suppressMessages(library(plm)); data(Produc);"
            f"write.csv(Produc[, c('state','year','gsp','pcap','pc','emp','unemp')], '{tmp_path}/produc.csv',"
            " row.names=FALSE);"
            f"m <- pmg(log(gsp) ~ log(pcap) + log(pc) + log(emp) + unemp, data=Produc, model='{model}');"
            f"write.csv(data.frame(coef=coef(m), se=sqrt(diag(vcov(m)))), '{tmp_path}/fit.csv')")
        r_support.rscript("-e", script)
        df = pd.read_csv(tmp_path / "produc.csv")
        fit = pd.read_csv(tmp_path / "fit.csv", index_col=0)
        groups = [g.sort_values("year") for _, g in df.groupby("state", sort=False)]
        ys = [np.log(g["gsp"].to_numpy(float)) for g in groups]
        xs = [np.column_stack([np.log(g["pcap"]), np.log(g["pc"]), np.log(g["emp"]), g["unemp"]]).astype(float)
              for g in groups]
        got = core.panel_mean_group(ys, xs, method=method)
        slopes = ["log(pcap)", "log(pc)", "log(emp)", "unemp"]
        # Unit fits solve the normal equations, plm a QR: relative error up to cond(X_i)^2 eps
        # (the CCE designs, 17 x 10 with the averages, reach cond 1.2e5, so 3e-6).
        rtol = max(np.linalg.cond(d) ** 2 for d in unit_designs(ys, xs, method == "cce")) * np.finfo(float).eps
        np.testing.assert_allclose(got["coef"], fit.loc[slopes, "coef"].to_numpy(), rtol=rtol)
        np.testing.assert_allclose(got["se"], fit.loc[slopes, "se"].to_numpy(), rtol=rtol)

    def test_identical_units_zero_se(self):
        ys, xs = hetero_panel(n_units=1)
        got = core.panel_mean_group(ys * 3, xs * 3)
        assert not got["se"].any() and np.isinf(got["tstat"]).all()


def _pmg_common():
    return ("the pooled long-run cross-product matrix A = sum_i (phi_i^2 / sigma_i^2) Xtilde_i' Xtilde_i is not "
            "positive definite; the partialled long-run regressors are collinear across the panel, so the pooled "
            "long-run coefficient theta is not identified")


UNIT_OLS = "per-unit OLS failed for unit {}: "
TOO_FEW = ("the panel has N = {} unit(s); the mean-group estimator needs at least 2 units because its standard "
           "error is the cross-unit sample covariance of the per-unit slopes divided by N")
TOO_SHORT = ("unit {} spans {} period(s); the pooled-mean-group ARDL(1,1) error-correction form loses one period to "
             "the lag and one to the first difference and then regresses on the error-correction term plus "
             "[const, \u0394x], so it needs at least {} periods for this many long-run regressors")


def _mg_error_cases():
    ys, xs = hetero_panel(n_units=5, lengths=[10] * 5)
    nan_ys = [y.copy() for y in ys]
    nan_ys[2][4] = np.nan
    three = xs[:3] + [np.ones((10, 3)), xs[4]]
    short_rows = [xs[0], xs[1][:9]] + xs[2:]
    uneven_ys, uneven_xs = hetero_panel(n_units=2, lengths=[20, 25])
    tiny_ys = ys[:1] + [ys[1][:3]] + ys[2:]
    tiny_xs = xs[:1] + [xs[1][:3]] + xs[2:]
    return [
        ("unequal_lengths", ys[:3], xs[:2], {}, "ys and xs must have the same number of units; got 3 and 2"),
        ("one_unit_mg", ys[:1], xs[:1], {}, TOO_FEW.format(1)),
        ("one_unit_cce", ys[:1], xs[:1], {"method": "cce"}, TOO_FEW.format(1)),
        ("method_case_before_units", ys[:1], xs[:1], {"method": "MG"}, 'unknown method "MG"; expected "mg" or "cce"'),
        ("slope_dimension", ys, three, {},
         "unit 3 has 3 regressor(s) but the first unit had 2; every unit must share the same slope dimension k "
         "for the mean-group average to be defined"),
        ("column_length", ys, short_rows, {},
         "unit 1: regressor column 0 has 9 observations but the response has 10; each unit's columns must be "
         "index-aligned with its own y"),
        ("no_columns", ys, [np.ones((10, 0))] * 5, {},
         "unit 0 has no regressors; supply at least one x column (the intercept is added internally and is never "
         "averaged)"),
        ("unbalanced_cce", uneven_ys, uneven_xs, {"method": "cce"},
         "unit 1 spans 25 periods but the first unit spanned 20; the CCE estimator needs a balanced panel so the "
         "per-period cross-section averages line up across units"),
        ("t_equals_k_plus_1", tiny_ys, tiny_xs, {},
         UNIT_OLS.format(1) + "n = 3 observations with k = 3 regressors leaves no residual degrees of freedom "
         "(requires n > k); standard errors and the n/(n-k) small-sample correction are undefined"),
        ("nan_cce_fails_at_unit_0", nan_ys, xs, {"method": "cce"},
         UNIT_OLS.format(0) + "OLS design column: contains a non-finite value (NaN) at index 4; HAC estimators do "
         "not skip missing values silently \u2014 drop or impute NaN/inf observations before estimating"),
    ]


@pytest.mark.parametrize("name,ys,xs,kw,message", _mg_error_cases(), ids=[c[0] for c in _mg_error_cases()])
def test_panel_mean_group_errors(name, ys, xs, kw, message):
    with pytest.raises(ValueError) as info:
        core.panel_mean_group(ys, xs, **kw)
    assert str(info.value) == message


# --- panel_pmg --------------------------------------------------------------------------------------------------


def pmg_panel(lengths=(50,) * 8, theta=(1.0, -0.5), seed=6):
    """Cointegrated ARDL(1,1) units: y adjusts to theta'x at a unit-specific speed."""
    rng = np.random.default_rng(seed)
    k = len(theta)
    ys, xs = [], []
    for t in lengths:
        x = np.cumsum(rng.standard_normal((t, k)), axis=0)
        phi = -rng.uniform(0.2, 0.8)
        y = np.zeros(t)
        y[0] = x[0] @ theta
        for s in range(1, t):
            y[s] = y[s - 1] + phi * (y[s - 1] - x[s - 1] @ theta) + 0.5 + 0.3 * (x[s] - x[s - 1]).sum() \
                + rng.standard_normal() * rng.uniform(0.3, 1.0)
        ys.append(y)
        xs.append(x)
    return ys, xs


def grunfeld_units(logs=True):
    """Investment on firm value and capital, one unit per firm. In logs the concentrated likelihood peaks;
    in levels it keeps rising along a ray in theta, so the back-fitting never settles."""
    g = sm.datasets.grunfeld.load_pandas().data
    groups = [d.sort_values("year") for _, d in g.groupby("firm", sort=False)]
    f = np.log if logs else np.asarray
    return ([f(d["invest"].to_numpy(float)) for d in groups],
            [f(d[["value", "capital"]].to_numpy(float)) for d in groups])


def partial(ys, xs):
    """Residuals of dy, y_{t-1} and x_{t-1} on [1, dx] per unit."""
    out = []
    for y, x in zip(ys, xs):
        w = np.column_stack([np.ones(len(y) - 1), np.diff(x, axis=0)])
        res = lambda v: v - w @ np.linalg.lstsq(w, v, rcond=None)[0]  # noqa: E731
        out.append((res(np.diff(y)), res(y[:-1]), np.column_stack([res(c) for c in x[:-1].T])))
    return out


def concentrated(units, theta):
    phi, sigma2 = [], []
    for dy, yl, xl in units:
        xi = yl - xl @ theta
        p = xi @ dy / (xi @ xi)
        phi.append(p)
        sigma2.append(np.mean((dy - p * xi) ** 2))
    phi, sigma2 = np.array(phi), np.array(sigma2)
    n = np.array([len(u[0]) for u in units])
    loglik = np.sum(-0.5 * n * (1 + np.log(2 * np.pi) + np.log(sigma2)))
    a = sum(p * p / s * xl.T @ xl for p, s, (dy, yl, xl) in zip(phi, sigma2, units))
    return phi, sigma2, loglik, a


class TestPanelPmg:
    @pytest.mark.parametrize("case", ["balanced", "unbalanced", "grunfeld"])
    def test_maximises_concentrated_likelihood(self, case):
        if case == "grunfeld":
            ys, xs = grunfeld_units()
        else:
            ys, xs = pmg_panel(lengths=(50,) * 8 if case == "balanced" else (35, 60, 44, 52, 29, 70))
        got = core.panel_pmg(ys, xs)
        assert list(got) == ["theta", "theta_se", "phi_bar", "phi", "sigma2", "loglik", "iterations", "n_units",
                             "k"]
        units = partial(ys, xs)
        neg = lambda th: -concentrated(units, th)[2]  # noqa: E731
        # From theta = 0, where the back-fitting starts: a local search finds the same peak.
        res = optimize.minimize(neg, np.zeros(2), method="BFGS", options={"gtol": 1e-10})
        res = optimize.minimize(neg, res.x, method="Nelder-Mead",
                                options={"xatol": 1e-12, "fatol": 1e-14, "maxiter": 20000})
        np.testing.assert_allclose(got["theta"], res.x, rtol=1e-6, atol=1e-6)
        phi, sigma2, loglik, a = concentrated(units, got["theta"])
        np.testing.assert_allclose(got["phi"], phi, rtol=1e-6)
        np.testing.assert_allclose(got["sigma2"], sigma2, rtol=1e-6)
        np.testing.assert_allclose(got["phi_bar"], phi.mean(), rtol=1e-6)
        np.testing.assert_allclose(got["loglik"], loglik, rtol=1e-6)
        assert got["loglik"] >= -res.fun - 1e-8
        np.testing.assert_allclose(got["theta_se"], np.sqrt(np.diag(np.linalg.inv(a))), rtol=1e-6)
        assert got["iterations"] >= 1 and (got["n_units"], got["k"]) == (len(ys), 2)

    def test_scale_of_y_does_not_block_convergence(self):
        # Near the fixed point a step is a rounding step of theta: relative, not absolute.
        ys, xs = pmg_panel()
        base = core.panel_pmg(ys, xs)
        big = core.panel_pmg([y * 1e5 for y in ys], xs)
        np.testing.assert_allclose(big["theta"], base["theta"] * 1e5, rtol=1e-8)
        np.testing.assert_allclose(big["phi"], base["phi"], rtol=1e-8)

    def test_five_periods_fit_with_one_regressor(self):
        ys, xs = pmg_panel(lengths=(5,) * 6, theta=(1.0,), seed=3)
        got = core.panel_pmg(ys, xs)
        assert np.isfinite(got["theta"]).all() and (got["sigma2"] > 0).all()


def _pmg_error_cases():
    ys, xs = pmg_panel(lengths=(30,) * 4)
    nan_ys = [y.copy() for y in ys]
    nan_ys[2][7] = np.nan
    twin = [np.column_stack([x[:, 0], x[:, 0]]) for x in xs]
    const = [y.copy() for y in ys]
    const[1][:] = 3.0
    y4, x4 = pmg_panel(lengths=(30, 4, 30), theta=(1.0,))
    return [
        ("unequal_lengths", ys, xs[:3], "ys and xs must have the same number of units; got 4 and 3"),
        ("one_unit", ys[:1], xs[:1], TOO_FEW.format(1)),
        ("four_periods_one_regressor", y4, x4, TOO_SHORT.format(1, 4, 5)),
        ("nan_y", nan_ys, xs,
         UNIT_OLS.format(2) + "OLS response: contains a non-finite value (NaN) at index 6; HAC estimators do not "
         "skip missing values silently \u2014 drop or impute NaN/inf observations before estimating"),
        ("identical_columns", ys, twin,
         UNIT_OLS.format(0) + "OLS normal equations: the regressor cross-product matrix X'X is numerically singular "
         "(collinear columns); drop redundant regressors \u2014 a common cause is passing the constant column "
         "twice"),
        ("constant_y_unit", const, xs, _pmg_common()),
        ("grunfeld_levels_drift", *grunfeld_units(logs=False),
         "the pooled-mean-group concentrated-likelihood iteration did not converge within 1000 iterations; the "
         "panel may be too short or too weakly cointegrated to pin the pooled long run"),
    ]


@pytest.mark.parametrize("name,ys,xs,message", _pmg_error_cases(), ids=[c[0] for c in _pmg_error_cases()])
def test_panel_pmg_errors(name, ys, xs, message):
    with pytest.raises(ValueError) as info:
        core.panel_pmg(ys, xs)
    assert str(info.value) == message


@pytest.mark.parametrize("fn,bad", [
    ("mean_group_var", "entities"), ("panel_mean_group", "xs"), ("panel_pmg", "ys"),
])
def test_list_arguments_refuse_str(fn, bad):
    ys, xs = pmg_panel(lengths=(30,) * 3)
    kwargs = {"entities": [np.column_stack([y, x]) for y, x in zip(ys, xs)]} if fn == "mean_group_var" \
        else {"ys": ys, "xs": xs}
    kwargs[bad] = "abc"
    with pytest.raises(TypeError) as info:
        getattr(core, fn)(**kwargs)
    assert f"while processing '{bad}'" in info.value.__notes__


def test_method_type_checked_before_unit_count():
    ys, xs = hetero_panel(n_units=3)
    with pytest.raises(TypeError) as info:
        core.panel_mean_group(ys, xs[:2], method=1)
    assert "while processing 'method'" in info.value.__notes__


def test_signatures():
    import inspect
    assert str(inspect.signature(core.mean_group_var)) == (
        "(entities, lags=1, trend='c', horizon=10, response=0, impulse=0)")
    assert str(inspect.signature(core.panel_mean_group)) == "(ys, xs, method='mg')"
    assert str(inspect.signature(core.panel_pmg)) == "(ys, xs)"
    assert core.mean_group_var.__doc__.splitlines()[0] == (
        "Pesaran-Smith (1995) mean-group panel VAR: fit a reduced-form VAR(p)")
