"""Smooth local projections against a dense NumPy implementation written here
from the method's description (materialised stacked design, SciPy B-spline
basis), and the raw projection against statsmodels OLS with HAC errors."""
import numpy as np
import pytest
import statsmodels.api as sm
from numpy.testing import assert_allclose
from scipy.interpolate import BSpline

from lp_support import SHORT, TOO_FEW

TOL = dict(rtol=1e-8, atol=1e-12)


# ---------------------------------------------------------------- dense reference

def ref_basis(horizons, d, n):
    knots = (np.arange(n + d + 1) - d) * (horizons / (n - d))
    return BSpline.design_matrix(np.arange(horizons + 1.0), knots, d).toarray()


def ref_stack(y, x, horizons, p, basis):
    """Dense stacked design: rows (h, t), t = p..T-1-h; spline block, then one
    block [1, y_{t-1}, ..., y_{t-p}] per horizon."""
    t_len, n = len(y), basis.shape[1]
    k = n + (horizons + 1) * (p + 1)
    rows, dep, base = [], [], []
    for h in range(horizons + 1):
        for t in range(p, t_len - h):
            r = np.zeros(k)
            r[:n] = basis[h] * x[t]
            c = n + h * (p + 1)
            r[c] = 1.0
            r[c + 1:c + 1 + p] = y[t - 1::-1][:p] if p else []
            rows.append(r)
            dep.append(y[t + h])
            base.append(t)
    return np.array(rows), np.array(dep), np.array(base)


def ref_penalty(n, r, k):
    d = np.diff(np.eye(n), r, axis=0)
    pen = np.zeros((k, k))
    pen[:n, :n] = d.T @ d
    return pen


def ref_folds(t_len, p, horizons, n_folds):
    """Held-out blocks [P_f, Q_f) and excluded ranges [R_f, E_f)."""
    n_base, buf = t_len - p, horizons + p
    out = []
    for f in range(n_folds):
        lo, hi = p + f * n_base // n_folds, p + (f + 1) * n_base // n_folds
        out.append((lo, hi, max(lo - buf, 0), min(t_len, hi + buf)))
    return out


def ref_cv(xd, yd, base, pen, grid, t_len, p, horizons, n_folds):
    sse, held = np.zeros(len(grid)), 0
    for lo, hi, r0, e0 in ref_folds(t_len, p, horizons, n_folds):
        train = (base < r0) | (base >= e0)
        test = (base >= lo) & (base < hi)
        xtx, xty = xd[train].T @ xd[train], xd[train].T @ yd[train]
        held += test.sum()
        for i, lam in enumerate(grid):
            b = np.linalg.solve(xtx + lam * pen, xty)
            sse[i] += np.sum((yd[test] - xd[test] @ b) ** 2)
    return sse / held


def ref_smooth_lp(y, x, horizons=12, p=4, lam=None, degree=3, n_basis=None, penalty_order=2, grid=None,
                  n_folds=5, hac_maxlags=None):
    n = horizons + 1 if n_basis is None else n_basis
    basis = ref_basis(horizons, degree, n)
    xd, yd, base = ref_stack(y, x, horizons, p, basis)
    k = xd.shape[1]
    pen = ref_penalty(n, penalty_order, k)
    out = {"cv_grid": np.array([]), "cv_scores": np.array([])}
    if lam is None or lam == "cv":
        grid = [10 ** (j / 2) for j in range(-4, 13)] if grid is None else list(grid)
        scores = ref_cv(xd, yd, base, pen, grid, len(y), p, horizons, n_folds)
        lam = grid[int(np.argmin(scores))]
        out.update(cv_grid=np.array(grid), cv_scores=scores)
    a = xd.T @ xd + lam * pen
    b = np.linalg.solve(a, xd.T @ yd)
    scores = np.zeros((len(y) - p, k))
    np.add.at(scores, base - p, xd * (yd - xd @ b)[:, None])
    bw = horizons + p if hac_maxlags is None else hac_maxlags
    meat = scores.T @ scores
    for j in range(1, min(bw, len(scores) - 1) + 1):
        g = scores[j:].T @ scores[:-j]
        meat += (1 - j / (bw + 1)) * (g + g.T)
    a_inv = np.linalg.inv(a)
    v = (a_inv @ meat @ a_inv)[:n, :n]
    out.update(irf=basis @ b[:n], se=np.sqrt(np.einsum("hj,jk,hk->h", basis, v, basis)), theta=b[:n],
               lambda_used=lam)
    return out


def ref_raw(y, x, horizons, p):
    irf, se = [], []
    for h in range(horizons + 1):
        idx = np.arange(p, len(y) - h)
        d = np.column_stack([x[idx], np.ones(len(idx))] + [y[idx - k] for k in range(1, p + 1)])
        res = sm.OLS(y[idx + h], d).fit(cov_type="HAC", cov_kwds={"maxlags": h + p, "use_correction": True})
        irf.append(res.params[0])
        se.append(res.bse[0])
    return np.array(irf), np.array(se)


# ---------------------------------------------------------------- data

@pytest.fixture(scope="module")
def series(macro):
    """GDP growth on T-bill changes, and a simulated hump-shaped response."""
    gdp = 400 * np.diff(np.log(macro["realgdp"]))
    tbill = np.diff(macro["tbilrate"])
    rng = np.random.default_rng(12)
    t = 160
    x = rng.standard_normal(t)
    y = np.zeros(t)
    e = rng.standard_t(4, t)
    for s in range(2, t):
        y[s] = 1.2 * y[s - 1] - 0.4 * y[s - 2] + x[s] + e[s]
    return {"macro": (gdp, tbill), "sim": (y, x)}


CASES = [
    # data, options (keyword arguments of smooth_lp)
    ("macro", dict(horizons=12, n_lag_controls=4, lam=0.0)),
    ("macro", dict(horizons=12, n_lag_controls=4, lam=1e4)),
    ("macro", dict(horizons=12, n_lag_controls=4)),  # default grid, 5 folds
    ("macro", dict(horizons=10, n_lag_controls=2, lam="cv", lambda_grid=[30.0, 0.5, 4.0], n_folds=3)),
    ("macro", dict(horizons=8, n_lag_controls=4, lam=3.7, degree=1, n_basis=5, penalty_order=1)),
    ("macro", dict(horizons=12, n_lag_controls=3, lam=20, degree=2, n_basis=7, penalty_order=3,
                   hac_maxlags=0)),
    ("sim", dict(horizons=16, n_lag_controls=2, degree=3, n_basis=9, n_folds=7, hac_maxlags=10_000)),
    ("sim", dict(horizons=6, n_lag_controls=0, lam=True, penalty_order=1, hac_maxlags=3)),
    ("sim", dict(horizons=12, n_lag_controls=1, lambda_grid=[1.0, 1e3, 1e3, 0.01], n_folds=4, n_basis=10)),
]


@pytest.mark.parametrize("case", CASES, ids=lambda c: f"{c[0]}-" + "-".join(f"{k}={v}" for k, v in c[1].items()))
def test_matches_dense_reference(core, series, case):
    name, opts = case
    y, x = series[name]
    out = core.smooth_lp(y, x, **opts)
    assert list(out) == ["horizons", "irf", "se", "lambda_used", "cv_grid", "cv_scores", "theta", "irf_raw",
                         "se_raw"]
    horizons, p = opts["horizons"], opts["n_lag_controls"]
    assert out["horizons"].dtype == np.uint64
    assert_allclose(out["horizons"], np.arange(horizons + 1))
    assert isinstance(out["lambda_used"], float)
    ref = ref_smooth_lp(y, x, horizons, p, opts.get("lam"), opts.get("degree", 3), opts.get("n_basis"),
                        opts.get("penalty_order", 2), opts.get("lambda_grid"), opts.get("n_folds", 5),
                        opts.get("hac_maxlags"))
    for key in ("irf", "se", "theta"):
        assert_allclose(out[key], ref[key], **TOL, err_msg=key)
    assert out["lambda_used"] == ref["lambda_used"]
    assert out["cv_grid"].dtype == np.float64 and out["cv_scores"].dtype == np.float64
    assert_allclose(out["cv_grid"], ref["cv_grid"], rtol=0)
    assert_allclose(out["cv_scores"], ref["cv_scores"], rtol=1e-7)
    irf_raw, se_raw = ref_raw(y, x, horizons, p)
    assert_allclose(out["irf_raw"], irf_raw, **TOL)
    assert_allclose(out["se_raw"], se_raw, **TOL)


def test_lam_zero_reproduces_lp_hac(core, series):
    y, x = series["macro"]
    out = core.smooth_lp(y, x, 10, 3, lam=0.0)
    assert_allclose(out["irf"], core.lp(y, x, 10, 3, se="hac")["irf"], rtol=1e-8, atol=1e-12)
    assert out["cv_grid"].size == 0 and out["cv_scores"].size == 0


def test_grid_keeps_order_and_ties_keep_the_earlier(core, series):
    y, x = series["sim"]
    out = core.smooth_lp(y, x, 8, 2, lambda_grid=[3.0, 1.0, 1.0, 1e9])
    assert list(out["cv_grid"]) == [3.0, 1.0, 1.0, 1e9]
    assert out["cv_scores"][1] == out["cv_scores"][2]
    if out["cv_scores"][1] <= out["cv_scores"].min():
        assert out["lambda_used"] == 1.0


def test_fold_blocks_for_t100(core):
    """T = 100, p = 4, H = 12, 5 folds: blocks [4, 23) ... [80, 100), 16-period buffers."""
    folds = ref_folds(100, 4, 12, 5)
    assert [(lo, hi) for lo, hi, _, _ in folds] == [(4, 23), (23, 42), (42, 61), (61, 80), (80, 100)]
    assert [(r0, e0) for _, _, r0, e0 in folds] == [(0, 39), (7, 58), (26, 77), (45, 96), (64, 100)]
    rng = np.random.default_rng(5)
    x = rng.standard_normal(100)
    y = np.convolve(x, [1.0, 0.6, 0.3], "full")[:100] + rng.standard_normal(100)
    out = core.smooth_lp(y, x, 12, 4, lambda_grid=[0.1, 10.0, 1e3])
    ref = ref_smooth_lp(y, x, 12, 4, grid=[0.1, 10.0, 1e3])
    assert_allclose(out["cv_scores"], ref["cv_scores"], rtol=1e-7)


# ---------------------------------------------------------------- errors

def _nan_at(v, i):
    v = v.copy()
    v[i] = np.nan
    return v


RNG = np.random.default_rng(8)
Y, X = np.cumsum(RNG.standard_normal(100)) * 0.2, RNG.standard_normal(100)

UNKNOWN_LAM = 'unknown lam {}; expected a non-negative float, "cv", or None'
LAM_TYPE = 'lam must be a non-negative float, "cv", or None'
GRID_AND_LAM = ('lambda_grid was given together with a fixed lam; pass lam="cv" to cross-validate over the grid, '
                'or drop lambda_grid to use the fixed value')
LENGTH = ("impulse (shock) vs outcome (y): expected {} observations but got {}; the outcome, impulse, instrument, "
          "and state inputs must be index-aligned and equal length")
NONFINITE = ("{}: contains a non-finite value (NaN) at index {}; local projections do not skip missing values "
             "silently \u2014 drop or impute NaN/inf observations before estimating")
SPLINE = ("smooth-LP spline configuration (horizons = {}, degree = {}, n_basis = {}, penalty_order = {}) is "
          "infeasible: the constraint is {}")
C_DEGREE = "degree >= 1 (degree-0 splines are step functions; smoothing needs at least a linear basis)"
C_MIN = ("n_basis >= degree + 1 (a degree-d spline needs at least d + 1 basis functions; raise n_basis or lower "
         "degree)")
C_MAX = ("n_basis <= horizons + 1 (more basis functions than horizon points cannot be identified; lower n_basis or "
         "raise horizons)")
C_ORDER = ("1 <= penalty_order < n_basis (the r-th difference matrix needs more than r coefficients; lower "
           "penalty_order or raise n_basis)")
LAMBDA = ("smoothing parameter lambda = {} is not a finite non-negative number; use lambda = 0 for the "
          "unpenalized stacked estimator, a positive value for smoothing, or cross-validation to pick one from a "
          "grid")
EMPTY = ("the cross-validation lambda grid is empty; supply at least one candidate value, or pass None to use the "
         "default log-spaced grid")
CV = ("cross-validation with {} folds over {} usable base periods is infeasible: each fold holds out a contiguous "
      "block plus a buffer of horizons + n_lag_controls periods on each side, and what remains must still support "
      "the stacked fit; use 2 <= n_folds << n_base, reduce horizons, or supply a longer series")
COLLINEAR = ("smooth-LP stacked normal equations (X'X + lambda P); the design is collinear \u2014 check for a "
             "constant shock or too many basis functions: the regressor cross-product matrix X'X is numerically "
             "singular (collinear columns); drop redundant regressors \u2014 a common cause is passing the "
             "constant column twice")
BIG = 2**64 - 1

ERRORS = [
    # binding, before any data check
    ((Y[:3], X), dict(lam="CV"), UNKNOWN_LAM.format('"CV"')),
    ((Y[:3], X), dict(lam="c\"v\n"), UNKNOWN_LAM.format('"c\\"v\\n"')),
    ((Y[:3], X), dict(lam=[1.0]), LAM_TYPE),
    ((Y[:3], X), dict(lam=2**2000), LAM_TYPE),
    ((Y[:3], X), dict(lam=0.5, lambda_grid=[1.0]), GRID_AND_LAM),
    ((Y[:3], X), dict(lam=0, lambda_grid=[]), GRID_AND_LAM),
    # data
    ((Y[:99], _nan_at(X, 0)), {}, LENGTH.format(99, 100)),
    ((_nan_at(Y, 9), _nan_at(X, 2)), {}, NONFINITE.format("outcome (y)", 9)),
    ((Y, _nan_at(X, 2)), dict(lam=-1.0), NONFINITE.format("impulse (shock)", 2)),
    ((Y[:4], X[:4]), dict(degree=0), SHORT.format(4, 4)),
    # horizons, before the spline
    ((Y[:20], X[:20]), dict(degree=0), TOO_FEW.format(10, 6, 6)),
    ((Y, X), dict(horizons=BIG, lam=-1.0), TOO_FEW.format(90, 6, 6)),
    ((Y, X), dict(horizons=0), SPLINE.format(0, 3, 1, 2, C_MIN)),
    # spline constraints, in order
    ((Y, X), dict(degree=0, n_basis=BIG, lam=-1.0), SPLINE.format(12, 0, BIG, 2, C_DEGREE)),
    ((Y, X), dict(degree=BIG), SPLINE.format(12, BIG, 13, 2, C_MIN)),
    ((Y, X), dict(degree=3, n_basis=3), SPLINE.format(12, 3, 3, 2, C_MIN)),
    ((Y, X), dict(n_basis=14, penalty_order=0), SPLINE.format(12, 3, 14, 0, C_MAX)),
    ((Y, X), dict(n_basis=BIG), SPLINE.format(12, 3, BIG, 2, C_MAX)),
    ((Y, X), dict(penalty_order=0), SPLINE.format(12, 3, 13, 0, C_ORDER)),
    ((Y, X), dict(penalty_order=13), SPLINE.format(12, 3, 13, 13, C_ORDER)),
    ((Y, X), dict(penalty_order=BIG), SPLINE.format(12, 3, 13, BIG, C_ORDER)),
    ((Y, X), dict(horizons=1, degree=1), SPLINE.format(1, 1, 2, 2, C_ORDER)),
    # lambda
    ((Y, X), dict(lam=-1.0, n_folds=0), LAMBDA.format(-1)),
    ((Y, X), dict(lam=float("nan")), LAMBDA.format("NaN")),
    ((Y, X), dict(lam=-np.inf), LAMBDA.format("-inf")),
    ((Y, X), dict(lambda_grid=[], n_folds=0), EMPTY),
    ((Y, X), dict(lam="cv", lambda_grid=[1.0, -0.5, np.nan]), LAMBDA.format(-0.5)),
    ((Y, X), dict(lambda_grid=(2.0, np.inf)), LAMBDA.format("inf")),
    # cross-validation
    ((Y, X), dict(n_folds=1), CV.format(1, 96)),
    ((Y, X), dict(n_folds=97), CV.format(97, 96)),
    ((Y, X), dict(n_folds=BIG), CV.format(BIG, 96)),
    ((Y[:30], X[:30]), dict(horizons=8, n_lag_controls=2, n_folds=3), CV.format(3, 28)),
    ((Y, np.zeros(100)), dict(lambda_grid=[0.0]), CV.format(5, 96)),
    # the full fit
    ((Y, np.zeros(100)), dict(lam=0.0), COLLINEAR),
]


@pytest.mark.parametrize("case", ERRORS, ids=lambda c: c[-1][:40])
def test_errors(core, case):
    args, kwargs, message = case
    with pytest.raises(ValueError) as exc:
        core.smooth_lp(*args, **kwargs)
    assert str(exc.value) == message


def test_lam_accepts_ints_and_bools(core, series):
    y, x = series["sim"]
    one = core.smooth_lp(y, x, 6, 2, lam=1)
    assert one["lambda_used"] == 1.0
    assert np.array_equal(one["irf"], core.smooth_lp(y, x, 6, 2, lam=True)["irf"])
    assert np.array_equal(one["irf"], core.smooth_lp(y, x, 6, 2, lam=np.float32(1.0))["irf"])
    assert core.smooth_lp(y, x, 6, 2, lam=-0.0)["lambda_used"] == 0.0


@pytest.mark.parametrize(
    "call, exc",
    [
        (lambda c: c.smooth_lp(Y.tolist(), X, lam="bad"), TypeError),
        (lambda c: c.smooth_lp(Y, X, lambda_grid="0.5", lam="bad"), TypeError),
        (lambda c: c.smooth_lp(Y, X, lambda_grid=[0.5, "a"]), TypeError),
        (lambda c: c.smooth_lp(Y, X, n_basis=-1, lam="bad"), OverflowError),
        (lambda c: c.smooth_lp(Y, X, hac_maxlags=1.5), TypeError),
    ],
)
def test_conversion_errors_come_first(core, call, exc):
    with pytest.raises(exc):
        call(core)


def test_signature_and_registration(core):
    assert core.smooth_lp.__text_signature__ == (
        "(y, shock, horizons=12, n_lag_controls=4, lam=None, degree=3, n_basis=None, penalty_order=2, "
        "lambda_grid=None, n_folds=5, hac_maxlags=None)")
    order = core.__all__
    assert order.index("sup_f_test") < order.index("smooth_lp") < order.index("phillips_perron")
