"""VAR estimation, impulse responses, FEVD, forecasts and Granger tests,
compared with statsmodels' VAR on the US macro data and on simulated data."""
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest
from numpy.testing import assert_allclose
from statsmodels.tsa.api import VAR

TOL = dict(rtol=1e-8, atol=1e-10)


def stable_var2(t=300, seed=7):
    """A stable VAR(2) in three variables with correlated errors."""
    rng = np.random.default_rng(seed)
    a1 = np.array([[0.5, 0.1, 0.0], [0.2, 0.3, -0.1], [0.0, 0.25, 0.4]])
    a2 = np.array([[-0.2, 0.0, 0.05], [0.0, 0.1, 0.0], [0.1, -0.05, 0.1]])
    chol = np.array([[1.0, 0.0, 0.0], [0.4, 0.8, 0.0], [-0.3, 0.2, 0.6]])
    y = np.zeros((t + 50, 3))
    for s in range(2, t + 50):
        y[s] = [1.0, -0.5, 0.2] + a1 @ y[s - 1] + a2 @ y[s - 2] + chol @ rng.standard_normal(3)
    return y[50:]


CASES = [
    ("macro", 1, "c"),
    ("macro", 2, "c"),
    ("macro", 4, "c"),
    ("macro", 2, "n"),
    ("sim", 2, "c"),
    ("sim", 3, "n"),
]


@pytest.fixture(params=CASES, ids=lambda c: f"{c[0]}-p{c[1]}-{c[2]}")
def case(request, gdp_cons_infl_tbill):
    name, lags, trend = request.param
    data = gdp_cons_infl_tbill if name == "macro" else stable_var2()
    return data, lags, trend, VAR(data).fit(lags, trend=trend)


def test_fit_matches_statsmodels(core, case):
    data, lags, trend, ref = case
    out = core.var_fit(data, lags, trend)
    assert list(out) == ["params", "sigma_u", "llf", "aic", "bic", "hqic", "max_root", "min_root", "is_stable"]
    assert_allclose(out["params"], ref.params, **TOL)
    assert_allclose(out["sigma_u"], ref.sigma_u, **TOL)
    for key in ("llf", "aic", "bic", "hqic"):
        assert_allclose(out[key], getattr(ref, key), rtol=1e-8)
    moduli = np.abs(ref.roots)
    assert_allclose([out["max_root"], out["min_root"]], [moduli.max(), moduli.min()], rtol=1e-8)
    assert out["is_stable"] is bool(ref.is_stable())


@pytest.mark.parametrize("orth", [False, True])
@pytest.mark.parametrize("cumulative", [False, True])
def test_irf_matches_statsmodels(core, case, orth, cumulative):
    data, lags, trend, ref = case
    irf = ref.irf(12)
    expected = {
        (False, False): irf.irfs,
        (True, False): irf.orth_irfs,
        (False, True): irf.cum_effects,
        (True, True): irf.orth_cum_effects,
    }[orth, cumulative]
    out = core.var_irf(data, lags, 12, orth, trend, cumulative)
    assert_allclose(np.array(out), expected, **TOL)


def test_fevd_matches_statsmodels(core, case):
    data, lags, trend, ref = case
    out = np.array(core.var_fevd(data, lags, 9, trend))
    assert out.shape == (data.shape[1], 9, data.shape[1])  # [variable][horizon][shock]
    assert_allclose(out, ref.fevd(9).decomp, **TOL)
    assert_allclose(out.sum(axis=2), 1.0, rtol=1e-12)


@pytest.mark.parametrize("steps, alpha", [(1, 0.05), (8, 0.05), (12, 0.32)])
def test_forecast_interval_matches_statsmodels(core, case, steps, alpha):
    data, lags, trend, ref = case
    out = core.var_forecast(data, lags, steps, alpha, trend)
    assert list(out) == ["point", "lower", "upper"]
    point, lower, upper = ref.forecast_interval(data[-lags:], steps, alpha)
    for key, expected in zip(("point", "lower", "upper"), (point, lower, upper)):
        assert_allclose(out[key], expected, **TOL)


@pytest.mark.parametrize("caused, causing", [([0], [1]), ([1], [0, 2]), ([2, 0], [1]), ([0], [0])])
def test_granger_matches_statsmodels(core, case, caused, causing):
    data, lags, trend, ref = case
    out = core.var_granger(data, caused, causing, lags, trend)
    res = ref.test_causality(caused, causing, kind="f")
    assert list(out) == ["statistic", "p_value", "df_num", "df_den"]
    assert_allclose(out["statistic"], res.test_statistic, rtol=1e-8)
    assert_allclose(out["p_value"], res.pvalue, rtol=1e-7, atol=1e-300)
    assert (out["df_num"], out["df_den"]) == tuple(res.df)


def test_var0_and_horizon_zero(core, gdp_cons_infl_tbill):
    """A VAR(0) has no roots and is stable; at horizon 0 the responses are
    the identity and the Cholesky factor of sigma_u."""
    fit = core.var_fit(gdp_cons_infl_tbill, 0)
    assert_allclose(fit["params"], [gdp_cons_infl_tbill.mean(axis=0)], rtol=1e-12)
    assert (fit["max_root"], fit["min_root"], fit["is_stable"]) == (0.0, np.inf, True)
    assert_allclose(core.var_irf(gdp_cons_infl_tbill, 0, 3, orth=False), [np.eye(4)] + [np.zeros((4, 4))] * 3)

    sigma_u = np.array(core.var_fit(gdp_cons_infl_tbill, 2)["sigma_u"])
    assert_allclose(core.var_irf(gdp_cons_infl_tbill, 2, 0, orth=False), [np.eye(4)])
    assert_allclose(core.var_irf(gdp_cons_infl_tbill, 2, 0), [np.linalg.cholesky(sigma_u)], rtol=1e-12)
    fevd = core.var_fevd(gdp_cons_infl_tbill, 2, 1)
    assert fevd[0] == [[1.0, 0.0, 0.0, 0.0]]


def test_explosive_var_is_not_stable(core):
    """A mildly explosive process: min_root < 1 and is_stable False."""
    rng = np.random.default_rng(3)
    y = np.zeros((200, 2))
    for t in range(1, 200):
        y[t] = [[1.03, 0.0], [0.2, 0.5]] @ y[t - 1] + rng.standard_normal(2)
    out = core.var_fit(y, 1)
    ref = VAR(y).fit(1)
    assert out["is_stable"] is bool(ref.is_stable()) is False
    assert out["min_root"] < 1
    assert_allclose(out["min_root"], np.abs(ref.roots).min(), rtol=1e-8)


def _rows(n, k=2, seed=1):
    return np.random.default_rng(seed).standard_normal((n, k))


def _with_nan():
    y = _rows(50)
    y[10, 1] = np.nan
    return y


def _collinear():
    y = _rows(60)
    return np.column_stack([y, y[:, 0]])


ERRORS = [
    # trend, checked before any estimation
    ("var_fit", (_with_nan(), 2, "C"), 'unknown trend "C"; expected "c" or "n"'),
    ("var_irf", (_rows(50),), dict(trend="ct"), 'unknown trend "ct"; expected "c" or "n"'),
    # estimation
    ("var_fit", (_with_nan(), 0, "n"),
     "invalid argument: lags = 0 with Trend::None leaves no regressors; include a constant or at least one lag"),
    ("var_fit", (np.zeros((5, 0)),), "dimension mismatch: endog must have at least one column (expected 1, got 0)"),
    ("var_fit", (_with_nan(),), "non-finite value (NaN or infinity) in endog"),
    ("var_fit", (np.full((3, 2), np.inf),), "non-finite value (NaN or infinity) in endog"),
    ("var_fevd", (_rows(7),), "insufficient observations: need at least 8 usable rows, got 7"),
    ("var_fit", (_rows(9), 2**40), "insufficient observations: need at least 3298534883330 usable rows, got 9"),
    ("var_fit", (_collinear(), 1), "matrix is not positive definite: Z'Z (regressors are collinear)"),
    ("var_fit", (np.ones((30, 2)), 1), "matrix is not positive definite: Z'Z (regressors are collinear)"),
    # operations, after a successful fit
    ("var_fevd", (_rows(50), 2, 0), "invalid argument: fevd needs at least one period"),
    ("var_forecast", (_rows(50), 2, 0), "invalid argument: forecast needs at least one step"),
    ("var_forecast", (_rows(50), 2, 4, 1.0), "invalid argument: alpha must lie strictly between 0 and 1"),
    ("var_forecast", (_rows(50), 2, 4, float("nan")), "invalid argument: alpha must lie strictly between 0 and 1"),
    ("var_forecast", (_rows(7), 2, 4, 0.0), "insufficient observations: need at least 8 usable rows, got 7"),
    ("var_granger", (_rows(50), [], [1]), "invalid argument: caused/causing index sets must be non-empty"),
    ("var_granger", (_rows(50), [0], []), "invalid argument: caused/causing index sets must be non-empty"),
    ("var_granger", (_rows(50), [0, 0], [1]),
     "invalid argument: caused/causing index sets must not contain duplicates"),
    ("var_granger", (_rows(50), [0], [1, 2]), "dimension mismatch: variable index out of range (expected 2, got 2)"),
    ("var_granger", (_rows(50), [0], [1], 0), "invalid argument: Granger causality needs at least one lag"),
]


@pytest.mark.parametrize("case", ERRORS, ids=lambda c: c[-1][:48])
def test_errors(core, case):
    name, args, *kwargs, message = case
    with pytest.raises(ValueError) as exc:
        getattr(core, name)(*args, **(kwargs[0] if kwargs else {}))
    assert str(exc.value) == message


@pytest.mark.parametrize(
    "call, exc",
    [
        (lambda c, y: c.var_fit(y.tolist()), TypeError),
        (lambda c, y: c.var_fit(y, -1, "bad"), OverflowError),
        (lambda c, y: c.var_irf(y, 2, 10, 1), TypeError),
        (lambda c, y: c.var_granger(y, "0", [1]), TypeError),
        (lambda c, y: c.var_granger(y, [0], [-1]), OverflowError),
    ],
)
def test_conversion_errors_come_first(core, call, exc):
    """Argument conversion fails before the trend check and the fit."""
    with pytest.raises(exc):
        call(core, np.full((5, 2), np.nan))


@pytest.mark.parametrize(
    "name, signature",
    [
        ("var_fit", '(data, lags=2, trend="c")'),
        ("var_irf", '(data, lags=2, horizon=10, orth=True, trend="c", cumulative=False)'),
        ("var_fevd", '(data, lags=2, horizon=10, trend="c")'),
        ("var_forecast", '(data, lags=2, steps=8, alpha=0.05, trend="c")'),
        ("var_granger", '(data, caused, causing, lags=2, trend="c")'),
    ],
)
def test_text_signatures(core, name, signature):
    assert getattr(core, name).__text_signature__ == signature


def test_fevd_docstring_describes_the_layout(core):
    assert core.var_fevd.__doc__ == (
        "Forecast-error variance decomposition: `fevd[i][h][j]` is the share of\n"
        "variable i's (h + 1)-step forecast-error variance attributed to shock j."
    )


def test_quickstart_runs(tmp_path):
    """The README's first command: the example analysis runs end to end."""
    import velkor

    root = pathlib.Path(__file__).resolve().parent.parent
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(velkor.__file__).parent.parent))
    proc = subprocess.run([sys.executable, str(root / "examples" / "quickstart.py")], env=env, cwd=tmp_path,
                          capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr
    assert "HQIC picks lags = 2." in proc.stdout
    assert (tmp_path / "quickstart_irf.png").stat().st_size > 10_000

