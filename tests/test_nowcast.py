"""Dynamic factor model nowcasts, compared with a two-step fit written out in
NumPy and statsmodels (VAR, MLEModel smoothing) and with statsmodels'
DynamicFactor maximum likelihood."""
import warnings

import numpy as np
import pandas as pd
import pytest
from numpy.testing import assert_allclose
from statsmodels.tsa.api import VAR, AutoReg
from statsmodels.tsa.statespace.dynamic_factor import DynamicFactor
from statsmodels.tsa.statespace.mlemodel import MLEModel

import velkor._core as core


def factor_panel(t, n, r, seed, noise=0.7):
    """r factors from a stationary VAR(1) with random loadings, plus noise of unequal scales and levels."""
    rng = np.random.default_rng(seed)
    a = 0.7 * np.eye(r) + 0.1 * rng.standard_normal((r, r))
    f = np.zeros((t, r))
    for s in range(1, t):
        f[s] = a @ f[s - 1] + rng.standard_normal(r)
    lam = rng.standard_normal((n, r)) + 0.5
    x = f @ lam.T + noise * rng.standard_normal((t, n))
    return x * rng.uniform(0.5, 3.0, n) + rng.uniform(-5, 5, n)


def ragged(x, pattern, seed=0):
    """Blank cells at the edge: 'one' = some cells of the last row, 'two' = of the last two rows, 'all' = the last row."""
    x = x.copy()
    rng = np.random.default_rng(seed)
    n = x.shape[1]
    if pattern == "one":
        x[-1, rng.choice(n, n // 2, replace=False)] = np.nan
    elif pattern == "two":
        x[-2, rng.choice(n, n // 3, replace=False)] = np.nan
        x[-1, rng.choice(n, 2 * n // 3, replace=False)] = np.nan
    elif pattern == "all":
        x[-1] = np.nan
    return x


def training_rows(x):
    bad = ~np.isfinite(x).all(axis=1)
    return int(np.argmax(bad)) if bad.any() else len(x)


def two_step_params(train, r, p):
    """Doz-Giannone-Reichlin two step: standardised PCA (largest |loading| positive), R_i from the common
    component, a VAR(p) without trend on the factors with the ML residual covariance."""
    mu, sd = train.mean(0), train.std(0)
    z = (train - mu) / sd
    u, s, vt = np.linalg.svd(z, full_matrices=False)
    f, lam = (u * s)[:, :r], vt.T[:, :r].copy()
    for k in range(r):
        if lam[np.argmax(np.abs(lam[:, k])), k] < 0:
            f[:, k] *= -1
            lam[:, k] *= -1
    resid_var = ((z - f @ lam.T) ** 2).mean(0)
    if r == 1:  # statsmodels' VAR needs two variables; AutoReg's sigma2 is also ssr / nobs
        ar = AutoReg(f[:, 0], p, trend="n").fit()
        return mu, sd, lam, ar.params[None, :], np.array([[ar.sigma2]]), resid_var
    var = VAR(f).fit(p, trend="n")
    return mu, sd, lam, np.hstack(list(var.coefs)), var.sigma_u_mle, resid_var


def sm_smooth(y, lam, ar, cov, resid_var):
    """statsmodels smoothing of the companion state space at fixed parameters."""
    res = sm_results(y, lam, ar, cov, resid_var)
    return res.llf, res.smoothed_state[:lam.shape[1]].T


def sm_results(y, lam, ar, cov, resid_var):
    n, r = lam.shape
    m = ar.shape[1]
    mod = MLEModel(y, k_states=m, k_posdef=r, initialization="stationary")
    design = np.zeros((n, m))
    design[:, :r] = lam
    trans = np.zeros((m, m))
    trans[:r] = ar
    trans[r:, :-r] = np.eye(m - r)
    sel = np.zeros((m, r))
    sel[:r] = np.eye(r)
    mod["design"], mod["obs_cov"], mod["transition"] = design, np.diag(resid_var), trans
    mod["selection"], mod["state_cov"] = sel, cov
    return mod.smooth([])


def check_two_step(x, r, p):
    out = core.dfm_nowcast(x, n_factors=r, factor_order=p)
    assert list(out) == ["nowcast", "edge_factor", "loglik", "fit_loglik", "smoothed_factors", "n_factors",
                         "factor_order"]
    tr = training_rows(x)
    mu, sd, lam, ar, cov, rv = two_step_params(x[:tr], r, p)
    fit_llf, fit_f = sm_smooth((x[:tr] - mu) / sd, lam, ar, cov, rv)
    llf, f = sm_smooth((x - mu) / sd, lam, ar, cov, rv)
    assert_allclose(out["fit_loglik"], fit_llf, rtol=1e-8)
    assert_allclose(out["loglik"], llf, rtol=1e-8)
    assert_allclose(np.array(out["smoothed_factors"]), fit_f, atol=1e-6)
    assert_allclose(out["edge_factor"], f[-1], atol=1e-6)
    assert_allclose(out["nowcast"], mu + sd * (lam @ f[-1]), atol=1e-6 * np.abs(mu + sd).max())
    assert (out["n_factors"], out["factor_order"]) == (r, p)
    return out


@pytest.mark.parametrize("r,p,pattern", [(1, 1, "one"), (1, 2, "two"), (2, 1, "all"), (2, 2, "one"),
                                         (3, 3, "two"), (1, 3, "none"), (2, 3, "all")])
def test_two_step_matches_statsmodels(r, p, pattern):
    x = ragged(factor_panel(120, 9, r, seed=10 * r + p), pattern, seed=p)
    out = check_two_step(x, r, p)
    tr = training_rows(x)
    assert len(out["smoothed_factors"]) == tr
    if pattern == "none":
        assert out["fit_loglik"] == out["loglik"]


def test_two_step_el_nino_ragged_year():
    from statsmodels.datasets import elnino
    x = elnino.load_pandas().data.iloc[:, 1:].to_numpy(dtype=float)  # years x months
    x[-1, 7:] = np.nan
    check_two_step(x, 2, 1)
    check_two_step(x, 1, 2)


def test_nowcast_is_common_component_where_observed():
    x = ragged(factor_panel(80, 6, 1, seed=3), "one", seed=4)
    out = core.dfm_nowcast(x, 1, 1)
    observed = np.isfinite(x[-1])
    assert observed.any()
    assert not np.allclose(out["nowcast"][observed], x[-1, observed])
    mu, sd, lam, *_ = two_step_params(x[:-1], 1, 1)
    assert_allclose(out["nowcast"], mu + sd * lam[:, 0] * out["edge_factor"][0], rtol=1e-12)


@pytest.mark.parametrize("p,seed", [(1, 31), (2, 33), (3, 31)])
def test_mle_matches_dynamic_factor(p, seed):
    # Seeds where statsmodels' own search reaches the optimum (on others it stops at a lower likelihood).
    x = factor_panel(100, 4, 1, seed=seed, noise=0.5)
    x[-1, :2] = np.nan
    tr = training_rows(x)
    out = core.dfm_nowcast(x, 1, p, method="mle")
    assert out["n_factors"] == 1 and len(out["smoothed_factors"]) == tr
    train = x[:tr]
    mu = train.mean(0)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        mod = DynamicFactor(train - mu, k_factors=1, factor_order=p, error_cov_type="diagonal")
        res = mod.fit(disp=False)
        full = DynamicFactor(x - mu, k_factors=1, factor_order=p, error_cov_type="diagonal").smooth(res.params)
    assert out["fit_loglik"] >= res.llf - 1e-3
    f_edge = full.smoothed_state[0, -1]
    lam = res.params[:4]
    assert_allclose(abs(out["edge_factor"][0]), abs(f_edge), rtol=1e-3)
    assert_allclose(out["nowcast"], mu + lam * f_edge, rtol=1e-3)


@pytest.mark.parametrize("method", ["two_step", "mle"])
def test_balanced_panel_fit_equals_whole(method):
    x = factor_panel(60, 4, 1, seed=7)
    out = core.dfm_nowcast(x, 1, 1, method=method)
    assert out["fit_loglik"] == out["loglik"]
    assert len(out["smoothed_factors"]) == 60


def _panel(t=30, n=4, seed=1):
    return factor_panel(t, n, 1, seed)


def _with(x, **cells):
    x = x.copy()
    for (i, j), v in cells.get("set", {}).items():
        x[i, j] = v
    return x


BASE = _panel()
TWO_ROWS = _panel()[:2].copy()
TWO_ROWS = np.vstack([TWO_ROWS, np.full((1, 4), np.nan)])
CONST = _panel()
CONST[:, 2] = 1.5
ALL_NAN_COL = _panel()
ALL_NAN_COL[:, 1] = np.nan
SHORT = _panel(t=4)


@pytest.mark.parametrize("data,kwargs,message", [
    (BASE, dict(n_factors=2, method="MLE"), 'unknown method "MLE"; expected "two_step" or "mle"'),
    (np.full((3, 4), np.nan), dict(method="MLE"), 'unknown method "MLE"; expected "two_step" or "mle"'),
    (BASE, dict(n_factors=2, method="mle"), 'method="mle" supports a single factor only (n_factors=1)'),
    (BASE, dict(n_factors=0, method="mle"), 'method="mle" supports a single factor only (n_factors=1)'),
    (_with(BASE, set={(0, 1): np.nan}), dict(method="mle", factor_order=0), "empty input: training panel is empty"),
    (BASE, dict(method="mle", factor_order=0), "invalid argument: factor_order must be at least 1"),
    (BASE[:2], dict(method="mle", factor_order=2),
     "invalid argument: training panel must have more observations than factor_order"),
    (_with(BASE, set={(0, 1): np.nan}), {}, "empty input: training panel is empty"),
    (ALL_NAN_COL, {}, "empty input: training panel is empty"),
    (_with(BASE, set={(0, 3): np.inf}), {}, "empty input: training panel is empty"),
    (BASE, dict(n_factors=0), "invalid argument: n_factors and factor_order must both be at least 1"),
    (BASE, dict(factor_order=0), "invalid argument: n_factors and factor_order must both be at least 1"),
    (BASE, dict(n_factors=5), "invalid argument: n_factors cannot exceed the number of series"),
    (TWO_ROWS, dict(n_factors=3),
     "factor-model error: invalid factor count: number of factors must satisfy 1 <= r <= min(n, N) "
     "(requested 3, max 2)"),
    (BASE[:1], {}, "factor-model error: invalid argument: at least two observations are required to "
                   "standardize the panel"),
    (CONST, {}, "factor-model error: panel column 2 has zero variance and cannot be standardized"),
    (CONST, dict(method="mle"), "factor-model error: panel column 2 has zero variance and cannot be standardized"),
    (SHORT, dict(factor_order=2), "factor VAR error: insufficient observations: need at least 5 usable rows, got 4"),
    (_with(BASE, set={(25, 1): np.nan, (28, 2): -np.inf}), {},
     "non-finite value (NaN or infinity) in panel data (entries must be finite or NaN-for-missing)"),
    (_with(BASE, set={(25, 1): np.nan, (28, 2): np.inf}), dict(method="mle"),
     "non-finite value (NaN or infinity) in panel data (entries must be finite or NaN-for-missing)"),
])
def test_errors(data, kwargs, message):
    with pytest.raises(ValueError) as e:
        core.dfm_nowcast(data, **kwargs)
    assert str(e.value) == message



def vintages(t, n, r, seed, releases, blanks):
    """A new vintage with `blanks` missing cells and an old one missing `releases` more."""
    x = factor_panel(t, n, r, seed)
    new = x.copy()
    for cell in blanks:
        new[cell] = np.nan
    old = new.copy()
    for cell in releases:
        old[cell] = np.nan
    return old, new


NEWS_CASES = [
    # r, p, target (series, period or None), released cells, cells missing in both
    (1, 1, (1, None), [(-1, 0), (-2, 2), (-2, 4)], [(-1, 1), (-1, 3), (-2, 1)]),
    (1, 2, (3, None), [(-3, 1), (-1, 2), (-1, 4), (-2, 0)], [(-1, 3), (-1, 0), (-2, 3)]),
    (2, 1, (0, 57), [(-3, 0), (-2, 1), (-1, 5), (-3, 4)], [(-1, 0), (-2, 0), (-1, 2)]),
    (2, 2, (4, None), [(-2, 2), (-1, 0), (-1, 1), (-2, 5), (-3, 3)], [(-1, 4), (-2, 4), (-3, 4)]),
]


@pytest.mark.parametrize("r,p,target,releases,blanks", NEWS_CASES)
def test_news_matches_statsmodels(r, p, target, releases, blanks):
    old, new = vintages(60, 6, r, 40 + 3 * r + p, releases, blanks)
    i, b = target
    out = core.dfm_news(old, new, target_series=i, target_period=b, n_factors=r, factor_order=p)
    b = 59 if b is None else b
    assert list(out) == ["target_series", "target_period", "old_nowcast", "new_nowcast", "total_revision",
                         "contributions"]
    assert (out["target_series"], out["target_period"]) == (i, b)
    mu, sd, lam, ar, cov, rv = two_step_params(old[:training_rows(old)], r, p)
    names = [f"s{j}" for j in range(old.shape[1])]
    res_old = sm_results(pd.DataFrame((old - mu) / sd, columns=names), lam, ar, cov, rv)
    res_new = sm_results(pd.DataFrame((new - mu) / sd, columns=names), lam, ar, cov, rv)
    news = res_new.news(res_old, impact_date=b, impacted_variable=names[i], comparison_type="previous")
    det = news.details_by_impact.reset_index()
    ref = {(int(row["update date"]), names.index(row["updated variable"])): row for _, row in det.iterrows()}
    cells = sorted((t % 60, j) for t, j in releases)
    assert [(c["period"], c["series"]) for c in out["contributions"]] == cells
    for c in out["contributions"]:
        assert list(c) == ["series", "period", "actual", "forecast", "news", "weight", "contribution"]
        j, row = c["series"], ref[(c["period"], c["series"])]
        assert_allclose(c["forecast"], mu[j] + sd[j] * row["forecast (prev)"], rtol=1e-6, atol=1e-6)
        assert_allclose(c["actual"], mu[j] + sd[j] * row["observed"], rtol=1e-12)
        assert_allclose(c["news"], sd[j] * row["news"], rtol=1e-6, atol=1e-6)
        assert_allclose(c["weight"], row["weight"] * sd[i] / sd[j], rtol=1e-6, atol=1e-6)
        assert_allclose(c["contribution"], sd[i] * row["impact"], rtol=1e-6, atol=1e-6)
    total = news.total_impacts.loc[b, names[i]]
    assert_allclose(out["total_revision"], sd[i] * total, rtol=1e-6, atol=1e-8)


@pytest.mark.parametrize("target", [(2, None), (0, None), (1, 57)])
def test_news_contributions_add_up(target):
    # (0, None): the target cell itself is released.
    old, new = vintages(80, 5, 2, 9, [(-1, 0), (-1, 3), (-2, 1), (-3, 4)], [(-1, 2), (-1, 1)])
    i, b = target
    out = core.dfm_news(old, new, i, b, 2, 2)
    parts = sum(c["contribution"] for c in out["contributions"])
    size = abs(out["old_nowcast"]) + abs(out["new_nowcast"])
    assert abs(parts - out["total_revision"]) <= 1e-10 * size
    assert out["total_revision"] == out["new_nowcast"] - out["old_nowcast"]
    if b is None:
        nc = core.dfm_nowcast(old, n_factors=2, factor_order=2)["nowcast"][i]
        assert out["old_nowcast"] == nc


def test_news_identical_vintages():
    old, _ = vintages(50, 4, 1, 2, [], [(-1, 0), (-1, 2)])
    out = core.dfm_news(old, old.copy(), 2)
    assert out["contributions"] == [] and out["total_revision"] == 0.0


OLD, NEW = vintages(30, 5, 1, 4, [(-1, 0), (-1, 3)], [(-1, 1)])


def _edit(a, cell, value):
    a = a.copy()
    a[cell] = value
    return a


@pytest.mark.parametrize("old,new,kwargs,message", [
    (_edit(OLD, (0, 2), np.nan), NEW, dict(target_series=9), "empty input: training panel is empty"),
    (OLD, NEW, dict(target_series=5), "series index 5 out of range (panel has 5 series)"),
    (OLD, NEW[:-1], dict(target_series=5), "series index 5 out of range (panel has 5 series)"),
    (OLD, NEW[:-1], {}, "invalid argument: old and new vintages must have the same shape"),
    (OLD, NEW[:, :4], {}, "invalid argument: old and new vintages must have the same shape"),
    (OLD, NEW, dict(target_period=30), "invalid argument: target_period is out of range"),
    (OLD, _edit(NEW, (3, 1), NEW[3, 1] + 1.0), dict(target_period=30),
     "invalid argument: target_period is out of range"),
    (OLD, _edit(NEW, (3, 1), NEW[3, 1] + 1.0), {},
     "invalid argument: a cell observed in the old vintage is missing or changed in the new vintage"),
    (OLD, _edit(NEW, (3, 1), np.nan), {},
     "invalid argument: a cell observed in the old vintage is missing or changed in the new vintage"),
    (OLD, _edit(_edit(NEW, (3, 1), np.nan), (4, 0), np.inf), {},
     "invalid argument: a cell observed in the old vintage is missing or changed in the new vintage"),
    (OLD, _edit(_edit(NEW, (3, 1), np.nan), (2, 0), -np.inf), {},
     "non-finite value (NaN or infinity) in vintage (entries must be finite or NaN-for-missing)"),
    (_edit(OLD, (-1, 1), np.inf), NEW, {},
     "non-finite value (NaN or infinity) in vintage (entries must be finite or NaN-for-missing)"),
    (OLD, _edit(NEW, (-1, 0), 1e308), {},  # overflows once standardised
     "non-finite value (NaN or infinity) in panel data (entries must be finite or NaN-for-missing)"),
    (OLD, NEW, dict(n_factors=0), "invalid argument: n_factors and factor_order must both be at least 1"),
])
def test_news_errors(old, new, kwargs, message):
    with pytest.raises(ValueError) as e:
        core.dfm_news(old, new, **kwargs)
    assert str(e.value) == message
