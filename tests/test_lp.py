"""Level and state-dependent local projections, compared per horizon with
statsmodels OLS on designs built here from the method's description."""
import numpy as np
import pytest
import statsmodels.api as sm
from numpy.testing import assert_allclose

from lp_support import CUM_TYPE, LENGTH, NONFINITE, SHORT, TOO_FEW, _walk

TOL = dict(rtol=1e-8, atol=1e-12)


# ---------------------------------------------------------------- references

def _rows(t, h, s):
    return np.arange(s, max(t - h, s))


def _forward(v, t_idx, h, cumulate):
    """v_{t+h}, or v_t + ... + v_{t+h}."""
    if not cumulate:
        return v[t_idx + h]
    out = v[t_idx].copy()
    for j in range(1, h + 1):
        out = out + v[t_idx + j]
    return out


def _fit(yh, x, se, bandwidth):
    if se == "lag_augmented":
        return sm.OLS(yh, x).fit(cov_type="HC1")
    return sm.OLS(yh, x).fit(cov_type="HAC", cov_kwds={"maxlags": bandwidth, "use_correction": True})


def ref_design(y, x, h, p, se, cumulative):
    """Response and design [impulse, 1, y lags, impulse lags] of horizon h."""
    t = len(y)
    m = h if se == "lag_augmented" else 0
    s = max(p, m)
    idx = _rows(t, h, s)
    yh = _forward(y, idx, h, cumulative in ("outcome", "both"))
    e = _forward(x, idx, h, True) if cumulative == "both" else x[idx]
    cols = [e, np.ones(len(idx))] + [y[idx - k] for k in range(1, p + 1)] + [x[idx - k] for k in range(1, m + 1)]
    return yh, np.column_stack(cols)


def ref_lp(y, x, horizons, p, se="lag_augmented", maxlags=None, cumulative=None):
    irf, bse = [], []
    for h in range(horizons + 1):
        yh, d = ref_design(y, x, h, p, se, cumulative)
        res = _fit(yh, d, se, maxlags if maxlags is not None else h + p)
        irf.append(res.params[0])
        bse.append(res.bse[0])
    return np.array(irf), np.array(bse)


def ref_state_design(y, x, ind, h, p, se, cumulative):
    """The interacted design: regime-1 then regime-0 column of each block."""
    t = len(y)
    m = h if se == "lag_augmented" else 0
    s = max(p, m, 1)
    idx = _rows(t, h, s)
    d = ind[idx - 1]
    yh = _forward(y, idx, h, cumulative in ("outcome", "both"))
    e = _forward(x, idx, h, True) if cumulative == "both" else x[idx]
    blocks = [e, np.ones(len(idx))] + [y[idx - k] for k in range(1, p + 1)] + [x[idx - k] for k in range(1, m + 1)]
    cols = []
    for b in blocks:
        cols += [b * d, b * (1 - d)]
    return yh, np.column_stack(cols)


def ref_lp_state(y, x, ind, horizons, p, se="lag_augmented", maxlags=None, cumulative=None):
    out = {k: [] for k in ("irf_state1", "se_state1", "irf_state0", "se_state0")}
    for h in range(horizons + 1):
        yh, d = ref_state_design(y, x, ind, h, p, se, cumulative)
        res = _fit(yh, d, se, maxlags if maxlags is not None else h + p)
        out["irf_state1"].append(res.params[0])
        out["se_state1"].append(res.bse[0])
        out["irf_state0"].append(res.params[1])
        out["se_state0"].append(res.bse[1])
    return {k: np.array(v) for k, v in out.items()}


# ---------------------------------------------------------------- data

def ar_impulse_pair(kind, t=240, seed=3):
    """An outcome driven by an AR(1) impulse: heavy-tailed or persistent."""
    rng = np.random.default_rng(seed)
    if kind == "heavy":
        eps, rho_y, rho_x = rng.standard_t(3, t + 50), 0.5, 0.2
        u = rng.standard_t(3, t + 50)
    else:
        eps, rho_y, rho_x = rng.standard_normal(t + 50), 0.97, 0.9
        u = rng.standard_normal(t + 50)
    x = np.zeros(t + 50)
    y = np.zeros(t + 50)
    for s in range(1, t + 50):
        x[s] = rho_x * x[s - 1] + u[s]
        y[s] = rho_y * y[s - 1] + 0.8 * x[s] - 0.3 * x[s - 1] + eps[s]
    return y[50:], x[50:]


@pytest.fixture(scope="module")
def series(macro):
    """name -> (outcome, impulse): US GDP growth on T-bill changes, and simulations."""
    gdp = 400 * np.diff(np.log(macro["realgdp"]))
    tbill = np.diff(macro["tbilrate"])
    return {"macro": (gdp, tbill), "heavy": ar_impulse_pair("heavy"), "persistent": ar_impulse_pair("persistent")}


@pytest.fixture(scope="module")
def recession_state(macro):
    """Unemployment above its median, as a 0/1 float indicator aligned with `series`."""
    u = macro["unemp"][1:]
    return (u > np.median(u)).astype(float)


# ---------------------------------------------------------------- lp

LP_CASES = [
    # data, horizons, p, se, maxlags, cumulative
    ("macro", 12, 4, "lag_augmented", None, None),
    ("macro", 12, 4, "hac", None, None),
    ("macro", 8, 2, "hac", 3, "outcome"),
    ("macro", 8, 4, "lag_augmented", None, "both"),
    ("macro", 0, 4, "hac", None, None),
    ("macro", 6, 0, "lag_augmented", None, None),
    ("macro", 6, 0, "hac", 0, "both"),
    ("heavy", 10, 4, "hac", 0, None),
    ("heavy", 10, 3, "lag_augmented", None, "outcome"),
    ("heavy", 5, 4, "hac", 500, "both"),
    ("persistent", 12, 4, "hac", None, "outcome"),
    ("persistent", 12, 4, "lag_augmented", None, "both"),
    ("persistent", 0, 0, "lag_augmented", None, None),
]


@pytest.mark.parametrize("case", LP_CASES, ids=lambda c: "-".join(map(str, c)))
def test_lp_matches_statsmodels(core, series, case):
    name, horizons, p, se, maxlags, cumulative = case
    y, x = series[name]
    out = core.lp(y, x, horizons, p, se, maxlags, cumulative)
    assert list(out) == ["horizons", "irf", "se"]
    assert out["horizons"].dtype == np.uint64
    assert_allclose(out["horizons"], np.arange(horizons + 1))
    irf, bse = ref_lp(y, x, horizons, p, se, maxlags, cumulative)
    assert_allclose(out["irf"], irf, **TOL)
    assert_allclose(out["se"], bse, **TOL)


@pytest.mark.parametrize("se", ["lag_augmented", "hac"])
def test_lp_cumulation_identities(core, series, se):
    y, x = series["macro"]
    runs = {c: core.lp(y, x, 6, se=se, cumulative=c) for c in (None, False, "none", True, "outcome", "both")}
    runs["np.True_"] = core.lp(y, x, 6, se=se, cumulative=np.True_)
    runs["np.False_"] = core.lp(y, x, 6, se=se, cumulative=np.False_)
    for key in ("irf", "se"):
        for same in ([None, False, "none", "np.False_"], [True, "outcome", "np.True_"]):
            for c in same[1:]:
                assert np.array_equal(runs[same[0]][key], runs[c][key])
        # Impact: the cumulated and the level columns coincide.
        assert runs[None][key][0] == runs["outcome"][key][0] == runs["both"][key][0]
        assert not np.allclose(runs[None][key][1:], runs["outcome"][key][1:])


def test_lp_maxlags_ignored_when_lag_augmented(core, series):
    y, x = series["heavy"]
    base = core.lp(y, x, 6)
    for maxlags in (0, 3, 10**6):
        other = core.lp(y, x, 6, maxlags=maxlags)
        assert np.array_equal(base["irf"], other["irf"]) and np.array_equal(base["se"], other["se"])
    # With "hac" it is the bandwidth: 0 keeps only the lag-0 term.
    assert not np.array_equal(core.lp(y, x, 6, se="hac", maxlags=0)["se"], core.lp(y, x, 6, se="hac")["se"])


def test_lp_sample_sizes(core, series):
    """T = 100, p = 4: "hac" rows 96 - h with 6 regressors; lag-augmented h = 2
    on 94 rows with 8 regressors, h = 12 on 76 rows with 18 regressors."""
    y, x = (v[:100] for v in series["persistent"])
    for h in range(13):
        assert ref_design(y, x, h, 4, "hac", None)[1].shape == (96 - h, 6)
    assert ref_design(y, x, 2, 4, "lag_augmented", None)[1].shape == (94, 8)
    assert ref_design(y, x, 12, 4, "lag_augmented", None)[1].shape == (76, 18)
    for se in ("hac", "lag_augmented"):
        out = core.lp(y, x, 12, 4, se)
        irf, bse = ref_lp(y, x, 12, 4, se)
        assert_allclose(out["irf"], irf, **TOL)
        assert_allclose(out["se"], bse, **TOL)


# ---------------------------------------------------------------- lp_state

STATE_CASES = [
    # data, horizons, p, se, maxlags, cumulative
    ("macro", 8, 4, "lag_augmented", None, None),
    ("macro", 8, 4, "hac", None, "outcome"),
    ("macro", 6, 2, "hac", 2, "both"),
    ("macro", 4, 0, "hac", None, None),
    ("heavy", 6, 3, "lag_augmented", None, "both"),
    ("persistent", 10, 4, "hac", 50, None),
]


@pytest.mark.parametrize("case", STATE_CASES, ids=lambda c: "-".join(map(str, c)))
def test_lp_state_matches_statsmodels(core, series, recession_state, case):
    name, horizons, p, se, maxlags, cumulative = case
    y, x = series[name]
    if name == "macro":
        ind = recession_state
    else:
        ind = (np.random.default_rng(5).random(len(y)) < 0.4).astype(float)
    out = core.lp_state(y, x, ind, horizons, p, se, maxlags, cumulative)
    assert list(out) == ["horizons", "irf_state1", "se_state1", "irf_state0", "se_state0"]
    assert out["horizons"].dtype == np.uint64
    assert_allclose(out["horizons"], np.arange(horizons + 1))
    ref = ref_lp_state(y, x, ind, horizons, p, se, maxlags, cumulative)
    for key, want in ref.items():
        assert_allclose(out[key], want, **TOL, err_msg=key)


def test_lp_state_last_indicator_and_negative_zero(core, series, recession_state):
    y, x = series["macro"]
    base = core.lp_state(y, x, recession_state, 6)
    flipped = recession_state.copy()
    flipped[-1] = 1 - flipped[-1]
    negzero = np.where(recession_state == 0, -0.0, 1.0)
    for ind in (flipped, negzero):
        other = core.lp_state(y, x, ind, 6)
        for key in base:
            assert np.array_equal(base[key], other[key]), key


def test_lp_state_regime_fails_after_earlier_horizons(core):
    """p = 0, "hac": K = 2 per regime; the ones at 33..38 leave 2 in the rows of h = 4."""
    rng = np.random.default_rng(1)
    y, x = rng.standard_normal(40), rng.standard_normal(40)
    ind = np.zeros(40)
    ind[33:39] = 1.0
    out = core.lp_state(y, x, ind, 3, 0, "hac")
    assert len(out["irf_state1"]) == 4
    with pytest.raises(ValueError, match=r"^horizon h = 4: one regime contains only 2 observations"):
        core.lp_state(y, x, ind, 4, 0, "hac")


# ---------------------------------------------------------------- errors

def _nan_at(v, i):
    v = v.copy()
    v[i] = np.nan
    return v


Y, X = _walk(100, 1), np.random.default_rng(2).standard_normal(100)
S = (np.arange(100) % 3 == 0).astype(float)

CUM_MSG = ('unknown cumulative {}; expected "none", "outcome" or "both"              (or a bool). Note "outcome" '
           'is a cumulative impulse response, not a              multiplier -- for a multiplier use '
           'velkor.lp_multiplier')
SE_MSG = 'unknown se {}; expected "lag_augmented" or "hac"'
NOT_BINARY = ("state indicator: value {} at index {} is not 0 or 1; lp_state expects a binary regime indicator "
              "(interactions are formed with the lagged indicator and its complement)")
REGIME = ("horizon h = {}: one regime contains only {} observations, so its interacted block is (near-)collinear "
          "and the per-state response is unidentified; use a more balanced state indicator or a shorter horizon")
SINGULAR = ("OLS normal equations: the regressor cross-product matrix X'X is numerically singular (collinear "
            "columns); drop redundant regressors \u2014 a common cause is passing the constant column twice")

ERRORS = [
    # binding: cumulative, then se
    ("lp", (Y, X), dict(cumulative=1), CUM_TYPE),
    ("lp", (Y, X), dict(cumulative=0.0), CUM_TYPE),
    ("lp", (Y, X), dict(cumulative=["none"]), CUM_TYPE),
    ("lp", (Y, X), dict(cumulative="Outcome"), CUM_MSG.format('"Outcome"')),
    ("lp", (Y, X), dict(cumulative='a"b\\c\n\t'), CUM_MSG.format('"a\\"b\\\\c\\n\\t"')),
    ("lp", (Y[:5], X), dict(cumulative="", se="HAC"), CUM_MSG.format('""')),
    ("lp", (Y[:5], X), dict(se="HAC"), SE_MSG.format('"HAC"')),
    ("lp", (Y, X), dict(se="newey\x00west"), SE_MSG.format('"newey\\0west"')),
    ("lp_state", (Y, X, S), dict(se="hac ", cumulative=True), SE_MSG.format('"hac "')),
    # data checks: lengths before values
    ("lp", (_nan_at(Y[:99], 0), X), {}, LENGTH.format("impulse (shock) vs outcome (y)", 99, 100)),
    ("lp", (_nan_at(Y, 5), _nan_at(X, 2)), {}, NONFINITE.format("outcome (y)", "NaN", 5)),
    ("lp", (Y, np.where(np.arange(100) == 7, -np.inf, X)), {}, NONFINITE.format("impulse (shock)", "-inf", 7)),
    ("lp", (Y[:4], X[:4]), {}, SHORT.format(4, 4)),
    ("lp", (Y[:4], X[:4]), dict(n_lag_controls=2**64 - 1), SHORT.format(4, 2**64 - 1)),
    # per horizon
    ("lp", (Y[:10], X[:10]), {}, TOO_FEW.format(0, 6, 6)),
    ("lp", (Y[:30], X[:30]), dict(horizons=2**64 - 1, se="hac"), TOO_FEW.format(20, 6, 6)),
    ("lp", (Y[:40], X[:40]), dict(horizons=2**64 - 1), TOO_FEW.format(12, 16, 18)),
    ("lp", (Y, np.ones(100)), {}, SINGULAR),
    # lp_state
    ("lp_state", (Y, X[:99], S[:98]), {}, LENGTH.format("impulse (shock) vs outcome (y)", 100, 99)),
    ("lp_state", (_nan_at(Y, 0), X, S[:99]), {}, LENGTH.format("state indicator vs outcome (y)", 100, 99)),
    ("lp_state", (Y, _nan_at(X, 9), np.full(100, 0.5)), {}, NONFINITE.format("impulse (shock)", "NaN", 9)),
    ("lp_state", (Y, X, np.where(np.arange(100) == 3, 0.5, S)), {}, NOT_BINARY.format(0.5, 3)),
    ("lp_state", (Y, X, np.where(np.arange(100) == 8, np.nan, S)), {}, NOT_BINARY.format("NaN", 8)),
    ("lp_state", (Y, X, np.where(np.arange(100) == 1, np.inf, S)), {}, NOT_BINARY.format("inf", 1)),
    ("lp_state", (Y[:4], X[:4], np.array([0, 1, 2, 1.0])), {}, NOT_BINARY.format(2, 2)),
    ("lp_state", (Y[:4], X[:4], S[:4]), {}, SHORT.format(4, 4)),
    ("lp_state", (Y[:16], X[:16], S[:16]), {}, TOO_FEW.format(0, 12, 12)),
    ("lp_state", (Y, X, np.ones(100)), {}, REGIME.format(0, 0)),
    ("lp_state", (Y, X, np.zeros(100)), dict(se="hac"), REGIME.format(0, 0)),
    ("lp_state", (Y, X, np.r_[np.ones(50), np.zeros(50)]), dict(horizons=50, se="hac"), REGIME.format(43, 6)),
]


@pytest.mark.parametrize("case", ERRORS, ids=lambda c: f"{c[0]}-{c[-1][:40]}")
def test_errors(core, case):
    name, args, kwargs, message = case
    fn = getattr(core, name)
    with pytest.raises(ValueError) as exc:
        fn(*args, **kwargs)
    assert str(exc.value) == message


@pytest.mark.parametrize(
    "call, exc",
    [
        (lambda c: c.lp(Y.tolist(), X, cumulative="bad"), TypeError),
        (lambda c: c.lp(Y, X.astype(np.float32)), TypeError),
        (lambda c: c.lp(Y, X, horizons=-1, cumulative="bad"), OverflowError),
        (lambda c: c.lp(Y, X, se=1, cumulative="bad"), TypeError),
        (lambda c: c.lp(Y, X, maxlags=-1, cumulative="bad"), OverflowError),
        (lambda c: c.lp_state(Y, X, S.astype(int), cumulative="bad"), TypeError),
        (lambda c: c.lp_state(Y, X, S, n_lag_controls=1.5), TypeError),
    ],
)
def test_conversion_errors_come_first(core, call, exc):
    with pytest.raises(exc):
        call(core)


@pytest.mark.parametrize(
    "name, signature",
    [
        ("lp", '(y, shock, horizons=12, n_lag_controls=4, se="lag_augmented", maxlags=None, cumulative=None)'),
        ("lp_state", '(y, shock, state_indicator, horizons=12, n_lag_controls=4, se="lag_augmented", '
                     'maxlags=None, cumulative=None)'),
    ],
)
def test_signatures_and_registration(core, name, signature):
    fn = getattr(core, name)
    assert fn.__text_signature__ == signature
    order = core.__all__
    assert order.index("var_granger") < order.index("lp") < order.index("johansen")
    assert order.index("connectedness") < order.index("lp_state") < order.index("heteroskedasticity_test")
