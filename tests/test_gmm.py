"""iv_gmm against linearmodels' IVGMM and IV2SLS; gmm_nonlinear against
numpy.linalg.lstsq and SciPy's Nelder-Mead, its callback contract and errors.

Design::build's checks in order and the driver over C++ moment functions are
covered in libs/velkor_gmm/tests/gmm_test.cpp.
"""
import gc
import sys

import numpy as np
import pandas as pd
import pytest
from linearmodels.datasets import mroz
from linearmodels.iv import IV2SLS, IVGMM
from scipy.optimize import minimize

import velkor._core as core

DASH = "\u2014"


# ---------------------------------------------------------------- designs: (x, z, y, n_exog)

def mroz_design():
    d = mroz.load().dropna(subset=["wage"])
    n = len(d)
    x = np.column_stack([np.ones(n), d.exper, d.exper**2, d.educ]).astype(float)
    z = np.column_stack([np.ones(n), d.exper, d.exper**2, d.fatheduc, d.motheduc, d.huseduc]).astype(float)
    return x, z, np.log(d.wage.to_numpy()), 3


def hetero_design(n=800, seed=1):
    rng = np.random.default_rng(seed)
    w = rng.standard_normal(n)
    inst = rng.standard_normal((n, 3))
    v = rng.standard_normal(n)
    endog = inst @ [0.8, -0.5, 0.3] + 0.5 * w + v
    u = (0.6 * v + rng.standard_normal(n)) * np.exp(0.5 * inst[:, 0])
    y = 1.0 + 0.5 * w - 0.7 * endog + u
    x = np.column_stack([np.ones(n), w, endog])
    z = np.column_stack([np.ones(n), w, inst])
    return x, z, y, 2


def ts_design(n=600, seed=2):
    rng = np.random.default_rng(seed)
    inst = np.empty((n, 2))
    u = np.empty(n)
    inst[0], u[0] = rng.standard_normal(2), rng.standard_normal()
    for t in range(1, n):
        inst[t] = 0.6 * inst[t - 1] + rng.standard_normal(2)
        u[t] = 0.7 * u[t - 1] + rng.standard_normal()
    endog = inst @ [1.0, 0.5] + 0.4 * u + rng.standard_normal(n)
    y = 2.0 + 1.5 * endog + u
    return np.column_stack([np.ones(n), endog]), np.column_stack([np.ones(n), inst]), y, 1


DESIGNS = {"mroz": mroz_design, "hetero": hetero_design, "timeseries": ts_design}


def lm_model(x, z, y, nx, **kw):
    frame = pd.DataFrame
    return IVGMM(y, frame(x[:, :nx]), frame(x[:, nx:]), frame(z[:, nx:]), **kw)


def lm_fit(design, method, bandwidth=None):
    x, z, y, nx = design
    if bandwidth is None:
        model, cov = lm_model(x, z, y, nx, weight_type="robust"), {"cov_type": "robust"}
    else:
        model = lm_model(x, z, y, nx, weight_type="kernel", kernel="bartlett", bandwidth=bandwidth)
        cov = {"cov_type": "kernel", "kernel": "bartlett", "bandwidth": bandwidth}
    limits = {"2sls": {"iter_limit": 1}, "2step": {"iter_limit": 2}, "iterated": {"iter_limit": 1000, "tol": 1e-14}}
    return model.fit(**limits[method], **cov)


CASES = [
    ("mroz", "2step", None), ("mroz", "2sls", None), ("mroz", "iterated", None),
    ("hetero", "2step", None), ("hetero", "2sls", None), ("hetero", "iterated", None),
    ("timeseries", "2step", 4.0), ("timeseries", "iterated", 4.0), ("timeseries", "2sls", None), ("hetero", "2step", 3.0),
]


@pytest.mark.parametrize("name,method,bandwidth", CASES)
def test_iv_gmm_matches_linearmodels(name, method, bandwidth):
    design = DESIGNS[name]()
    x, z, y, _ = design
    kw = {"weight": "robust"} if bandwidth is None else {"weight": "hac", "bandwidth": bandwidth}
    ours = core.iv_gmm(x, z, y, method=method, tol=1e-14, max_iter=1000, **kw)
    ref = lm_fit(design, method, bandwidth)
    tol = 1e-7 if method == "iterated" else 1e-10
    np.testing.assert_allclose(ours["params"], ref.params.to_numpy(), rtol=tol, atol=tol * 1e-2)
    np.testing.assert_allclose(ours["bse"], ref.std_errors.to_numpy(), rtol=tol)
    np.testing.assert_allclose(ours["residuals"], ref.resids.to_numpy(), rtol=tol, atol=tol)
    assert (ours["nobs"], ours["nmoments"], ours["nparams"]) == (len(y), z.shape[1], x.shape[1])
    assert ours["j_dof"] == z.shape[1] - x.shape[1]
    if method != "2sls":
        assert ours["j_stat"] == pytest.approx(ref.j_stat.stat, rel=tol)
        assert ours["j_pval"] == pytest.approx(ref.j_stat.pval, rel=1e-7, abs=1e-12)
    assert ours["steps"] == {"2sls": 1, "2step": 2}.get(method, ours["steps"])


def test_2sls_j_is_sargan_and_scale_free():
    x, z, y, nx = mroz_design()
    sargan = IV2SLS(y, pd.DataFrame(x[:, :nx]), pd.DataFrame(x[:, nx:]), pd.DataFrame(z[:, nx:])).fit().sargan
    for scale in (1.0, 1000.0):
        r = core.iv_gmm(x, z, scale * y, method="2sls")
        assert r["j_stat"] == pytest.approx(sargan.stat, rel=1e-10)
        assert r["j_pval"] == pytest.approx(sargan.pval, rel=1e-9)
        assert r["j_dof"] == sargan.df


def test_iv_gmm_edge_cases():
    x, z, y, _ = hetero_design()
    exact = core.iv_gmm(x, z[:, :3], y)
    assert list(exact) == ["params", "bse", "residuals", "nobs", "nmoments", "nparams", "steps"]
    over = core.iv_gmm(x, z, y)
    assert list(over)[7:] == ["j_stat", "j_dof", "j_pval"]
    hac0 = core.iv_gmm(x, z, y, weight="hac")
    for key in ("params", "bse", "j_stat"):
        np.testing.assert_allclose(hac0[key], over[key], rtol=1e-13)
    it1 = core.iv_gmm(x, z, y, method="iterated", max_iter=1)
    assert it1["steps"] == 2
    for key in ("params", "bse", "j_stat"):
        np.testing.assert_array_equal(it1[key], over[key])
    assert core.iv_gmm(x, z, y, method="iterated", max_iter=3, tol=1e-300)["steps"] == 4
    # The bandwidth is checked only where a HAC S is computed; tol and max_iter only by "iterated".
    assert core.iv_gmm(x, z, y, method="2sls", weight="hac", bandwidth=-1.0)["steps"] == 1
    np.testing.assert_array_equal(core.iv_gmm(x, z, y, method="2sls", weight="hac", bandwidth=-1.0)["bse"],
                                  core.iv_gmm(x, z, y, method="2sls")["bse"])
    assert core.iv_gmm(x, z, y, method="2step", tol=0.0, max_iter=0)["steps"] == 2


def _design_error(**kw):
    x, z, y, _ = hetero_design(60)
    args = {"x": x, "z": z, "y": y}
    args.update(kw)
    return args


def _nan(a, i, j=None):
    a = a.copy()
    if j is None:
        a[i] = np.nan
    else:
        a[i, j] = np.nan
    return a


X, Z, Y, _ = hetero_design(60)
SING = "matrix is numerically singular or not positive definite; common causes are collinear instruments, weak " \
       "instruments (a rank-deficient projected design), or a degenerate moment covariance"
IV_ERRORS = [
    (dict(x=np.empty((0, 0)), z=np.empty((0, 0)), y=np.empty(0)),
     "empty input: response y; supply at least one observation and one column"),
    (dict(x=np.empty((60, 0)), z=Z, y=Y), "empty input: regressor columns X; supply at least one observation and one column"),
    (dict(x=X, z=np.empty((60, 0)), y=Y),
     "empty input: instrument columns Z; supply at least one observation and one column"),
    (dict(x=X[:59], z=Z[:10], y=_nan(Y, 0)), "dimension mismatch: regressor column length vs y (expected 60, got 59)"),
    (dict(x=_nan(X, 3, 2), z=Z[:10], y=Y),
     f"non-finite value (NaN or infinity) in regressor columns X; GMM estimators do not skip missing values silently "
     f"{DASH} clean the data first"),
    (dict(x=X, z=Z[:10], y=_nan(Y, 0)), "dimension mismatch: instrument column length vs y (expected 60, got 10)"),
    (dict(x=X, z=_nan(Z, 5, 4), y=_nan(Y, 0)),
     f"non-finite value (NaN or infinity) in instrument columns Z; GMM estimators do not skip missing values silently "
     f"{DASH} clean the data first"),
    (dict(x=X, z=Z[:, :1], y=_nan(Y, 0)),
     f"non-finite value (NaN or infinity) in response y; GMM estimators do not skip missing values silently "
     f"{DASH} clean the data first"),
    (dict(x=X[:, :2], z=Z[:, :1], y=Y),
     f"under-identified GMM: 1 moment conditions (instruments) for 2 parameters; GMM requires at least as many "
     f"moments as parameters (moments >= params) {DASH} add instruments or drop regressors"),
    (dict(x=X[:2, :2], z=Z[:2, :3], y=Y[:2]),
     "n = 2 observations with k = 2 parameters leaves no residual degrees of freedom (requires n > k); standard "
     "errors are undefined"),
    (dict(x=X, z=np.column_stack([Z, np.zeros(60)]), y=Y), "step-1 weight (Z'Z/n): " + SING),
    (dict(x=X, z=np.column_stack([Z, Z[:, 2]]), y=Y), "step-1 weight (Z'Z/n): " + SING),
    (dict(x=X, z=Z, y=Y, method="3step", weight="nw"), 'unknown weight "nw"; expected "robust" or "hac"'),
    (dict(x=X, z=Z, y=Y, method="3step"), 'unknown method "3step"; expected "2sls", "2step", or "iterated"'),
    (dict(x=X, z=Z, y=Y, weight="hac", bandwidth=-1.0),
     "bandwidth = -1 is invalid: requires a finite value >= 0 (the lag-truncation parameter for the HAC weighting "
     "kernel)"),
    (dict(x=X, z=Z, y=Y, method="iterated", weight="hac", bandwidth=float("nan")),
     "bandwidth = NaN is invalid: requires a finite value >= 0 (the lag-truncation parameter for the HAC weighting "
     "kernel)"),
    (dict(x=X, z=Z, y=Y, method="iterated", tol=0.0, max_iter=0),
     "invalid argument: iterated GMM tolerance must be a positive finite number"),
    (dict(x=X, z=Z, y=Y, method="iterated", max_iter=0), "invalid argument: iterated GMM max_iter must be at least 1"),
]


@pytest.mark.parametrize("kwargs,message", IV_ERRORS)
def test_iv_gmm_errors_word_for_word(kwargs, message):
    with pytest.raises(ValueError) as e:
        core.iv_gmm(**kwargs)
    assert str(e.value) == message


# ---------------------------------------------------------------- gmm_nonlinear

def ols_moments(x, y):
    return lambda b: x * (y - x @ b)[:, None]


def test_exactly_identified_ols_moments():
    x, _, y, _ = mroz_design()
    xs = x[:, [0, 3]]
    r = core.gmm_nonlinear(ols_moments(xs, y), [0.0, 0.0])
    np.testing.assert_allclose(r["params"], np.linalg.lstsq(xs, y, rcond=None)[0], rtol=1e-6, atol=1e-6)
    assert r["objective"] < 1e-12 and r["converged"] is True
    assert list(r) == ["params", "objective", "gbar", "converged", "iterations", "fevals", "nmoments", "nparams"]
    assert (r["nmoments"], r["nparams"]) == (2, 2)


def exp_model(n=500, seed=3):
    rng = np.random.default_rng(seed)
    w = rng.standard_normal((n, 3))
    x = np.column_stack([np.ones(n), w[:, 0] + 0.3 * rng.standard_normal(n)])
    y = np.exp(x @ [0.5, 0.3]) * rng.exponential(1.0, n)
    z = np.column_stack([np.ones(n), w])
    return lambda b: z * (y - np.exp(x @ b))[:, None]


@pytest.mark.parametrize("weight", [None, list(np.diag([1.0, 2.0, 0.5, 1.5]).ravel())])
def test_overidentified_matches_scipy_nelder_mead(weight):
    g = exp_model()
    w = np.eye(4) if weight is None else np.reshape(weight, (4, 4))

    def q(b):
        gbar = g(b).mean(axis=0)
        return gbar @ w @ gbar

    ref = minimize(q, [0.1, 0.1], method="Nelder-Mead",
                   options={"adaptive": True, "xatol": 1e-8, "fatol": 1e-8, "maxiter": 400, "maxfev": 400})
    r = core.gmm_nonlinear(g, [0.1, 0.1], weight)
    np.testing.assert_allclose(r["params"], ref.x, rtol=1e-5, atol=1e-5)
    assert r["objective"] == pytest.approx(ref.fun, rel=1e-5, abs=1e-12)
    np.testing.assert_allclose(r["gbar"], g(r["params"]).mean(axis=0), rtol=1e-12, atol=1e-15)


def test_callback_contract():
    g = exp_model()
    seen = []

    def keep(theta):
        seen.append(theta)
        out = g(theta.copy())
        theta[:] = 1e6  # mutating the argument has no effect on the search
        return out

    r = core.gmm_nonlinear(keep, [0.1, 0.1])
    assert len(seen) == r["fevals"] + 2
    assert all(type(a) is np.ndarray and a.dtype == np.float64 and a.shape == (2,) for a in seen)
    assert len({id(a) for a in seen}) == len(seen)
    assert r["params"] == pytest.approx(core.gmm_nonlinear(g, [0.1, 0.1])["params"], rel=0)
    as_lists = core.gmm_nonlinear(lambda b: g(b).tolist(), (0.1, 0.1))
    assert as_lists["params"] == pytest.approx(r["params"], rel=0)
    f_order = core.gmm_nonlinear(lambda b: np.asfortranarray(g(b))[:, :], np.array([0.1, 0.1]))
    assert f_order["params"] == pytest.approx(r["params"], rel=0)


def test_refcounts_return_to_baseline():
    g = exp_model()
    kept = []
    err = ZeroDivisionError("boom")

    def raising(theta):
        kept.append(theta)
        if len(kept) == 3:
            raise err
        return g(theta)

    base_err = sys.getrefcount(err)
    try:
        core.gmm_nonlinear(raising, [0.1, 0.1])
    except ZeroDivisionError as e:
        assert e is err
    err.__traceback__ = None  # its frames hold the third argument
    counts = {sys.getrefcount(kept[i]) for i in range(len(kept))}
    assert counts == {2}  # the list and the call
    assert sys.getrefcount(err) == base_err
    r = core.gmm_nonlinear(g, [0.1, 0.1])
    params_refs = sys.getrefcount(r["params"])  # the dict and the call
    assert params_refs == 2


def counter_fn(fail_at, exc_factory, g=None):
    g = g or exp_model()
    calls = [0]

    def fn(theta):
        calls[0] += 1
        hit = exc_factory(calls[0])
        if hit is not None:
            raise hit
        return g(theta)

    return fn, calls


def test_last_exception_wins_and_is_the_same_object():
    errors = {4: KeyError("first"), 9: ZeroDivisionError("second")}
    fn, calls = counter_fn(None, errors.get)
    with pytest.raises(ZeroDivisionError) as e:
        core.gmm_nonlinear(fn, [0.1, 0.1])
    assert e.value is errors[9]
    assert calls[0] > 9  # the search went on after both


def test_keyboard_interrupt_is_held_until_the_end():
    kb = KeyboardInterrupt()
    fn, calls = counter_fn(None, lambda c: kb if c == 3 else None)
    with pytest.raises(KeyboardInterrupt) as e:
        core.gmm_nonlinear(fn, [0.1, 0.1])
    assert e.value is kb and calls[0] > 10


def _raise(exc):
    raise exc


FN_ERRORS = [
    # moments_fn, initial, weight, exception type, message (None: not checked)
    (lambda b: _raise(KeyError("at once")), [0.1], None, KeyError, "'at once'"),
    (lambda b: "abc", [0.1], None, TypeError, "a str cannot be read as a sequence of values"),
    (lambda b: [[1.0, 2.0], "ab"], [0.1], None, TypeError, "a str cannot be read as a sequence of values"),
    (lambda b: [[1.0, "x"]], [0.1], None, TypeError, None),
    (lambda b: 3.0, [0.1], None, TypeError, None),
    (5, [0.1], None, TypeError, "'int' object is not callable"),
    (lambda b: [[b[0] - 1, b[0] + 1]], [], None, ValueError,
     "empty input: initial parameter vector; supply at least one observation and one column"),
    (lambda b: [], [0.1], None, ValueError,
     "empty input: moment matrix (no observations); supply at least one observation and one column"),
    (lambda b: [[]], [0.1], None, ValueError,
     "empty input: moment matrix (no moment conditions); supply at least one observation and one column"),
    (lambda b: [[1.0, 2.0], [1.0]], [0.1], None, ValueError,
     "inconsistent moment function output: the initial moment matrix has ragged rows; the moment function must "
     "return an (n_obs x n_moments) matrix with the same shape at every parameter value"),
    (lambda b: [[b[0], b[1]]], [0.1, 0.2, 0.3], None, ValueError,
     f"under-identified GMM: 2 moment conditions (instruments) for 3 parameters; GMM requires at least as many "
     f"moments as parameters (moments >= params) {DASH} add instruments or drop regressors"),
    (lambda b: [[b[0] - 1, b[0] + 1]], [0.1], [1.0, 0.0, 1.0], ValueError,
     "dimension mismatch: nonlinear GMM weight matrix (must be m x m) (expected 4, got 3)"),
    (lambda b: [[b[0] - 1, b[0] + 1]], [0.1], [1.0, 0.0, np.nan, 1.0], ValueError,
     f"non-finite value (NaN or infinity) in nonlinear GMM weight matrix; GMM estimators do not skip missing values "
     f"silently {DASH} clean the data first"),
    (lambda b: [[np.nan, 1.0]], [0.1], None, ValueError,
     "optimizer error: input `objective on the initial simplex` contains NaN or infinity"),
]


@pytest.mark.parametrize("fn,initial,weight,exc,message", FN_ERRORS)
def test_gmm_nonlinear_errors(fn, initial, weight, exc, message):
    with pytest.raises(exc) as e:
        core.gmm_nonlinear(fn, initial, weight)
    if message is not None:
        assert str(e.value) == message


def test_nan_initial_fails_after_one_call_and_shape_change_is_reported():
    calls = []
    with pytest.raises(ValueError) as e:
        core.gmm_nonlinear(lambda b: calls.append(1) or [[1.0, 2.0]], [np.nan])
    assert str(e.value) == "optimizer error: input `x0` contains NaN or infinity" and len(calls) == 1
    g = exp_model()
    n = [0]

    def grows(b):
        n[0] += 1
        out = g(b)
        return np.vstack([out, out[:1]]) if n[0] == 6 else out

    with pytest.raises(ValueError) as e:
        core.gmm_nonlinear(grows, [0.1, 0.1])
    assert str(e.value).startswith("inconsistent moment function output: the moment matrix changed shape during "
                                   "the search;")


def test_evaluation_limit_is_not_an_error():
    r = core.gmm_nonlinear(lambda b: [[10 * (b[1] - b[0] ** 2), 1 - b[0]]], [-30.0, 40.0])
    assert r["converged"] is False and r["iterations"] <= 400


@pytest.mark.parametrize("kwargs,exc", [({"initial": "ab"}, TypeError), ({"weight": "ab"}, TypeError),
                                        ({"weight": np.eye(2)}, TypeError)])
def test_gmm_nonlinear_frame_errors(kwargs, exc):
    args = {"moments_fn": lambda b: [[b[0], b[0]]], "initial": [0.1]}
    args.update(kwargs)
    with pytest.raises(exc):
        core.gmm_nonlinear(**args)


def test_raising_callback_does_not_leak():
    from tests.test_leaks import MAX_GROWTH, rss

    g = exp_model(50)
    state = [0]

    def fn(theta):
        state[0] += 1
        if state[0] % 7 == 0:
            raise ValueError("boom")
        return g(theta)

    def run():
        try:
            core.gmm_nonlinear(fn, [0.1, 0.1])
        except ValueError:
            pass

    for _ in range(100):
        run()
    gc.collect()
    before = rss()
    for _ in range(2000):
        run()
    gc.collect()
    assert rss() - before < MAX_GROWTH
