"""Instrumented local projections and the integral multiplier, compared per
horizon with linearmodels' IV2SLS (Bartlett kernel covariance) and with
statsmodels OLS for the first stage and the reduced forms."""
import numpy as np
import pytest
import statsmodels.api as sm
from linearmodels.iv import IV2SLS
from numpy.testing import assert_allclose

from lp_support import CUM_TYPE, LENGTH, NONFINITE, SHORT, TOO_FEW, _walk

TOL = dict(rtol=1e-8, atol=1e-12)


def _cum(v, idx, h):
    out = v[idx].copy()
    for j in range(1, h + 1):
        out = out + v[idx + j]
    return out


def _iv(yh, w, e, z, bandwidth):
    """linearmodels 2SLS with the Bartlett kernel covariance, no small-sample factor."""
    res = IV2SLS(yh, w, e, z).fit(cov_type="kernel", kernel="bartlett", bandwidth=bandwidth, debiased=False)
    return res.params.iloc[-1], res.std_errors.iloc[-1]


def _first_stage_f(e, w, z, bandwidth):
    fs = sm.OLS(e, np.column_stack([w, z])).fit(cov_type="HAC",
                                              cov_kwds={"maxlags": bandwidth, "use_correction": True})
    return (fs.params[-1] / fs.bse[-1]) ** 2


def ref_lp_iv(y, x, z, horizons, p, cumulative=None):
    out = {k: [] for k in ("irf", "se", "first_stage_f")}
    t = len(y)
    for h in range(horizons + 1):
        idx = np.arange(p, t - h)
        yh = _cum(y, idx, h) if cumulative in ("outcome", "both") else y[idx + h]
        e = _cum(x, idx, h) if cumulative == "both" else x[idx]
        w = np.column_stack([np.ones(len(idx))] + [y[idx - k] for k in range(1, p + 1)])
        b, se = _iv(yh, w, e, z[idx], h + p)
        out["irf"].append(b)
        out["se"].append(se)
        out["first_stage_f"].append(_first_stage_f(e, w, z[idx], h + p))
    return {k: np.array(v) for k, v in out.items()}


def ref_multiplier(y, x, z, horizons, p, maxlags=None):
    keys = ("multiplier", "se", "first_stage_f", "cumulative_outcome", "cumulative_impulse")
    out = {k: [] for k in keys}
    t = len(y)
    for h in range(horizons + 1):
        idx = np.arange(p, t - h)
        yc, ec = _cum(y, idx, h), _cum(x, idx, h)
        w = np.column_stack([np.ones(len(idx))] + [y[idx - k] for k in range(1, p + 1)]
                            + [x[idx - k] for k in range(1, p + 1)])
        bw = maxlags if maxlags is not None else h + p
        b, se = _iv(yc, w, ec, z[idx], bw)
        wz = np.column_stack([w, z[idx]])
        for key, val in zip(keys, (b, se, _first_stage_f(ec, w, z[idx], bw),
                                   sm.OLS(yc, wz).fit().params[-1], sm.OLS(ec, wz).fit().params[-1])):
            out[key].append(val)
    return {k: np.array(v) for k, v in out.items()}


def endogenous_impulse(strength, t=220, seed=4):
    """An endogenous impulse x = strength z + v, with y loading on v as well."""
    rng = np.random.default_rng(seed)
    z = rng.standard_normal(t)
    v = rng.standard_t(5, t)
    x = strength * z + v
    y = np.zeros(t)
    eps = rng.standard_normal(t)
    for s in range(1, t):
        y[s] = 0.6 * y[s - 1] + 0.9 * x[s] + 0.4 * x[s - 1] + 0.7 * v[s] + eps[s]
    return y, x, z


@pytest.fixture(scope="module")
def datasets(macro):
    """GDP growth on T-bill changes, instrumented by the part of the change that
    four lags of itself and of inflation do not predict; and simulated strong
    and weak instruments."""
    gdp = 400 * np.diff(np.log(macro["realgdp"]))
    dr = np.diff(macro["tbilrate"])
    infl = macro["infl"][1:]
    t = len(dr)
    lags = np.column_stack([np.ones(t - 4)] + [dr[4 - k:t - k] for k in range(1, 5)]
                           + [infl[4 - k:t - k] for k in range(1, 5)])
    surprise = dr[4:] - lags @ np.linalg.lstsq(lags, dr[4:], rcond=None)[0]
    return {
        "macro": (gdp[4:], dr[4:], surprise),
        "strong": endogenous_impulse(0.8),
        "weak": endogenous_impulse(0.08, seed=9),
    }


LP_IV_CASES = [
    # data, horizons, p, cumulative
    ("macro", 8, 4, None),
    ("macro", 8, 4, "outcome"),
    ("macro", 6, 2, "both"),
    ("macro", 4, 0, None),
    ("strong", 10, 4, "both"),
    ("strong", 0, 0, "outcome"),
    ("weak", 8, 3, None),
    ("weak", 6, 0, "both"),
]


@pytest.mark.parametrize("case", LP_IV_CASES, ids=lambda c: "-".join(map(str, c)))
def test_lp_iv_matches_linearmodels(core, datasets, case):
    name, horizons, p, cumulative = case
    y, x, z = datasets[name]
    out = core.lp_iv(y, x, z, horizons, p, cumulative)
    assert list(out) == ["horizons", "irf", "se", "first_stage_f"]
    assert out["horizons"].dtype == np.uint64
    assert_allclose(out["horizons"], np.arange(horizons + 1))
    ref = ref_lp_iv(y, x, z, horizons, p, cumulative)
    for key, want in ref.items():
        assert_allclose(out[key], want, **TOL, err_msg=key)


def test_lp_iv_weak_instrument_has_small_f(core, datasets):
    weak = core.lp_iv(*datasets["weak"], 4)["first_stage_f"]
    strong = core.lp_iv(*datasets["strong"], 4)["first_stage_f"]
    assert weak.max() < 10 < strong.min()


def test_lp_iv_cumulation_readings_agree(core, datasets):
    y, x, z = datasets["macro"]
    runs = {c: core.lp_iv(y, x, z, 5, cumulative=c)
            for c in (None, False, "none", np.False_, True, "outcome", np.True_, "both")}
    for key in ("irf", "se", "first_stage_f"):
        for same in ([None, False, "none", np.False_], [True, "outcome", np.True_]):
            for c in same[1:]:
                assert np.array_equal(runs[same[0]][key], runs[c][key])
        assert runs[None][key][0] == runs["outcome"][key][0] == runs["both"][key][0]
    # The first stage does not see the outcome: "outcome" keeps the level F.
    assert np.array_equal(runs[None]["first_stage_f"], runs["outcome"]["first_stage_f"])


def test_lp_iv_instrument_equal_to_impulse_is_ols(core, datasets):
    """Then 2SLS is OLS, and its se is the HAC se without the n/(n-k) factor."""
    y, x, _ = datasets["macro"]
    p, horizons = 4, 6
    out = core.lp_iv(y, x, x, horizons, p)
    for h in range(horizons + 1):
        idx = np.arange(p, len(y) - h)
        d = np.column_stack([np.ones(len(idx))] + [y[idx - k] for k in range(1, p + 1)] + [x[idx]])
        res = sm.OLS(y[idx + h], d).fit(cov_type="HAC", cov_kwds={"maxlags": h + p, "use_correction": False})
        assert_allclose(out["irf"][h], res.params[-1], **TOL)
        assert_allclose(out["se"][h], res.bse[-1], **TOL)


@pytest.mark.parametrize("name, horizons, p, maxlags", [
    ("macro", 12, 4, None),
    ("macro", 8, 2, 3),
    ("strong", 20, 4, None),
    ("strong", 6, 0, 0),
    ("weak", 8, 3, 40),
])
def test_lp_multiplier_matches_linearmodels(core, datasets, name, horizons, p, maxlags):
    y, x, z = datasets[name]
    out = core.lp_multiplier(y, x, z, horizons, p, maxlags)
    assert list(out) == ["horizons", "multiplier", "se", "first_stage_f", "cumulative_outcome",
                         "cumulative_impulse", "nobs_per_h"]
    assert out["horizons"].dtype == np.uint64 and out["nobs_per_h"].dtype == np.uint64
    assert_allclose(out["horizons"], np.arange(horizons + 1))
    assert_allclose(out["nobs_per_h"], len(y) - p - np.arange(horizons + 1))
    ref = ref_multiplier(y, x, z, horizons, p, maxlags)
    for key, want in ref.items():
        assert_allclose(out[key], want, **TOL, err_msg=key)
    # Just identified, with the same controls and instrument in all three fits.
    assert_allclose(out["multiplier"], out["cumulative_outcome"] / out["cumulative_impulse"], rtol=1e-10)


@pytest.mark.parametrize("call", [
    lambda c, y, x, z: c.lp_iv(y, x, z, 3),
    lambda c, y, x, z: c.lp_multiplier(y, x, z, 3),
])
@pytest.mark.parametrize("instrument", ["constant", "zero", "huge"])
def test_degenerate_inputs_raise_or_return(core, datasets, call, instrument):
    y, x, z = datasets["strong"]
    if instrument == "constant":
        z = np.full_like(z, 2.5)
    elif instrument == "zero":
        z = np.zeros_like(z)
    else:
        y, x, z = y * 1e300, x * 1e299, z * 1e300
    try:
        out = call(core, y, x, z)
    except ValueError:
        return
    assert all(len(v) == 4 for v in out.values())


# ---------------------------------------------------------------- errors

def _nan_at(v, i, value=np.nan):
    v = v.copy()
    v[i] = value
    return v


Y, X, Z = _walk(60, 1), _walk(60, 2), np.random.default_rng(3).standard_normal(60)
ALT = np.tile([1.0, -1.0], 20)
PATTERN = np.tile([1.0, 1.0, 0.0, 0.0], 10)

CUM_MSG = ('unknown cumulative "Both"; expected "none", "outcome" or "both"              (or a bool). Note '
           '"outcome" is a cumulative impulse response, not a              multiplier -- for a multiplier use '
           'velkor.lp_multiplier')
SINGULAR = ("{}: the regressor cross-product matrix X'X is numerically singular (collinear columns); drop "
            "redundant regressors \u2014 a common cause is passing the constant column twice")
ZZ = SINGULAR.format("LP-IV Z'Z (instruments collinear)")
XPZX = SINGULAR.format("LP-IV projected design X'PzX (weak/collinear)")

ERRORS = [
    # lp_iv: cumulative first, then the data
    ("lp_iv", (Y[:3], X, Z), dict(cumulative=1), CUM_TYPE),
    ("lp_iv", (Y[:3], X, Z), dict(cumulative=0.5), CUM_TYPE),
    ("lp_iv", (Y[:3], X, Z), dict(cumulative="Both"), CUM_MSG),
    ("lp_iv", (Y[:59], X, Z[:3]), {}, LENGTH.format("impulse vs outcome (y)", 59, 60)),
    ("lp_iv", (Y, X, Z[:58]), {}, LENGTH.format("instrument vs outcome (y)", 60, 58)),
    ("lp_iv", (_nan_at(Y, 7), _nan_at(X, 1), Z), {}, NONFINITE.format("outcome (y)", "NaN", 7)),
    ("lp_iv", (Y, _nan_at(X, 4, np.inf), _nan_at(Z, 1)), {}, NONFINITE.format("impulse", "inf", 4)),
    ("lp_iv", (Y, X, _nan_at(Z, 59, -np.inf)), {}, NONFINITE.format("instrument", "-inf", 59)),
    ("lp_iv", (Y[:4], X[:4], Z[:4]), {}, SHORT.format(4, 4)),
    ("lp_iv", (Y[:12], X[:12], Z[:12]), {}, TOO_FEW.format(2, 6, 6)),
    ("lp_iv", (Y[:10], X[:10], Z[:10]), dict(horizons=8, n_lag_controls=0), TOO_FEW.format(8, 2, 2)),
    ("lp_iv", (Y, X, Z), dict(horizons=2**64 - 1, n_lag_controls=0), TOO_FEW.format(58, 2, 2)),
    ("lp_iv", (Y, X, np.zeros(60)), {}, ZZ),
    ("lp_iv", (Y[:40], ALT, PATTERN), dict(horizons=0, n_lag_controls=0), XPZX),
    # lp_multiplier
    ("lp_multiplier", (Y, X[:50], Z), {}, LENGTH.format("impulse vs outcome (y)", 60, 50)),
    ("lp_multiplier", (_nan_at(Y, 0), X, Z[:10]), {}, LENGTH.format("instrument vs outcome (y)", 60, 10)),
    ("lp_multiplier", (Y, X, _nan_at(Z, 30)), {}, NONFINITE.format("instrument", "NaN", 30)),
    ("lp_multiplier", (Y[:3], X[:3], Z[:3]), dict(n_lag_controls=3), SHORT.format(3, 3)),
    ("lp_multiplier", (Y[:30], X[:30], Z[:30]), {}, TOO_FEW.format(16, 10, 10)),
    ("lp_multiplier", (Y, X, np.zeros(60)), dict(maxlags=2), ZZ),
    ("lp_multiplier", (Y[:40], ALT, PATTERN), dict(horizons=0, n_lag_controls=0), XPZX),
]


@pytest.mark.parametrize("case", ERRORS, ids=lambda c: f"{c[0]}-{c[-1][:40]}")
def test_errors(core, case):
    name, args, kwargs, message = case
    with pytest.raises(ValueError) as exc:
        getattr(core, name)(*args, **kwargs)
    assert str(exc.value) == message


@pytest.mark.parametrize(
    "call, exc",
    [
        (lambda c: c.lp_iv(Y, X, Z.tolist(), cumulative="bad"), TypeError),
        (lambda c: c.lp_iv(Y, X, Z, horizons=-1, cumulative="bad"), OverflowError),
        (lambda c: c.lp_multiplier(Y, X, Z.astype(np.float32)), TypeError),
        (lambda c: c.lp_multiplier(Y[:3], X, Z, maxlags=-2), OverflowError),
        (lambda c: c.lp_multiplier(Y[:3], X, Z, maxlags=1.0), TypeError),
    ],
)
def test_conversion_errors_come_first(core, call, exc):
    with pytest.raises(exc):
        call(core)


@pytest.mark.parametrize(
    "name, signature, after, before",
    [
        ("lp_iv", "(y, impulse, instrument, horizons=8, n_lag_controls=4, cumulative=None)", "lp", "lp_multiplier"),
        ("lp_multiplier", "(y, impulse, instrument, horizons=20, n_lag_controls=4, maxlags=None)", "lp_iv",
         "johansen"),
    ],
)
def test_signatures_and_registration(core, name, signature, after, before):
    assert getattr(core, name).__text_signature__ == signature
    order = core.__all__
    assert order.index(after) < order.index(name) < order.index(before)
