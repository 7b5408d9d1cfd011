"""Quantile regression, quantile local projections and growth-at-risk against statsmodels' QuantReg."""

import numpy as np
import pytest
import statsmodels.api as sm
from statsmodels.regression.quantile_regression import QuantReg

import r_support
import velkor._core as core

PTOL = 1e-6  # params, scaled by the largest coefficient
RTOL = 1e-6  # bse, bandwidth, sparsity, relative
DEFAULT_TAUS = [0.05, 0.25, 0.5, 0.75, 0.95]


def sm_fit(y, x, tau):
    return QuantReg(y, x).fit(q=tau, vcov="robust", kernel="epa", bandwidth="hsheather", max_iter=1000, p_tol=1e-6)


def check_loss(y, x, params, tau):
    u = y - x @ np.asarray(params)
    return float(np.sum(u * (tau - (u < 0))))


def reference_spread(y, x, tau, ref):
    """How far QuantReg's own answer moves when only its rounding changes: the
    fit on 16 row orders and on the reversed columns. Returns the largest
    change of params (absolute) and of bse, bandwidth and sparsity (relative)."""
    fits = [sm_fit(y[p], x[p], tau) for p in (np.random.default_rng(s).permutation(len(y)) for s in range(16))]
    rev = sm_fit(y, x[:, ::-1], tau)
    moved = [(f.params, f.bse, f.bandwidth, f.sparsity) for f in fits] + [
        (rev.params[::-1], rev.bse[::-1], rev.bandwidth, rev.sparsity)]
    dp = max(np.max(np.abs(m[0] - ref.params)) for m in moved)
    dr = max(np.max(np.abs(np.hstack(m[1:]) / np.hstack([ref.bse, ref.bandwidth, ref.sparsity]) - 1)) for m in moved)
    return dp, dr


def assert_same_fit(y, x, tau, params, bse, iterations, bandwidth=None, sparsity=None):
    """One of our fits against QuantReg at the same tau on the same design."""
    ref = sm_fit(y, x, tau)
    # Both stop at the first step under 1e-6, and slow fits pass near-ties of
    # the floored residuals that round apart: QuantReg's own count on the
    # tau = 0.98 fit below is 73, 77 or 82 across OpenBLAS kernels. Counts
    # agree to 20 %.
    assert abs(iterations - ref.iterations) <= max(1, 0.2 * ref.iterations), (iterations, ref.iterations)
    assert_same_estimates(y, x, tau, ref, params, bse, bandwidth, sparsity)
    return ref


def assert_same_estimates(y, x, tau, ref, params, bse, bandwidth=None, sparsity=None):
    """params to 1e-6 of scale and bse, bandwidth and sparsity to 1e-6 relative of QuantReg's fit ref."""
    scale = np.max(np.abs(ref.params))
    got = np.hstack([bse, [bandwidth, sparsity] if bandwidth is not None else []])
    want = np.hstack([ref.bse, [ref.bandwidth, ref.sparsity] if bandwidth is not None else []])
    if np.max(np.abs(np.asarray(params) - ref.params)) <= PTOL * scale and np.allclose(got, want, rtol=RTOL, atol=0):
        return
    # The documented 1e-6, on top of what the reference cannot reproduce itself:
    # IRLS amplifies rounding about tenfold a step in its middle phase, so the
    # stopping point of some fits moves with the order of the sums (QuantReg's
    # by 2.2e-6 of scale across OpenBLAS kernels on t3_heteroskedastic, 0.75,
    # and by up to 3.5e-6 across row orders).
    dp, dr = reference_spread(y, x, tau, ref)
    np.testing.assert_allclose(params, ref.params, rtol=0, atol=PTOL * scale + dp)
    np.testing.assert_allclose(got, want, rtol=RTOL + dr)
    assert check_loss(y, x, params, tau) <= check_loss(y, x, ref.params, tau) * (1 + RTOL)


def _designs(macro):
    engel = sm.datasets.engel.load_pandas().data
    rng = np.random.default_rng(20240612)
    n = 400
    x1, x2 = rng.normal(size=n), rng.uniform(0, 2, size=n)
    het_y = 1 + 0.5 * x1 - x2 + rng.standard_t(3, size=n) * (1 + 0.5 * np.abs(x1))
    g = lambda s: 400 * np.diff(np.log(macro[s]))  # annualised growth, %
    m = 80  # near the Hall-Sheather limit of tau = 0.05 (77)
    short_x = np.column_stack([np.ones(m), rng.normal(size=m)])
    short_y = short_x @ [0.5, 1.0] + rng.standard_t(3, size=m)
    return {
        "engel": (engel.foodexp.values, np.column_stack([np.ones(len(engel)), engel.income.values])),
        "t3_heteroskedastic": (het_y, np.column_stack([np.ones(n), x1, x2])),
        "macro": (g("realcons"), np.column_stack([np.ones(202), g("realgdp"), macro["tbilrate"][1:],
                                                  macro["unemp"][1:]])),
        "short": (short_y, short_x),
    }


@pytest.fixture(scope="module")
def designs(macro):
    return _designs(macro)


# ---------------------------------------------------------------- quantile_regression


@pytest.mark.parametrize("name", ["engel", "t3_heteroskedastic", "macro", "short"])
def test_quantile_regression_matches_quantreg(designs, name):
    y, x = designs[name]
    r = core.quantile_regression(y, x)
    assert list(r) == ["taus", "params", "bse", "tvalues", "iterations", "converged", "bandwidth", "sparsity"]
    np.testing.assert_array_equal(r["taus"], DEFAULT_TAUS)
    assert all(type(i) is int for i in r["iterations"]) and r["converged"] is True
    for j, tau in enumerate(DEFAULT_TAUS):
        assert_same_fit(y, x, tau, r["params"][j], r["bse"][j], r["iterations"][j], r["bandwidth"][j],
                        r["sparsity"][j])
        np.testing.assert_allclose(r["tvalues"][j], np.array(r["params"][j]) / np.array(r["bse"][j]), rtol=1e-15)


@pytest.mark.parametrize("taus", [[0.02, 0.98], [0.01]])
def test_quantile_regression_extreme_taus(taus):
    rng = np.random.default_rng(5)
    n = 3000
    x = np.column_stack([np.ones(n), rng.normal(size=n), rng.exponential(size=n)])
    y = x @ [1.0, -0.5, 0.25] + rng.standard_t(4, size=n) * (1 + 0.3 * x[:, 2])
    r = core.quantile_regression(y, x, taus=taus)
    for j, tau in enumerate(taus):
        assert_same_fit(y, x, tau, r["params"][j], r["bse"][j], r["iterations"][j], r["bandwidth"][j],
                        r["sparsity"][j])


R_BR = r"""
suppressMessages(library(quantreg))
d <- as.matrix(read.csv(file("stdin"), header = FALSE))
tau <- as.numeric(commandArgs(TRUE)[1])
b <- rq.fit(d[, -1, drop = FALSE], d[, 1], tau = tau, method = "br")$coefficients
cat(sprintf("%.17g", b), sep = "\n")
"""


def r_br_params(y, x, tau):
    text = "\n".join(",".join(repr(float(v)) for v in row) for row in np.column_stack([y, x]))
    out = r_support.rscript("-e", R_BR, repr(tau), input=text, timeout=120)
    return np.array([float(s) for s in out.split()])


@r_support.requires("quantreg")
@pytest.mark.parametrize("name", ["engel", "t3_heteroskedastic", "macro", "short"])
def test_check_loss_is_minimised(designs, name):
    """The IRLS check loss is that of the exact simplex solution (Barrodale-Roberts)."""
    y, x = designs[name]
    r = core.quantile_regression(y, x)
    for j, tau in enumerate(DEFAULT_TAUS):
        exact = check_loss(y, x, r_br_params(y, x, tau), tau)
        ours = check_loss(y, x, r["params"][j], tau)
        # IRLS stops at a 1e-6 step, not at the vertex: on the macro design at
        # tau = 0.75 QuantReg itself ends 1.25e-6 above the minimum.
        reference = check_loss(y, x, sm_fit(y, x, tau).params, tau)
        assert exact * (1 - 1e-12) <= ours <= max(exact * (1 + 1e-6), reference * (1 + 1e-9))


@pytest.mark.parametrize("coef, steps", [([1.0, 1.0, 1.0], 1), ([1.0, 2.0, -0.5], 2), ([1.0, 1.0 + 5e-7, 1.0], 1)])
def test_exact_fit_steps(coef, steps):
    """OLS is compared against the starting vector of ones."""
    rng = np.random.default_rng(3)
    x = np.column_stack([np.ones(40), rng.normal(size=40), rng.uniform(size=40)])
    r = core.quantile_regression(x @ coef, x, taus=[0.5])
    assert r["iterations"] == [steps] and r["converged"] is True
    np.testing.assert_allclose(r["params"][0], coef, atol=1e-12)


@pytest.mark.parametrize("tau, n_min", [(0.05, 77), (0.1, 42), (0.25, 20), (0.5, 8)])
def test_hall_sheather_sample_limits(tau, n_min):
    rng = np.random.default_rng(11)
    y = rng.standard_normal(n_min)
    x = np.ones((n_min, 1))
    core.quantile_regression(y, x, taus=[tau])
    with pytest.raises(ValueError) as e:
        core.quantile_regression(y[1:], x[1:], taus=[tau])
    assert str(e.value) == bandwidth_msg(tau, n_min - 1, OFFSET)


@pytest.mark.filterwarnings("ignore::statsmodels.tools.sm_exceptions.IterationLimitWarning")
def test_iteration_cap_reports_not_converged(macro):
    """GDP growth at t+4 on the rate shock and lags: the median fit cycles to the 1000-step cap."""
    y = 400 * np.diff(np.log(macro["realgdp"]))
    yy, x = lp_design(y, np.diff(macro["tbilrate"]), 4, 4)
    r = core.quantile_regression(yy, x, taus=[0.25, 0.5])
    assert r["iterations"][1] == 1000 and r["converged"] is False
    assert_same_fit(yy, x, 0.5, r["params"][1], r["bse"][1], r["iterations"][1], r["bandwidth"][1], r["sparsity"][1])


# ---------------------------------------------------------------- quantile_lp


def lp_design(y, shock, h, p):
    t = np.arange(p, len(y) - h)
    cols = [shock[t], np.ones(len(t))] + [y[t - l] for l in range(1, p + 1)] + [shock[t - l] for l in range(1, p + 1)]
    return y[t + h], np.column_stack(cols)


@pytest.mark.filterwarnings("ignore::statsmodels.tools.sm_exceptions.IterationLimitWarning")
@pytest.mark.parametrize("taus, horizons, p", [(None, 6, 4), ([0.25, 0.75], 3, 0), ([0.5], 0, 2)])
def test_quantile_lp_matches_quantreg(macro, taus, horizons, p):
    y = 400 * np.diff(np.log(macro["realgdp"]))
    shock = np.diff(macro["tbilrate"])
    r = core.quantile_lp(y, shock, taus=taus, horizons=horizons, n_lag_controls=p)
    assert list(r) == ["taus", "horizons", "irf", "se"]
    taus = [0.1, 0.5, 0.9] if taus is None else taus
    np.testing.assert_array_equal(r["taus"], taus)
    assert r["horizons"].dtype == np.uint64 and list(r["horizons"]) == list(range(horizons + 1))
    for j, tau in enumerate(taus):
        assert len(r["irf"][j]) == horizons + 1
        for h in range(horizons + 1):
            yy, x = lp_design(y, shock, h, p)
            ref = sm_fit(yy, x, tau)
            scale = np.max(np.abs(ref.params))
            assert r["irf"][j][h] == pytest.approx(ref.params[0], abs=1e-5 * scale)
            assert r["se"][j][h] == pytest.approx(ref.bse[0], rel=1e-5)


def test_quantile_lp_defaults_shortest_series():
    """With the defaults tau = 0.1 needs 42 rows at horizon 12: T = 58 is the shortest series."""
    rng = np.random.default_rng(4)
    y, shock = rng.standard_normal(58), rng.standard_normal(58)
    r = core.quantile_lp(y, shock)
    assert len(r["irf"]) == 3 and len(r["irf"][0]) == 13
    with pytest.raises(ValueError) as e:
        core.quantile_lp(y[1:], shock[1:])
    assert str(e.value) == bandwidth_msg(0.1, 41, OFFSET)


# ---------------------------------------------------------------- growth_at_risk


def gar_data(macro, h):
    y = 400 * np.diff(np.log(macro["realgdp"]))
    cond = np.column_stack([macro["tbilrate"][1:], np.r_[0, np.diff(macro["unemp"][1:])]])
    return y, cond


@pytest.mark.parametrize("h, taus, rearrange", [(1, None, True), (4, [0.1, 0.5, 0.9], False), (8, None, False)])
def test_growth_at_risk_matches_quantreg(macro, h, taus, rearrange):
    y, cond = gar_data(macro, h)
    r = core.growth_at_risk(y, cond, horizon=h, taus=taus, rearrange=rearrange)
    assert list(r) == ["taus", "horizon", "params", "bse", "fitted", "fitted_raw", "crossing", "current"]
    assert type(r["horizon"]) is int and r["horizon"] == h and type(r["crossing"]) is bool
    taus = DEFAULT_TAUS if taus is None else taus
    n = len(y)
    x_all = np.column_stack([np.ones(n), cond, y])
    ref_raw = []
    for j, tau in enumerate(taus):
        ref = sm_fit(y[h:], x_all[: n - h], tau)
        assert_same_estimates(y[h:], x_all[: n - h], tau, ref, r["params"][j], r["bse"][j])
        ref_raw.append(x_all @ ref.params)
    raw = np.array(r["fitted_raw"])
    np.testing.assert_allclose(raw, ref_raw, rtol=0, atol=1e-5 * np.max(np.abs(ref_raw)))
    expected = np.sort(raw, axis=0) if rearrange else raw
    np.testing.assert_array_equal(r["fitted"], expected)
    np.testing.assert_array_equal(r["current"], expected[:, -1])
    assert r["crossing"] == bool(np.any(np.diff(raw, axis=0) < 0))
    assert r["crossing"] == bool(np.any(np.diff(ref_raw, axis=0) < 0))


def test_growth_at_risk_crossing_is_rearranged():
    """Close taus on heteroskedastic data cross; the rearranged paths do not."""
    rng = np.random.default_rng(9)
    n = 300
    c = rng.normal(size=n)
    y = np.zeros(n)
    for t in range(1, n):
        y[t] = 0.3 * y[t - 1] + 0.5 * c[t - 1] + rng.standard_t(3) * np.exp(0.8 * c[t - 1])
    taus = [0.45, 0.47, 0.5, 0.53, 0.55]
    raw = core.growth_at_risk(y, c[:, None], taus=taus, rearrange=False)
    r = core.growth_at_risk(y, c[:, None], taus=taus)
    assert r["crossing"] is True and raw["crossing"] is True
    fitted_raw = np.array(r["fitted_raw"])
    assert np.any(np.diff(fitted_raw, axis=0) < 0)
    np.testing.assert_array_equal(fitted_raw, raw["fitted"])
    np.testing.assert_array_equal(r["fitted"], np.sort(fitted_raw, axis=0))
    assert np.all(np.diff(r["current"]) >= 0)


def test_growth_at_risk_without_conditions():
    """No condition columns: the design is [1, y_t] and the row count is not compared."""
    rng = np.random.default_rng(8)
    y = rng.standard_normal(120).cumsum() * 0.1 + rng.standard_normal(120)
    r = core.growth_at_risk(y, np.empty((3, 0)), horizon=2, taus=[0.25, 0.75])
    x = np.column_stack([np.ones(118), y[:-2]])
    for j, tau in enumerate([0.25, 0.75]):
        np.testing.assert_allclose(r["params"][j], sm_fit(y[2:], x, tau).params, atol=1e-6)


# ---------------------------------------------------------------- errors

OFFSET = "the Hall-Sheather offset pushes tau +/- h outside (0, 1)"
SCALE = "the residual scale (min of std(y) and IQR/1.34) collapsed to zero"


def bandwidth_msg(tau, n, reason):
    tau = str(tau).removesuffix(".0")
    return (f"cannot form the Powell-sandwich bandwidth at tau = {tau} with n = {n}: {reason}; use a less extreme "
            "tau, a longer sample, or check that the outcome is not (near-)constant")


NO_TAUS = "no quantile levels supplied; pass at least one tau in the open interval (0, 1), e.g. [0.05, 0.5, 0.95]"


def invalid_tau(t):
    return (f"invalid quantile level tau = {t}; every tau must lie strictly inside (0, 1) \u2014 the 0th and 100th "
            "percentiles are the sample extremes, not regression quantiles")


def empty(what):
    return f"empty input: {what}; supply at least one observation per series and at least one design column"


def mismatch(what, expected, got):
    return (f"dimension mismatch: {what} (expected length {expected}, got {got}); every design column and "
            "condition series must align with the outcome observation for observation")


def non_finite(what, i):
    return (f"non-finite value (NaN or infinity) in {what} at index {i}; the quantile estimators do not skip "
            "missing values silently \u2014 clean or drop the affected observations first")


def horizon_too_long(h, nobs, length, k):
    return (f"horizon {h} leaves nobs = {nobs} usable observations from a series of length {length}, but the design "
            f"carries k = {k} parameters (requires nobs > k); lower the maximum horizon, reduce the lag controls, or "
            "supply a longer series")


def not_increasing(i):
    return (f"quantile levels must be strictly increasing for growth-at-risk, but taus[{i}] <= taus[{i - 1}]; sort "
            "the taus (and drop duplicates) so the rearranged quantile curve and the current risk read are well "
            "defined")


SINGULAR_STEP = ("weighted least-squares step error: OLS normal equations: the regressor cross-product matrix X'X is "
                 "numerically singular (collinear columns); drop redundant regressors \u2014 a common cause is "
                 "passing the constant column twice")
ZERO_HORIZON = ("growth-at-risk requires horizon >= 1: at horizon = 0 the 'h-ahead outcome' is the regressand itself "
                "and the risk read is not a forecast; pass the number of periods ahead you want the conditional "
                "quantiles for")

_rng = np.random.default_rng(12)
Y = _rng.standard_normal(100)
X = np.column_stack([np.ones(100), _rng.standard_normal(100)])
S = _rng.standard_normal(100)


def _nan(a, i, v=np.nan):
    a = a.copy()
    a.reshape(-1)[i] = v
    return a


QR_ERRORS = [
    (dict(y=np.array([]), x=np.empty((0, 1)), taus=[], se="ROBUST"),
     'unknown se "ROBUST"; only "robust" (the Powell kernel sandwich) is implemented'),
    (dict(y=np.array([]), x=np.empty((0, 1)), taus=[]), NO_TAUS),
    (dict(y=np.array([]), x=np.empty((0, 1)), taus=[0.5, 0.0]), invalid_tau("0")),
    (dict(y=Y, x=X, taus=[1.0]), invalid_tau("1")),
    (dict(y=Y, x=X, taus=[float("nan")]), invalid_tau("NaN")),
    (dict(y=np.array([]), x=np.empty((0, 0)), taus=[0.5]), empty("y")),
    (dict(y=Y, x=np.empty((100, 0)), taus=[0.5]), empty("design columns")),
    (dict(y=_nan(Y, 0), x=X[:99], taus=[0.5]), mismatch("design column vs y", 100, 99)),
    (dict(y=_nan(Y, 3), x=_nan(X, 5, np.inf), taus=[0.5]), non_finite("y", 3)),
    (dict(y=Y, x=_nan(X, 5, -np.inf), taus=[0.5]), non_finite("design column", 2)),
    (dict(y=Y[:2], x=X[:2], taus=[0.5]), "n = 2 observations with k = 2 parameters leaves no room to fit the quantile "
     "regression (requires n > k); supply a longer series or drop regressors"),
    (dict(y=Y, x=X[:, [0, 1, 1]], taus=[0.5]), SINGULAR_STEP),
    (dict(y=np.full(100, 2.5), x=X, taus=[0.5]), bandwidth_msg(0.5, 100, SCALE)),
    (dict(y=Y[:76], x=X[:76]), bandwidth_msg(0.05, 76, OFFSET)),
]


@pytest.mark.parametrize("kwargs, msg", QR_ERRORS)
def test_quantile_regression_errors(kwargs, msg):
    with pytest.raises(ValueError) as e:
        core.quantile_regression(**kwargs)
    assert str(e.value) == msg


LP_ERRORS = [
    (dict(y=np.array([]), shock=np.array([1.0]), taus=[]), NO_TAUS),
    (dict(y=np.array([]), shock=np.array([1.0]), taus=[0.2, 1.5]), invalid_tau("1.5")),
    (dict(y=np.array([]), shock=np.array([1.0]), taus=[0.5]), empty("y")),
    (dict(y=_nan(Y, 1), shock=S[:90], taus=[0.5]), mismatch("shock vs y", 100, 90)),
    (dict(y=_nan(Y, 7), shock=_nan(S, 2), taus=[0.5]), non_finite("y", 7)),
    (dict(y=Y, shock=_nan(S, 2, np.inf), taus=[0.5]), non_finite("shock", 2)),
    (dict(y=Y[:26], shock=S[:26], taus=[0.5]), horizon_too_long(12, 10, 26, 10)),
    (dict(y=Y[:5], shock=S[:5], taus=[0.5], n_lag_controls=2**63), horizon_too_long(0, 0, 5, 2**64 + 2)),
    (dict(y=Y, shock=np.full(100, 0.3), taus=[0.5]), SINGULAR_STEP),
    (dict(y=Y[:57], shock=S[:57]), bandwidth_msg(0.1, 41, OFFSET)),
]


@pytest.mark.parametrize("kwargs, msg", LP_ERRORS)
def test_quantile_lp_errors(kwargs, msg):
    with pytest.raises(ValueError) as e:
        core.quantile_lp(**kwargs)
    assert str(e.value) == msg


C = X[:, 1:]
GAR_ERRORS = [
    (dict(y=np.array([]), conditions=np.empty((0, 1)), horizon=0, taus=[]), ZERO_HORIZON),
    (dict(y=np.array([]), conditions=np.empty((0, 1)), taus=[]), NO_TAUS),
    (dict(y=Y, conditions=C, taus=[0.9, 0.5, -0.1]), invalid_tau("-0.1")),
    (dict(y=Y, conditions=C, taus=[0.5, 0.5]), not_increasing(1)),
    (dict(y=Y, conditions=C, taus=[0.1, 0.9, 0.5]), not_increasing(2)),
    (dict(y=np.array([]), conditions=np.empty((0, 1)), taus=[0.5]), empty("y")),
    (dict(y=_nan(Y, 0), conditions=np.column_stack([C, C[:, :1] * 2])[:99], taus=[0.5]),
     mismatch("condition series vs y", 100, 99)),
    (dict(y=_nan(Y, 4), conditions=_nan(C, 1), taus=[0.5]), non_finite("y", 4)),
    (dict(y=Y, conditions=np.column_stack([C, _nan(C, 6)]), taus=[0.5]), non_finite("condition series", 6)),
    (dict(y=Y[:10], conditions=C[:10], horizon=10, taus=[0.5]), horizon_too_long(10, 0, 10, 3)),
    (dict(y=Y[:10], conditions=C[:10], horizon=15, taus=[0.5]), horizon_too_long(15, 0, 10, 3)),
    (dict(y=Y[:10], conditions=C[:10], horizon=7, taus=[0.5]), horizon_too_long(7, 3, 10, 3)),
    (dict(y=Y, conditions=np.column_stack([C, C]), taus=[0.5]), SINGULAR_STEP),
    (dict(y=Y[:80], conditions=C[:80], horizon=4), bandwidth_msg(0.05, 76, OFFSET)),
]


@pytest.mark.parametrize("kwargs, msg", GAR_ERRORS)
def test_growth_at_risk_errors(kwargs, msg):
    with pytest.raises(ValueError) as e:
        core.growth_at_risk(**kwargs)
    assert str(e.value) == msg


def test_se_and_taus_types():
    with pytest.raises(TypeError):
        core.quantile_regression(Y, X, taus="0.5")
    with pytest.raises(TypeError):
        core.growth_at_risk(Y, C, taus="0.5")
