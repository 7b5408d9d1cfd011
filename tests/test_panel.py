"""panel_fe and panel_lp against linearmodels' PanelOLS with entity effects."""
import numpy as np
import pandas as pd
import pytest
import statsmodels.api as sm
from linearmodels import PanelOLS
from linearmodels.datasets import wage_panel

import velkor._core as core

RTOL = 1e-10

NONFINITE = ("{}: contains a non-finite value (NaN or infinity); panel estimators do not skip missing values "
             "silently \u2014 drop or impute them first (unbalanced panels are TODO(phase0))")
NO_DOF = ("n = {} stacked observations with k = {} regressors and N = {} absorbed entity means leaves no residual "
          "degrees of freedom (requires n > k + N); supply more periods or drop regressors")
SINGULAR = ("within (fixed-effects) OLS: the within-transformed cross-product X'X is numerically singular "
            "(collinear design); a regressor that is constant within every entity is zeroed exactly by the within "
            "transformation \u2014 drop it or use a random-effects / between estimator instead")
BANDWIDTH = ("Driscoll-Kraay bandwidth = {} is invalid: requires a finite value >= 0 (the Bartlett lag-truncation "
             "parameter, called `bandwidth` or `lag` by the usual panel packages)")
WINDOW = ("panel local projection horizon window: needs at least {} usable observations, got {}; reduce the "
          "horizon/lag order or supply more periods")
UNKNOWN_SE = 'unknown se_type "hac"; expected nonrobust/cluster/driscoll_kraay'


# --- data -------------------------------------------------------------------------------------------------------


def _wide(df, entity, time, col):
    return df.pivot(index=entity, columns=time, values=col).to_numpy(dtype=np.float64)


def grunfeld():
    g = sm.datasets.grunfeld.load_pandas().data
    y = _wide(g, "firm", "year", "invest")
    x = np.stack([_wide(g, "firm", "year", c) for c in ("value", "capital")])
    return y, x


def wages():
    w = wage_panel.load()
    y = _wide(w, "nr", "year", "lwage")
    x = np.stack([_wide(w, "nr", "year", c) for c in ("expersq", "married", "union", "hours")])
    return y, x


def correlated_effects_panel(n_ent=30, n_per=25, k=3, seed=11):
    """Entity effects correlated with x, heteroskedastic AR(1) errors, a common factor."""
    rng = np.random.default_rng(seed)
    alpha = rng.standard_normal((n_ent, 1)) * 2
    x = rng.standard_normal((k, n_ent, n_per)) + 0.5 * alpha[None]
    common = np.cumsum(rng.standard_normal(n_per)) * 0.3
    e = np.zeros((n_ent, n_per))
    scale = np.exp(0.5 * rng.standard_normal((n_ent, 1)))
    for t in range(n_per):
        prev = e[:, t - 1] if t else 0.0
        e[:, t] = 0.6 * prev + scale[:, 0] * rng.standard_normal(n_ent)
    y = alpha + np.tensordot(np.arange(1, k + 1) * 0.4, x, axes=1) + e + common
    return y, x


DATASETS = {"grunfeld": grunfeld, "wages": wages, "simulated": correlated_effects_panel}


# --- linearmodels reference -------------------------------------------------------------------------------------


def panel_ols(y, x):
    """PanelOLS(y, X, entity_effects=True) on an (entity, time) MultiIndex, no constant."""
    n_ent, n_per = y.shape
    idx = pd.MultiIndex.from_product([range(n_ent), range(n_per)], names=["entity", "time"])
    exog = pd.DataFrame({f"x{j}": x[j].reshape(-1) for j in range(x.shape[0])}, index=idx)
    return PanelOLS(pd.Series(y.reshape(-1), index=idx, name="y"), exog, entity_effects=True)


def lm_fit(model, se_type, bandwidth=4.0):
    if se_type == "nonrobust":
        return model.fit(cov_type="unadjusted")
    if se_type == "cluster":
        return model.fit(cov_type="clustered", cluster_entity=True)
    return model.fit(cov_type="kernel", kernel="bartlett", bandwidth=bandwidth)


def assert_matches(got, res):
    np.testing.assert_allclose(got["params"], res.params.to_numpy(), rtol=RTOL)
    np.testing.assert_allclose(got["bse"], res.std_errors.to_numpy(), rtol=RTOL)
    np.testing.assert_allclose(got["tvalues"], res.tstats.to_numpy(), rtol=1e-9)


def dk_numpy(y, x, bandwidth):
    """Driscoll-Kraay by the formulas: Bartlett w_j = 1 - j/(b+1) over every lag with w_j > 0."""
    n_ent, n_per = y.shape
    k = x.shape[0]
    n = n_ent * n_per
    yd = (y - y.mean(axis=1, keepdims=True)).reshape(-1)
    xd = (x - x.mean(axis=2, keepdims=True)).reshape(k, -1).T
    beta = np.linalg.lstsq(xd, yd, rcond=None)[0]
    e = yd - xd @ beta
    bread = np.linalg.inv(xd.T @ xd)
    h = (xd * e[:, None]).reshape(n_ent, n_per, k).sum(axis=0)
    meat = h.T @ h
    b = max(bandwidth, 0.0)
    for j in range(1, n_per):
        w = 1 - j / (b + 1)
        if w <= 0:
            break
        g = h[j:].T @ h[:-j]
        meat += w * (g + g.T)
    cov = n / (n - n_ent - k) * bread @ meat @ bread
    return beta, np.sqrt(np.diag(cov))


# --- panel_fe ---------------------------------------------------------------------------------------------------


def fe_cases():
    for name in DATASETS:
        yield name, "nonrobust", 4.0
        yield name, "cluster", 4.0
        for b in ("0", "2", "4", "T-2"):
            yield name, "driscoll_kraay", b


class TestPanelFe:
    @pytest.mark.parametrize("name,se_type,bandwidth", list(fe_cases()))
    def test_matches_panelols(self, name, se_type, bandwidth):
        y, x = DATASETS[name]()
        b = float(y.shape[1] - 2) if bandwidth == "T-2" else float(bandwidth)
        got = core.panel_fe(y, x, se_type=se_type, bandwidth=b)
        assert list(got) == ["params", "bse", "tvalues", "se_type"]
        assert all(got[key].dtype == np.float64 for key in ("params", "bse", "tvalues"))
        assert got["se_type"] == se_type
        assert_matches(got, lm_fit(panel_ols(y, x), se_type, b))

    @pytest.mark.parametrize("bandwidth", ["T-1", "T+5", 2.5, -0.0, 0.0])
    def test_driscoll_kraay_by_formula(self, bandwidth):
        # linearmodels refuses b >= T and truncates a fractional bandwidth differently.
        y, x = correlated_effects_panel(n_ent=12, n_per=9)
        b = {"T-1": 8.0, "T+5": 14.0}.get(bandwidth, bandwidth)
        got = core.panel_fe(y, x, se_type="dk", bandwidth=b)
        beta, bse = dk_numpy(y, x, b)
        np.testing.assert_allclose(got["params"], beta, rtol=RTOL)
        np.testing.assert_allclose(got["bse"], bse, rtol=RTOL)
        assert got["se_type"] == "dk"

    def test_every_lag_enters_past_t_minus_one(self):
        y, x = correlated_effects_panel(n_ent=12, n_per=9)
        at = core.panel_fe(y, x, se_type="driscoll_kraay", bandwidth=7.0)["bse"]
        # With b = T - 1 = 8 lag 8 gets weight 1/9; b = 7 stops before it.
        above = core.panel_fe(y, x, se_type="driscoll_kraay", bandwidth=8.0)["bse"]
        assert not np.array_equal(at, above)

    @pytest.mark.parametrize("alias,canonical", [("cluster_entity", "cluster"), ("dk", "driscoll_kraay")])
    def test_aliases_echoed(self, alias, canonical):
        y, x = grunfeld()
        got = core.panel_fe(y, x, se_type=alias)
        ref = core.panel_fe(y, x, se_type=canonical)
        assert got["se_type"] == alias
        np.testing.assert_array_equal(got["bse"], ref["bse"])

    def test_default_is_cluster_and_ignores_bandwidth(self):
        y, x = grunfeld()
        got = core.panel_fe(y, x, bandwidth=float("nan"))
        assert got["se_type"] == "cluster"
        assert_matches(got, lm_fit(panel_ols(y, x), "cluster"))

    def test_three_residual_dof_fits(self):
        y, x = correlated_effects_panel(n_ent=3, n_per=3, k=3)
        got = core.panel_fe(y, x, se_type="nonrobust")
        assert_matches(got, lm_fit(panel_ols(y, x), "nonrobust"))

    def test_inputs_untouched(self):
        y, x = grunfeld()
        y0, x0 = y.copy(), x.copy()
        core.panel_fe(y, x)
        np.testing.assert_array_equal(y, y0)
        np.testing.assert_array_equal(x, x0)


def misaligned(a):
    buf = np.zeros(a.size * 8 + 1, dtype=np.uint8)
    out = np.frombuffer(buf.data, dtype=np.float64, count=a.size, offset=1).reshape(a.shape)
    out[...] = a
    return out


class TestRegressorsArray:
    @pytest.mark.parametrize("layout", [
        np.asfortranarray,
        lambda a: np.ascontiguousarray(a.transpose(2, 1, 0)).transpose(2, 1, 0),
        lambda a: np.repeat(np.repeat(a, 2, axis=1), 3, axis=2)[:, ::2, ::3],
        lambda a: a[::-1].copy()[::-1, :, :],
        lambda a: np.ascontiguousarray(a[:, ::-1, ::-1])[:, ::-1, ::-1],
        misaligned,
    ], ids=["fortran", "transposed", "strided", "reversed_first", "negative_strides", "misaligned"])
    def test_layouts_give_identical_results(self, layout):
        y, x = correlated_effects_panel(n_ent=8, n_per=7)
        view = layout(x)
        assert not view.flags.c_contiguous or not view.flags.aligned
        np.testing.assert_array_equal(view, x)
        ref = core.panel_fe(y, x, se_type="dk")
        got = core.panel_fe(y, view, se_type="dk")
        for key in ("params", "bse", "tvalues"):
            np.testing.assert_array_equal(got[key], ref[key])

    @pytest.mark.parametrize("bad", [
        np.zeros((2, 3)), np.zeros((1, 2, 3, 4)), np.zeros((2, 3, 4), dtype=np.float32),
        np.zeros((2, 3, 4), dtype=np.int64), np.zeros((2, 3, 4)).tolist(), None,
    ], ids=["rank2", "rank4", "float32", "int64", "list", "none"])
    def test_refused_with_note(self, bad):
        with pytest.raises(TypeError, match="not an instance of 'ndarray'") as info:
            core.panel_fe(np.zeros((3, 4)), bad)
        assert "while processing 'regressors'" in getattr(info.value, "__notes__", [])


def _fe_error_cases():
    rng = np.random.default_rng(3)
    y = rng.standard_normal((3, 4))
    x = rng.standard_normal((2, 3, 4))
    nan_y = y.copy()
    nan_y[1, 2] = np.nan
    inf_x = x.copy()
    inf_x[1, 0, 3] = -np.inf
    const = x.copy()
    const[1] = np.array([[1.0], [2.0], [5.0]])  # one integer per entity
    return [
        ("empty_entities", np.zeros((0, 4)), np.zeros((2, 0, 4)), {},
         "invalid argument: the outcome panel must have at least one entity and one period"),
        ("empty_periods", np.zeros((3, 0)), np.zeros((2, 3, 0)), {},
         "invalid argument: the outcome panel must have at least one entity and one period"),
        ("nan_outcome", nan_y, x, {}, NONFINITE.format("outcome panel")),
        ("entity_dim", y, rng.standard_normal((2, 4, 4)), {},
         "dimension mismatch: regressor entity dimension must match the outcome's (expected 3, got 4)"),
        ("period_dim", y, rng.standard_normal((2, 3, 3)), {},
         "dimension mismatch: regressor period dimension must match the outcome's (expected 4, got 3)"),
        ("inf_regressor", y, inf_x, {}, NONFINITE.format("regressor panel")),
        ("no_regressors", y, np.zeros((0, 3, 4)), {},
         "invalid argument: the panel has no regressors; the within estimator needs at least one slope (entity "
         "effects alone are not a model)"),
        ("no_dof", y[:, :2], rng.standard_normal((3, 3, 2)), {}, NO_DOF.format(6, 3, 3)),
        ("within_constant", y, const, {}, SINGULAR),
        ("panel_error_before_se_type", nan_y, x, {"se_type": "hac"}, NONFINITE.format("outcome panel")),
        ("unknown_se_type", y, x, {"se_type": "hac"}, UNKNOWN_SE),
        ("se_type_case", y, x, {"se_type": "DK"}, 'unknown se_type "DK"; expected nonrobust/cluster/driscoll_kraay'),
        ("bandwidth_negative", y, x, {"se_type": "driscoll_kraay", "bandwidth": -1.0}, BANDWIDTH.format("-1")),
        ("bandwidth_nan", y, x, {"se_type": "dk", "bandwidth": float("nan")}, BANDWIDTH.format("NaN")),
        ("bandwidth_inf", y, x, {"se_type": "dk", "bandwidth": float("inf")}, BANDWIDTH.format("inf")),
        ("bandwidth_small", y, x, {"se_type": "dk", "bandwidth": -1e-7}, BANDWIDTH.format("-0.0000001")),
    ]


@pytest.mark.parametrize("name,y,x,kw,message", _fe_error_cases(), ids=[c[0] for c in _fe_error_cases()])
def test_panel_fe_errors(name, y, x, kw, message):
    with pytest.raises(ValueError) as info:
        core.panel_fe(y, x, **kw)
    assert str(info.value) == message


# --- panel_lp ---------------------------------------------------------------------------------------------------


def lp_design(y, shock, h, lags, cumulative, start=0, end=None):
    """Per-horizon design of the window [start, end): [shock_t, shock lags, outcome lags], dependent Y(t+h)."""
    end = y.shape[1] if end is None else end
    periods = np.arange(start + lags, end - h)
    if cumulative:
        dep = np.stack([y[:, t:t + h + 1].sum(axis=1) for t in periods], axis=1)
    else:
        dep = y[:, periods + h]
    cols = [np.broadcast_to(shock[periods], dep.shape)]
    cols += [np.broadcast_to(shock[periods - j], dep.shape) for j in range(1, lags + 1)]
    cols += [y[:, periods - j] for j in range(1, lags + 1)]
    return dep, np.stack(cols)


def lp_panel(n_ent=15, n_per=40, seed=5):
    """Outcome with entity effects responding to a common shock with a hump, AR(1) persistence."""
    rng = np.random.default_rng(seed)
    shock = rng.standard_normal(n_per)
    irf = 0.8 * np.arange(1, 7) * np.exp(-0.5 * np.arange(6))
    common = np.convolve(shock, irf)[:n_per]
    y = np.zeros((n_ent, n_per))
    alpha = rng.standard_normal(n_ent)
    load = 1 + 0.3 * rng.standard_normal(n_ent)
    for t in range(n_per):
        prev = y[:, t - 1] if t else 0.0
        y[:, t] = 0.5 * prev + alpha + load * common[t] + rng.standard_normal(n_ent)
    return y, shock


def gdp_panel():
    """US quarterly growth rates of five real aggregates as entities; the shock is the T-bill rate change."""
    df = pd.read_csv("tests/data/us_macro_quarterly.csv", comment="#")
    growth = np.diff(np.log(df[["realgdp", "realcons", "realinv", "realgovt", "realdpi"]].to_numpy()), axis=0) * 400
    shock = np.diff(df["tbilrate"].to_numpy(dtype=np.float64))
    return np.ascontiguousarray(growth.T), shock - shock.mean()


LP_CASES = [
    # (label, panel, horizon, lags, se_type, cumulative)
    ("dk_default", "sim", 8, 2, "driscoll_kraay", False),
    ("cluster", "sim", 6, 2, "cluster", False),
    ("nonrobust_cumulative", "sim", 5, 1, "nonrobust", True),
    ("no_lags_cumulative", "sim", 6, 0, "dk", True),
    ("odd_T", "odd", 5, 3, "driscoll_kraay", False),
    ("macro", "macro", 8, 2, "driscoll_kraay", True),
]


def _lp_data(which):
    if which == "sim":
        return lp_panel()
    if which == "odd":
        return lp_panel(n_ent=9, n_per=31, seed=8)
    return gdp_panel()


class TestPanelLp:
    @pytest.mark.parametrize("label,which,horizon,lags,se_type,cumulative", LP_CASES, ids=[c[0] for c in LP_CASES])
    def test_every_horizon_matches_panelols(self, label, which, horizon, lags, se_type, cumulative):
        y, shock = _lp_data(which)
        got = core.panel_lp(y, shock, horizon=horizon, n_lag_controls=lags, se_type=se_type, bandwidth=4.0,
                            cumulative=cumulative)
        assert list(got) == ["irf", "se", "nobs"]
        assert got["irf"].dtype == np.float64 and got["se"].dtype == np.float64 and got["nobs"].dtype == np.uint64
        assert len(got["irf"]) == horizon + 1
        n_ent, n_per = y.shape
        lm_se = {"dk": "driscoll_kraay"}.get(se_type, se_type)
        for h in range(horizon + 1):
            dep, x = lp_design(y, shock, h, lags, cumulative)
            res = lm_fit(panel_ols(dep, x), lm_se, 4.0)
            np.testing.assert_allclose(got["irf"][h], res.params.iloc[0], rtol=RTOL)
            np.testing.assert_allclose(got["se"][h], res.std_errors.iloc[0], rtol=RTOL)
            assert got["nobs"][h] == n_ent * (n_per - h - lags) == res.nobs

    def test_cumulative_at_impact_equals_level(self):
        y, shock = lp_panel()
        level = core.panel_lp(y, shock, horizon=0)
        cum = core.panel_lp(y, shock, horizon=0, cumulative=True)
        np.testing.assert_array_equal(cum["irf"], level["irf"])
        np.testing.assert_array_equal(cum["se"], level["se"])

    @pytest.mark.parametrize("n_per", [40, 31])
    def test_jackknife_by_hand(self, n_per):
        y, shock = lp_panel(n_ent=12, n_per=n_per)
        horizon, lags = 4, 2
        got = core.panel_lp(y, shock, horizon=horizon, n_lag_controls=lags, jackknife=True)
        plain = core.panel_lp(y, shock, horizon=horizon, n_lag_controls=lags)
        m = n_per // 2
        for h in range(horizon + 1):
            beta = [lm_fit(panel_ols(*lp_design(y, shock, h, lags, False, s, e)), "nonrobust").params.iloc[0]
                    for s, e in ((0, n_per), (0, n_per - m), (m, n_per))]
            np.testing.assert_allclose(got["irf"][h], 2 * beta[0] - (beta[1] + beta[2]) / 2, rtol=1e-9)
        # Standard errors and counts always come from the full sample.
        np.testing.assert_array_equal(got["se"], plain["se"])
        np.testing.assert_array_equal(got["nobs"], plain["nobs"])


def _lp_error_cases():
    rng = np.random.default_rng(9)
    y = rng.standard_normal((6, 10))
    s = rng.standard_normal(10)
    nan_y = y.copy()
    nan_y[2, 5] = np.nan
    nan_s = s.copy()
    nan_s[7] = np.nan
    return [
        ("empty", np.zeros((0, 10)), s, {},
         "invalid argument: the outcome panel must have at least one entity and one period"),
        ("nan_outcome_before_se_type", nan_y, s, {"se_type": "hac"}, NONFINITE.format("outcome panel")),
        ("se_type_before_shock", y, s[:-1], {"se_type": "hac"}, UNKNOWN_SE),
        ("shock_length", y, np.append(s, 1.0), {},
         "dimension mismatch: shock series must be aligned with the panel's periods (expected 10, got 11)"),
        ("nan_shock", y, nan_s, {}, NONFINITE.format("shock")),
        ("window_too_short", y, s, {"horizon": 8}, WINDOW.format(3, 2)),
        # h = 7 leaves one period per entity: n = N <= k + N.
        ("no_dof", y, s, {"horizon": 7}, NO_DOF.format(6, 5, 6)),
        # Three periods per entity cannot separate the three time-only shock columns.
        ("shock_columns_collinear", y, s, {"horizon": 5}, SINGULAR),
        ("bandwidth_at_impact", y, s, {"horizon": 0, "bandwidth": -1.0}, BANDWIDTH.format("-1")),
        ("jackknife_half_no_dof", y, s, {"horizon": 4, "n_lag_controls": 0, "jackknife": True},
         NO_DOF.format(6, 1, 6)),
        ("huge_lags", y, s, {"n_lag_controls": 2**64 - 1}, WINDOW.format(2**64 - 1, 2)),
        ("huge_horizon", y, s, {"horizon": 2**64 - 1, "n_lag_controls": 0}, WINDOW.format(1, 0)),
        ("horizon_past_sample_before_bad_bandwidth", y, s, {"horizon": 10, "bandwidth": -1.0}, WINDOW.format(3, 0)),
    ]


@pytest.mark.parametrize("name,y,s,kw,message", _lp_error_cases(), ids=[c[0] for c in _lp_error_cases()])
def test_panel_lp_errors(name, y, s, kw, message):
    with pytest.raises(ValueError) as info:
        core.panel_lp(y, s, **kw)
    assert str(info.value) == message


def test_panel_lp_full_sample_fits_where_jackknife_half_fails():
    rng = np.random.default_rng(9)
    y, s = rng.standard_normal((6, 10)), rng.standard_normal(10)
    assert len(core.panel_lp(y, s, horizon=4, n_lag_controls=0)["irf"]) == 5


def test_panel_lp_bool_options_refuse_strings():
    y, s = lp_panel()
    with pytest.raises(TypeError):
        core.panel_lp(y, s, cumulative="yes")
    got = core.panel_lp(y, s, horizon=1, jackknife=np.bool_(True))
    assert len(got["irf"]) == 2


def test_docstrings():
    assert core.panel_fe.__doc__.splitlines()[0] == (
        "Fixed-effects (within) panel OLS with panel-robust standard errors.")
    assert core.panel_lp.__doc__.splitlines() == [
        "Panel local projection of a common shock (Jord\u00e0 2005 for panels), with",
        "fixed effects and panel-robust standard errors, the Ramey-Zubairy",
        "`cumulative` option, and the Dhaene-Jochmans half-panel `jackknife`",
        "Nickell-bias correction.",
    ]
    assert str(__import__("inspect").signature(core.panel_lp)) == (
        "(outcome, shock, horizon=8, n_lag_controls=2, se_type='driscoll_kraay', bandwidth=4.0, "
        "cumulative=False, jackknife=False)")
