"""Penalised regression: elastic_net, lasso, ridge and adaptive_lasso."""
import inspect
import os
import subprocess
import warnings

import numpy as np
import pytest
from sklearn.exceptions import ConvergenceWarning
from sklearn.linear_model import ElasticNet, Lasso, Ridge

import r_support
import velkor._core as core

CD_TOL = 1e-7  # coordinate descent against scikit-learn, relative to the largest coefficient
SVD_TOL = 1e-12  # ridge against scikit-learn's SVD solver, relative


def _growth(s):
    return 400 * np.diff(np.log(s))


def _designs(macro):
    """Regressions (x, y) without intercept handling: correlated, badly scaled, all-zero columns."""
    g = {k: _growth(macro[k]) for k in ("realgdp", "realcons", "realinv", "realgovt", "realdpi", "m1")}
    y = g["realgdp"][1:]
    lagged = np.column_stack([g[k][:-1] for k in g] + [macro[k][1:-1] for k in ("tbilrate", "unemp", "infl")])
    n = len(y)
    macro_x = np.column_stack([np.ones(n), lagged])
    scaled = macro_x.copy()
    scaled[:, 1] *= 1e3
    scaled[:, 2] *= 1e-3
    scaled = np.column_stack([scaled, np.zeros(n), macro_x[:, 3] + 0.01 * np.sin(np.arange(n))])
    rng = np.random.default_rng(20240611)
    m, p = 300, 40
    cov = 0.8 ** np.abs(np.subtract.outer(np.arange(p), np.arange(p)))
    sim_x = rng.multivariate_normal(np.zeros(p), cov, size=m)
    beta = np.zeros(p)
    beta[[0, 3, 7, 20, 33]] = [1.5, -2.0, 0.7, 1.0, -0.4]
    sim_y = sim_x @ beta + rng.standard_normal(m)
    return {"macro": (macro_x, y), "scaled": (scaled, y), "sparse": (sim_x, sim_y)}


@pytest.fixture(scope="module")
def designs(macro):
    return _designs(macro)


def _lambda_max(x, y, l1_ratio):
    return np.max(np.abs(x.T @ y)) / (len(y) * l1_ratio)


def _close(ours, ref, tol):
    scale = max(1.0, np.max(np.abs(ref)))
    np.testing.assert_allclose(ours, ref, rtol=0, atol=tol * scale)


def _sk_enet(x, y, alpha, l1_ratio):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", (ConvergenceWarning, UserWarning))
        est = ElasticNet(alpha=alpha, l1_ratio=l1_ratio, fit_intercept=False, tol=1e-12, max_iter=10**6,
                         selection="cyclic")
        return est.fit(x, y).coef_


def _sci(v):
    """Shortest round-trip digits in exponent form: 2.5e-7, 1e0."""
    return np.format_float_scientific(v, unique=True, trim="-", exp_digits=1).replace("e+", "e")


def _replica(x, y, alpha, l1_ratio, tol, max_iter, log=None):
    """The engine in NumPy: cyclic full sweeps, active-set passes, dot products summed in index order.

    Returns (coef or None on failure, sweeps, last change); log, when given, collects (kind, count, change).
    """
    log = [] if log is None else log
    n, p = x.shape
    cols = [np.ascontiguousarray(x[:, j]) for j in range(p)]

    def dot(a, b):
        s = 0.0
        for u, v in zip(a.tolist(), b.tolist()):
            s += u * v
        return s

    norms = [dot(c, c) for c in cols]
    thr = 0.0 if l1_ratio == 0 else alpha * n * l1_ratio
    l2 = 0.0 if l1_ratio == 1 else alpha * n * (1 - l1_ratio)
    b, r = np.zeros(p), y.astype(float).copy()

    def sweep(idx):
        m = 0.0
        for j in idx:
            if norms[j] == 0:
                continue
            old = b[j]
            if old != 0:
                r[:] += old * cols[j]
            rho = dot(cols[j], r)
            z = rho - thr if rho > thr else rho + thr if rho < -thr else 0.0
            new = z / (l2 + norms[j])
            if new != 0:
                r[:] -= new * cols[j]
            b[j] = new
            m = max(m, abs(new - old))
        return m

    count = 0
    while True:
        m = sweep(range(p))
        count += 1
        log.append(("full", count, m))
        if m < tol:
            return b, count, m
        if count >= max_iter:
            return None, count, m
        active = [j for j in range(p) if b[j] != 0]
        while active:
            m = sweep(active)
            count += 1
            log.append(("active", count, m))
            if m < tol:
                break
            if count >= max_iter:
                return None, max_iter, m


# -- estimates against scikit-learn and glmnet --------------------------------------------------------------

@pytest.mark.parametrize("name", ["macro", "scaled", "sparse"])
@pytest.mark.parametrize("l1_ratio", [1.0, 0.5, 0.1])
@pytest.mark.parametrize("frac", [0.3, 0.05, 0.005])
def test_elastic_net_matches_sklearn(designs, name, l1_ratio, frac):
    x, y = designs[name]
    alpha = frac * _lambda_max(x, y, l1_ratio)
    ref = _sk_enet(x, y, alpha, l1_ratio)
    fit = core.elastic_net(x, y, alpha, l1_ratio=l1_ratio, tol=1e-12, max_iter=10**6)
    _close(fit["coef"], ref, CD_TOL)
    assert fit["max_change"] < 1e-12
    if l1_ratio == 1.0:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ConvergenceWarning)
            sk = Lasso(alpha=alpha, fit_intercept=False, tol=1e-12, max_iter=10**6, selection="cyclic").fit(x, y)
        lasso = core.lasso(x, y, alpha, tol=1e-12, max_iter=10**6)
        _close(lasso["coef"], sk.coef_, CD_TOL)
        np.testing.assert_array_equal(lasso["coef"], fit["coef"])
        assert lasso["n_iter"] == fit["n_iter"]
    if name == "scaled":
        assert fit["coef"][-2] == 0.0  # the all-zero column


GLMNET = """
suppressMessages(library(glmnet))
d <- as.matrix(read.csv(commandArgs(TRUE)[1], header = FALSE))
a <- as.numeric(commandArgs(TRUE)[2]); r <- as.numeric(commandArgs(TRUE)[3])
f <- glmnet(d[, -1], d[, 1], alpha = r, lambda = a, standardize = FALSE, intercept = FALSE, thresh = 1e-14)
cat(sprintf("%.17g", as.numeric(coef(f))[-1]), sep = "\\n")
"""


@r_support.requires("glmnet")
@pytest.mark.parametrize("name", ["macro", "sparse"])
@pytest.mark.parametrize("l1_ratio", [1.0, 0.5])
def test_elastic_net_matches_glmnet(designs, tmp_path, name, l1_ratio):
    x, y = designs[name]
    y = y / np.sqrt(np.mean(y**2))  # glmnet rescales y internally; at unit RMS its ridge term is ours
    alpha = 0.05 * _lambda_max(x, y, l1_ratio)
    data = tmp_path / "d.csv"
    np.savetxt(data, np.column_stack([y, x]), delimiter=",", fmt="%.17g")
    script = tmp_path / "fit.R"
    script.write_text(GLMNET)
    out = r_support.rscript(str(script), str(data), repr(float(alpha)), repr(float(l1_ratio)))
    ref = np.array([float(v) for v in out.split()])
    fit = core.elastic_net(x, y, alpha, l1_ratio=l1_ratio, tol=1e-12, max_iter=10**6)
    _close(fit["coef"], ref, 1e-6)


# -- sweep semantics ------------------------------------------------------------------------------------------

def _small(seed=3, n=30, p=6):
    rng = np.random.default_rng(seed)
    x = rng.standard_normal((n, p)) @ np.triu(np.full((p, p), 0.4)) + rng.standard_normal((n, p))
    y = x[:, :3] @ np.array([1.0, -0.5, 0.25]) + 0.3 * rng.standard_normal(n)
    return x, y


@pytest.mark.parametrize("l1_ratio", [1.0, 0.7, 0.2])
def test_penalty_above_lambda_max_gives_zero_after_one_sweep(l1_ratio):
    x, y = _small()
    alpha = 1.0000001 * _lambda_max(x, y, l1_ratio)
    fit = core.elastic_net(x, y, alpha, l1_ratio=l1_ratio)
    assert fit["n_iter"] == 1 and fit["max_change"] == 0.0
    np.testing.assert_array_equal(fit["coef"], np.zeros(x.shape[1]))
    assert np.any(core.elastic_net(x, y, 0.99 * _lambda_max(x, y, l1_ratio), l1_ratio=l1_ratio)["coef"] != 0)


@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize("alpha, l1_ratio, tol", [(0.02, 1.0, 1e-8), (0.05, 0.5, 1e-10), (0.0, 1.0, 1e-9),
                                                  (0.3, 0.0, 1e-8), (0.01, 0.9, 1e-6)])
def test_sweep_counts_match_a_replica(seed, alpha, l1_ratio, tol):
    x, y = _small(seed)
    x[:, 4] = 0.0  # never updated, never active
    ref, count, change = _replica(x, y, alpha, l1_ratio, tol, 100000)
    fit = core.elastic_net(x, y, alpha, l1_ratio=l1_ratio, tol=tol)
    assert fit["n_iter"] == count
    np.testing.assert_allclose(fit["coef"], ref, rtol=0, atol=1e-13)
    assert fit["max_change"] == pytest.approx(change, rel=1e-6, abs=1e-15)
    assert fit["coef"][4] == 0.0


@pytest.mark.parametrize("max_iter", [1, 2, 5])
def test_budget_exhausted_reports_sweeps_and_change(max_iter):
    x, y = _small()
    ref, count, change = _replica(x, y, 0.0, 1.0, 1e-12, max_iter)
    assert ref is None and count == max_iter
    with pytest.raises(ValueError) as info:
        core.lasso(x, y, 0.0, tol=1e-12, max_iter=max_iter)
    text = str(info.value)
    head = f"coordinate descent did not converge after {max_iter} sweeps (last max coefficient change "
    assert text.startswith(head) and text.endswith(")")
    printed = text[len(head):-1]
    assert "e" in printed and float(printed) == pytest.approx(change, rel=1e-9)
    if max_iter == 1:  # the first sweep is the same arithmetic in both
        assert printed == _sci(change)


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_full_sweep_after_the_budget_still_runs(seed):
    # An active-set pass that meets tol at the max_iter-th sweep is followed by one more full sweep.
    x, y = _small(seed)
    log = []
    _replica(x, y, 0.01, 1.0, 1e-9, 100000, log)
    budget = next(c for kind, c, m in log if kind == "active" and m < 1e-9)
    ref, count, change = _replica(x, y, 0.01, 1.0, 1e-9, budget)
    assert count == budget + 1
    if ref is None:
        with pytest.raises(ValueError, match=f"after {budget + 1} sweeps"):
            core.lasso(x, y, 0.01, tol=1e-9, max_iter=budget)
    else:
        fit = core.lasso(x, y, 0.01, tol=1e-9, max_iter=budget)
        assert fit["n_iter"] == budget + 1
        np.testing.assert_allclose(fit["coef"], ref, rtol=0, atol=1e-13)


def test_zero_penalty_is_least_squares():
    x, y = _small()
    ols = np.linalg.lstsq(x, y, rcond=None)[0]
    for l1_ratio in (1.0, 0.5, 0.0):
        np.testing.assert_allclose(core.elastic_net(x, y, 0.0, l1_ratio=l1_ratio, tol=1e-14)["coef"], ols,
                                   rtol=0, atol=1e-11)
    np.testing.assert_allclose(core.ridge(x, y, 0.0), ols, rtol=1e-12, atol=1e-14)


# -- ridge ----------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("name", ["macro", "scaled", "sparse"])
@pytest.mark.parametrize("alpha", [1e-3, 1.0, 50.0, 1e4])
def test_ridge_matches_sklearn_svd(designs, name, alpha):
    x, y = designs[name]
    ref = Ridge(alpha=alpha, fit_intercept=False, solver="svd").fit(x, y).coef_
    ours = core.ridge(x, y, alpha)
    assert isinstance(ours, np.ndarray) and ours.dtype == np.float64 and ours.shape == (x.shape[1],)
    np.testing.assert_allclose(ours, ref, rtol=SVD_TOL, atol=SVD_TOL * np.max(np.abs(ref)))


def test_ridge_wide_design_and_elastic_net_identity(designs):
    x, y = designs["sparse"]
    wide_x, wide_y = x[:25], y[:25]  # p > n: the SVD is taken of x directly
    ref = Ridge(alpha=0.7, fit_intercept=False, solver="svd").fit(wide_x, wide_y).coef_
    np.testing.assert_allclose(core.ridge(wide_x, wide_y, 0.7), ref, rtol=1e-11, atol=1e-13)
    n, a = len(y), 0.02
    enet = core.elastic_net(x, y, a, l1_ratio=0.0, tol=1e-14)["coef"]
    np.testing.assert_allclose(enet, core.ridge(x, y, n * a), rtol=0, atol=1e-10)


# -- adaptive lasso -------------------------------------------------------------------------------------------

def _adaptive_recipe(x, y, alpha, l1_ratio, gamma):
    b = np.linalg.lstsq(x, y, rcond=None)[0]
    cut = np.max(np.abs(b)) * max(x.shape) * np.finfo(float).eps
    s = np.where(np.abs(b) > cut, np.abs(b) ** gamma, 0.0)
    return _sk_enet(x * s, y, alpha, l1_ratio) * s


@pytest.mark.parametrize("name", ["macro", "sparse"])
@pytest.mark.parametrize("alpha, l1_ratio, gamma", [(0.05, 1.0, 1.0), (0.01, 1.0, 2.0), (0.1, 0.5, 0.5)])
def test_adaptive_lasso_matches_recipe(designs, name, alpha, l1_ratio, gamma):
    x, y = designs[name]
    ref = _adaptive_recipe(x, y, alpha, l1_ratio, gamma)
    fit = core.adaptive_lasso(x, y, alpha, l1_ratio=l1_ratio, gamma=gamma, tol=1e-12, max_iter=10**6)
    _close(fit["coef"], ref, CD_TOL)


def test_adaptive_lasso_zero_least_squares_coefficient_stays_zero():
    # Orthogonal +-1 columns; y is orthogonal to column 2, so its least-squares coefficient is 0.
    h = np.array([[1, 1, 1, 1], [1, -1, 1, -1], [1, 1, -1, -1], [1, -1, -1, 1]], dtype=float)
    x = np.vstack([h, h])[:, :3]
    y = 3.0 * x[:, 0] - 2.0 * x[:, 1] + np.array([0, 0, 0, 0, 1, -1, -1, 1]) * 0.5
    assert x[:, 2] @ y == 0.0
    for alpha in (0.0, 1e-3, 0.5):
        fit = core.adaptive_lasso(x, y, alpha, tol=1e-12)
        assert fit["coef"][2] == 0.0
    # alpha = 0 on the rest: the least-squares fit
    np.testing.assert_allclose(core.adaptive_lasso(x, y, 0.0, tol=1e-14)["coef"], [3.0, -2.0, 0.0], atol=1e-12)


# -- the mended faults and overflow -----------------------------------------------------------------------------

def test_nan_change_is_not_accepted_as_converged():
    x = np.full((4, 1), 1e300)  # the squared norm and x'y overflow: inf / inf
    y = np.array([1e10, 2e10, 3e10, 4e10])
    for call in (lambda: core.lasso(x, y, 0.1), lambda: core.elastic_net(x, y, 0.1)):
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == ("coordinate descent did not converge after 1 sweeps "
                                   "(last max coefficient change NaN)")


@pytest.mark.parametrize("l1_ratio", [1.0, 0.5, 0.0])
def test_huge_penalty_gives_zero_vector(l1_ratio):
    x, y = _small(n=10)
    fit = core.elastic_net(x, y, 1e308, l1_ratio=l1_ratio)
    np.testing.assert_array_equal(fit["coef"], np.zeros(x.shape[1]))
    assert fit["n_iter"] == 1 and fit["max_change"] == 0.0
    np.testing.assert_array_equal(core.lasso(x, y, 1e308)["coef"], np.zeros(x.shape[1]))


@pytest.mark.parametrize("where", ["x", "y", "both"])
@pytest.mark.parametrize("fn", ["elastic_net", "lasso", "ridge", "adaptive_lasso"])
def test_overflowing_values_give_an_error_or_a_finite_fit(fn, where):
    x, y = _small(n=12, p=3)
    if where in ("x", "both"):
        x[2, 1] = 1e300
    if where in ("y", "both"):
        y[5] = -1e300
    try:
        out = getattr(core, fn)(x, y, 0.01, max_iter=2000) if fn != "ridge" else core.ridge(x, y, 0.01)
    except ValueError as e:
        assert str(e).startswith("coordinate descent did not converge") or "decomposition" in str(e)
        return
    coef = out if fn == "ridge" else out["coef"]
    assert np.all(np.isfinite(coef))


# -- signatures and errors --------------------------------------------------------------------------------------

def test_signatures():
    assert core.elastic_net.__text_signature__ == "(x, y, alpha, l1_ratio=0.5, tol=1e-8, max_iter=100000)"
    assert core.lasso.__text_signature__ == "(x, y, alpha, tol=1e-8, max_iter=100000)"
    assert core.ridge.__text_signature__ == "(x, y, alpha)"
    assert core.adaptive_lasso.__text_signature__ == (
        "(x, y, alpha, l1_ratio=1.0, gamma=1.0, tol=1e-7, max_iter=100000)")
    assert str(inspect.signature(core.ridge)) == "(x, y, alpha)"


NAN, INF = float("nan"), float("inf")
X5 = np.arange(10.0).reshape(5, 2) ** 1.5
Y5 = np.linspace(1.0, 2.0, 5)


def _with(a, idx, v):
    a = a.copy()
    a[idx] = v
    return a


def _arg(msg):
    return "invalid argument: " + msg


DESIGN_CASES = [
    (dict(x=np.zeros((0, 2)), y=np.zeros(0)), "empty input: x"),
    (dict(x=np.zeros((5, 0)), y=np.zeros(4)), "empty input: x"),
    (dict(x=X5, y=Y5[:4]), "dimension mismatch: y length must equal the number of rows of x (expected 5, got 4)"),
    (dict(x=_with(X5, (1, 1), NAN), y=Y5[:4]),
     "dimension mismatch: y length must equal the number of rows of x (expected 5, got 4)"),
    (dict(x=_with(X5, (4, 0), INF), y=_with(Y5, 0, NAN)), "non-finite value (NaN or infinity) in x"),
    (dict(x=X5, y=_with(Y5, 3, -INF)), "non-finite value (NaN or infinity) in y"),
]

PARAM_CASES = [
    (dict(alpha=-0.1), _arg("alpha must be finite and non-negative")),
    (dict(alpha=NAN), _arg("alpha must be finite and non-negative")),
    (dict(alpha=INF), _arg("alpha must be finite and non-negative")),
    (dict(alpha=-1.0, l1_ratio=2.0), _arg("alpha must be finite and non-negative")),
    (dict(l1_ratio=2.0), _arg("l1_ratio must lie in [0, 1]")),
    (dict(l1_ratio=-1e-300), _arg("l1_ratio must lie in [0, 1]")),
    (dict(l1_ratio=NAN, tol=0.0), _arg("l1_ratio must lie in [0, 1]")),
    (dict(tol=0.0), _arg("tol must be finite and positive")),
    (dict(tol=-1e-8), _arg("tol must be finite and positive")),
    (dict(tol=INF), _arg("tol must be finite and positive")),
    (dict(tol=NAN, max_iter=0), _arg("tol must be finite and positive")),
    (dict(max_iter=0), _arg("max_iter must be at least 1")),
]


def _raises(fn, message, **kwargs):
    with pytest.raises(ValueError) as info:
        fn(**kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize("fn", ["elastic_net", "lasso", "ridge", "adaptive_lasso"])
@pytest.mark.parametrize("args, message", DESIGN_CASES)
def test_design_errors(fn, args, message):
    # The design is checked before alpha, which is bad here too.
    _raises(getattr(core, fn), message, alpha=-1.0, **args)


@pytest.mark.parametrize("fn, args, message", [(fn, args, message) for fn in ("elastic_net", "lasso", "adaptive_lasso")
                                                 for args, message in PARAM_CASES
                                                 if not (fn == "lasso" and "l1_ratio" in args)])
def test_parameter_errors(fn, args, message):
    kwargs = dict(x=X5, y=Y5, alpha=0.1)
    kwargs.update(args)
    _raises(getattr(core, fn), message, **kwargs)


@pytest.mark.parametrize("args, message", [
    (dict(gamma=0.0), _arg("gamma must be finite and positive")),
    (dict(gamma=-2.0), _arg("gamma must be finite and positive")),
    (dict(gamma=INF), _arg("gamma must be finite and positive")),
    (dict(gamma=NAN), _arg("gamma must be finite and positive")),
    (dict(gamma=0.0, max_iter=0), _arg("max_iter must be at least 1")),
    (dict(gamma=0.0, tol=0.0), _arg("tol must be finite and positive")),
])
def test_adaptive_lasso_gamma_checked_last(args, message):
    _raises(core.adaptive_lasso, message, x=X5, y=Y5, alpha=0.1, **args)


@pytest.mark.parametrize("alpha, message", [
    (-1e-9, _arg("alpha must be finite and non-negative")),
    (NAN, _arg("alpha must be finite and non-negative")),
    (-INF, _arg("alpha must be finite and non-negative")),
])
def test_ridge_alpha_errors(alpha, message):
    _raises(core.ridge, message, x=X5, y=Y5, alpha=alpha)


def test_accepted_edge_values():
    for fn in (core.elastic_net, core.lasso, core.adaptive_lasso):
        fn(X5, Y5, -0.0)  # negative zero passes
        assert fn(X5, Y5, 1e6, tol=5e-324)["n_iter"] == 1  # so does a subnormal tol
    core.ridge(X5, Y5, -0.0)
    with pytest.raises(OverflowError):
        core.lasso(X5, Y5, 0.1, max_iter=-1)
    with pytest.raises(TypeError):
        core.ridge(X5.astype(np.float32), Y5, 0.1)


# == lasso_path =================================================================================================

def _path_designs(designs):
    sparse_x, sparse_y = designs["sparse"]
    rng = np.random.default_rng(7)
    wide_x = rng.standard_normal((60, 100))  # n < p: the column engine
    wide_y = wide_x[:, [2, 30, 71]] @ np.array([2.0, -1.0, 0.5]) + 0.5 * rng.standard_normal(60)
    return {"macro": designs["macro"], "sparse": (sparse_x, sparse_y), "wide": (wide_x, wide_y)}


def _check_scores(x, y, out):
    n = len(y)
    coefs = np.array(out["coefs"])
    rss = np.array([np.sum((y - x @ c) ** 2) for c in coefs])
    df = [int(np.count_nonzero(c)) for c in coefs]
    v = n * np.log(np.maximum(rss, np.finfo(float).tiny) / n)
    np.testing.assert_allclose(out["rss"], rss, rtol=1e-9)
    assert out["df"] == df and all(type(d) is int for d in out["df"])
    np.testing.assert_allclose(out["aic"], v + 2 * np.array(df), rtol=1e-10, atol=1e-8)
    np.testing.assert_allclose(out["bic"], v + np.log(n) * np.array(df), rtol=1e-10, atol=1e-8)
    assert out["aic_best"] == int(np.argmin(out["aic"])) and out["bic_best"] == int(np.argmin(out["bic"]))


@pytest.mark.parametrize("name", ["macro", "sparse", "wide"])
@pytest.mark.parametrize("l1_ratio, n_lambdas, eps", [(1.0, 100, 1e-3), (0.5, 30, 1e-2), (0.2, 50, 1e-3)])
def test_lasso_path_matches_sklearn(designs, name, l1_ratio, n_lambdas, eps):
    from sklearn.linear_model import enet_path, lasso_path

    x, y = _path_designs(designs)[name]
    out = core.lasso_path(x, y, l1_ratio=l1_ratio, n_lambdas=n_lambdas, eps=eps, tol=1e-12, max_iter=10**6)
    assert list(out) == ["lambdas", "coefs", "rss", "df", "aic", "bic", "aic_best", "bic_best"]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        if l1_ratio == 1.0:
            lambdas, coefs, _ = lasso_path(x, y, eps=eps, alphas=n_lambdas, tol=1e-12, max_iter=10**6)
        else:
            lambdas, coefs, _ = enet_path(x, y, l1_ratio=l1_ratio, eps=eps, alphas=n_lambdas, tol=1e-12,
                                          max_iter=10**6)
    np.testing.assert_allclose(out["lambdas"], lambdas, rtol=1e-13)
    ours = np.array(out["coefs"])
    assert ours.shape == (n_lambdas, x.shape[1])
    for k in range(n_lambdas):
        _close(ours[k], coefs[:, k], CD_TOL)
    _check_scores(x, y, out)


GLMNET_PATH = """
suppressMessages(library(glmnet))
d <- as.matrix(read.csv(commandArgs(TRUE)[1], header = FALSE))
lam <- scan(commandArgs(TRUE)[2], quiet = TRUE); r <- as.numeric(commandArgs(TRUE)[3])
f <- glmnet(d[, -1], d[, 1], alpha = r, lambda = lam, standardize = FALSE, intercept = FALSE, thresh = 1e-14)
write.table(t(as.matrix(coef(f))[-1, ]), sep = ",", row.names = FALSE, col.names = FALSE)
"""


@r_support.requires("glmnet")
@pytest.mark.parametrize("l1_ratio", [1.0, 0.5])
def test_lasso_path_matches_glmnet(designs, tmp_path, l1_ratio):
    x, y = designs["sparse"]
    y = y / np.sqrt(np.mean(y**2))
    out = core.lasso_path(x, y, l1_ratio=l1_ratio, n_lambdas=30, tol=1e-12, max_iter=10**6)
    np.savetxt(tmp_path / "d.csv", np.column_stack([y, x]), delimiter=",", fmt="%.17g")
    np.savetxt(tmp_path / "lam.txt", out["lambdas"], fmt="%.17g")
    (tmp_path / "path.R").write_text(GLMNET_PATH)
    res = r_support.rscript(str(tmp_path / "path.R"), str(tmp_path / "d.csv"), str(tmp_path / "lam.txt"), repr(l1_ratio))
    ref = np.array([[float(v) for v in line.split(",")] for line in res.strip().splitlines()])
    for k, coef in enumerate(out["coefs"]):
        _close(np.array(coef), ref[k], 1e-6)


def test_lasso_path_same_with_any_thread_count(tmp_path):
    # Large enough for the Gram matrix to be formed on the worker pool.
    rng = np.random.default_rng(3)
    x = rng.standard_normal((3000, 90))
    y = x[:, :5] @ np.arange(1.0, 6.0) + rng.standard_normal(3000)
    np.save(tmp_path / "x.npy", x)
    np.save(tmp_path / "y.npy", y)
    code = ("import sys, numpy as np, velkor._core as c; d = sys.argv[1];"
            "out = c.lasso_path(np.load(d + '/x.npy'), np.load(d + '/y.npy'), n_lambdas=20);"
            "sys.stdout.write(np.array(out['coefs']).tobytes().hex())")
    runs = []
    for threads in ("1", "4"):
        env = dict(os.environ, VELKOR_NUM_THREADS=threads)
        runs.append(subprocess.run([os.sys.executable, "-c", code, str(tmp_path)], env=env, capture_output=True,
                                   text=True, check=True).stdout)
    assert runs[0] == runs[1]


def _exact_design():
    """n = 8 and small integers: x'y, lambda_max and its threshold are exact."""
    x = np.array([[1, 0], [2, 1], [0, 1], [1, 1], [3, 0], [1, 2], [0, 0], [2, 1]], dtype=float)
    y = np.array([1, 2, 0, -1, 3, 1, 0, 2], dtype=float)
    return x, y


def test_lasso_path_grid_edge_cases():
    x, y = _exact_design()
    lam_max = np.max(np.abs(x.T @ y)) / 8
    one = core.lasso_path(x, y, n_lambdas=1)
    assert one["lambdas"].tolist() == [lam_max]  # not through ln and exp
    assert one["coefs"] == [[0.0, 0.0]] and one["df"] == [0] and one["aic_best"] == 0
    flat = core.lasso_path(x, y, n_lambdas=5, eps=1.0)
    assert len(set(flat["lambdas"].tolist())) == 1
    assert all(c == flat["coefs"][0] for c in flat["coefs"])
    assert flat["aic_best"] == 0 and flat["bic_best"] == 0  # ties go to the first (largest) penalty
    half = core.lasso_path(x, y, l1_ratio=0.5, n_lambdas=3, eps=0.25)
    np.testing.assert_allclose(half["lambdas"], 2 * lam_max * np.array([1.0, 0.5, 0.25]), rtol=1e-15)


@pytest.mark.parametrize("tol", [0.0, -1.0, float("nan")])
def test_lasso_path_unmeetable_tol_exhausts_the_first_fit(tol):
    x, y = _exact_design()
    _raises(core.lasso_path, "coordinate descent did not converge after 7 sweeps (last max coefficient change 0e0)",
            x=x, y=y, tol=tol, max_iter=7)


def test_lasso_path_zero_budget_behaves_like_one():
    x, y = _exact_design()
    assert core.lasso_path(x, y, n_lambdas=1, max_iter=0)["coefs"] == [[0.0, 0.0]]
    with pytest.raises(ValueError, match=r"^coordinate descent did not converge after 1 sweeps \(last max "):
        core.lasso_path(x, y, n_lambdas=3, max_iter=0)


def _grid_undefined(value):
    return _arg(f"the penalty grid is undefined: lambda_max = max_j |x_j'y| / (l1_ratio * n) is {value} "
                "(y is orthogonal to every column of x, or the products overflow)")


def test_lasso_path_undefined_grid():
    x = np.array([[1.0, 1.0], [1.0, -1.0], [-1.0, 1.0], [-1.0, -1.0]])
    y = np.array([1.0, -1.0, -1.0, 1.0])  # orthogonal to both columns
    _raises(core.lasso_path, _grid_undefined("0"), x=x, y=y)
    _raises(core.lasso_path, _grid_undefined("0"), x=x, y=y, n_lambdas=2)
    one = core.lasso_path(x, y, n_lambdas=1)  # one least-squares fit at penalty 0
    assert one["lambdas"].tolist() == [0.0] and one["coefs"] == [[0.0, 0.0]]
    _raises(core.lasso_path, _grid_undefined("inf"), x=np.full((3, 1), 1e300), y=np.full(3, 1e300))


@pytest.mark.parametrize("args, message", [
    (dict(l1_ratio=0.0), _arg("l1_ratio must lie in (0, 1] for a regularization path")),
    (dict(l1_ratio=1.5, n_lambdas=0), _arg("l1_ratio must lie in (0, 1] for a regularization path")),
    (dict(l1_ratio=NAN), _arg("l1_ratio must lie in (0, 1] for a regularization path")),
    (dict(l1_ratio=-INF), _arg("l1_ratio must lie in (0, 1] for a regularization path")),
    (dict(n_lambdas=0, eps=0.0), _arg("n_lambdas must be at least 1")),
    (dict(eps=0.0), _arg("eps must lie in (0, 1]")),
    (dict(eps=1.0000001), _arg("eps must lie in (0, 1]")),
    (dict(eps=NAN), _arg("eps must lie in (0, 1]")),
    (dict(eps=INF, tol=-1.0), _arg("eps must lie in (0, 1]")),
])
def test_lasso_path_parameter_errors(args, message):
    _raises(core.lasso_path, message, x=X5, y=Y5, **args)


@pytest.mark.parametrize("args, message", DESIGN_CASES)
def test_lasso_path_design_errors(args, message):
    _raises(core.lasso_path, message, l1_ratio=0.0, **args)


def test_lasso_path_signature():
    assert core.lasso_path.__text_signature__ == (
        "(x, y, l1_ratio=1.0, n_lambdas=100, eps=1e-3, tol=1e-7, max_iter=100000)")


# == cv_splits ===================================================================================================

def _flat(splits):
    return [(s["train"], s["test"]) for s in splits]


def test_cv_splits_documented_tables():
    assert _flat(core.cv_splits(10, "expanding", train=4, horizon=2, step=2)) == [
        ([0, 1, 2, 3], [4, 5]), ([0, 1, 2, 3, 4, 5], [6, 7]), ([0, 1, 2, 3, 4, 5, 6, 7], [8, 9])]
    assert _flat(core.cv_splits(10, "rolling", train=4, horizon=2, step=2)) == [
        ([0, 1, 2, 3], [4, 5]), ([2, 3, 4, 5], [6, 7]), ([4, 5, 6, 7], [8, 9])]
    assert _flat(core.cv_splits(10, "purged_kfold", k=3, purge=1, embargo=2)) == [
        ([6, 7, 8, 9], [0, 1, 2, 3]), ([0, 1, 2, 9], [4, 5, 6]), ([0, 1, 2, 3, 4, 5], [7, 8, 9])]
    assert _flat(core.cv_splits(6, "expanding", train=4, horizon=2)) == [([0, 1, 2, 3], [4, 5])]
    assert [s["test"] for s in core.cv_splits(4, "purged_kfold", k=4)] == [[0], [1], [2], [3]]
    out = core.cv_splits(7, "rolling", train=3)
    assert type(out) is list and type(out[0]) is dict and list(out[0]) == ["train", "test"]
    assert all(type(v) is int for s in out for v in s["train"] + s["test"])


@pytest.mark.parametrize("scheme", ["expanding", "rolling"])
@pytest.mark.parametrize("n, train, horizon, step", [(10, 1, 1, 1), (25, 5, 3, 2), (25, 7, 1, 5), (40, 39, 1, 1),
                                                     (40, 10, 30, 4), (100, 20, 7, 13)])
def test_cv_origin_properties(scheme, n, train, horizon, step):
    splits = core.cv_splits(n, scheme, train=train, horizon=horizon, step=step)
    origins = list(range(train, n - horizon + 1, step))
    assert [s["test"] for s in splits] == [list(range(t, t + horizon)) for t in origins]
    for s, t in zip(splits, origins):
        assert max(s["train"]) < min(s["test"])  # no look-ahead
        expected = range(0, t) if scheme == "expanding" else range(t - train, t)
        assert s["train"] == list(expected)


@pytest.mark.parametrize("n, k, purge, embargo", [(10, 2, 0, 0), (10, 3, 1, 2), (11, 4, 2, 0), (50, 7, 3, 5),
                                                  (50, 7, 5, 3), (9, 9, 1, 1), (20, 3, 100, 0), (20, 3, 0, 100)])
def test_cv_purged_kfold_properties(n, k, purge, embargo):
    splits = core.cv_splits(n, "purged_kfold", k=k, purge=purge, embargo=embargo)
    assert len(splits) == k
    tests = [s["test"] for s in splits]
    assert sum(tests, []) == list(range(n))  # folds cover 0 .. n-1 in order
    assert [len(t) for t in tests] == [n // k + (1 if i < n % k else 0) for i in range(k)]
    for s in splits:
        start, end = s["test"][0], s["test"][-1] + 1
        assert s["train"] == sorted(set(s["train"])) and not set(s["train"]) & set(s["test"])
        gap_after = max(purge, embargo)
        assert s["train"] == [j for j in range(n) if j < start - purge or j >= end + gap_after]


@pytest.mark.parametrize("n, s, h", [(20, 4, 3), (50, 5, 1), (37, 3, 8)])
def test_cv_splits_match_sklearn_time_series_split(n, s, h):
    from sklearn.model_selection import TimeSeriesSplit

    idx = np.arange(n)
    ref = [(tr.tolist(), te.tolist()) for tr, te in TimeSeriesSplit(n_splits=s, test_size=h).split(idx)]
    assert _flat(core.cv_splits(n, "expanding", train=n - s * h, horizon=h, step=h)) == ref
    ref = [(tr.tolist(), te.tolist())
           for tr, te in TimeSeriesSplit(n_splits=s, test_size=h, max_train_size=n - s * h).split(idx)]
    assert _flat(core.cv_splits(n, "rolling", train=n - s * h, horizon=h, step=h)) == ref


def test_cv_splits_ignores_unused_arguments_and_huge_counts():
    base = _flat(core.cv_splits(12, "expanding", train=3, horizon=2, step=3))
    assert _flat(core.cv_splits(12, "expanding", train=3, horizon=2, step=3, k=0, purge=99, embargo=2**64 - 1)) == base
    kf = _flat(core.cv_splits(12, "purged_kfold", k=3))
    assert _flat(core.cv_splits(12, "purged_kfold", k=3, train=0, horizon=0, step=0)) == kf
    # Counts near 2**64 neither wrap nor loop.
    M = 2**64 - 1
    assert _flat(core.cv_splits(12, "rolling", train=3, horizon=2, step=M)) == [([0, 1, 2], [3, 4])]
    assert _flat(core.cv_splits(6, "purged_kfold", k=2, purge=M)) == [([], [0, 1, 2]), ([], [3, 4, 5])]
    assert _flat(core.cv_splits(6, "purged_kfold", k=2, embargo=M)) == [([], [0, 1, 2]), ([0, 1, 2], [3, 4, 5])]
    for kwargs in (dict(scheme="expanding", train=1), dict(scheme="rolling", train=2**62),
                   dict(scheme="purged_kfold"), dict(scheme="purged_kfold", k=2**62)):
        with pytest.raises((MemoryError, ValueError)):
            core.cv_splits(2**63, **kwargs)


@pytest.mark.parametrize("args, message", [
    (dict(n=10), _arg("the initial training window must be non-empty")),
    (dict(n=10, train=0, horizon=0, step=0), _arg("the initial training window must be non-empty")),
    (dict(n=10, scheme="rolling", train=2, horizon=0, step=0), _arg("horizon must be at least 1")),
    (dict(n=10, train=2, step=0), _arg("step must be at least 1")),
    (dict(n=10, train=9, horizon=2), _arg("initial training window plus horizon exceeds the sample size")),
    (dict(n=0, scheme="rolling", train=1), _arg("initial training window plus horizon exceeds the sample size")),
    (dict(n=10, train=2**64 - 1, horizon=2),
     _arg("initial training window plus horizon exceeds the sample size")),
    (dict(n=10, train=2, horizon=2**64 - 1),
     _arg("initial training window plus horizon exceeds the sample size")),
    (dict(n=10, scheme="purged_kfold", k=1), _arg("k must be at least 2")),
    (dict(n=0, scheme="purged_kfold", k=0), _arg("k must be at least 2")),
    (dict(n=3, scheme="purged_kfold", k=4), _arg("k must not exceed the sample size")),
    (dict(n=10, scheme="Expanding", train=0),
     'unknown scheme "Expanding"; expected "expanding", "rolling", or "purged_kfold"'),
    (dict(n=10, scheme='a"b\\c'),
     'unknown scheme "a\\"b\\\\c"; expected "expanding", "rolling", or "purged_kfold"'),
    (dict(n=10, scheme="tab\there\n"),
     'unknown scheme "tab\\there\\n"; expected "expanding", "rolling", or "purged_kfold"'),
    (dict(n=10, scheme=""), 'unknown scheme ""; expected "expanding", "rolling", or "purged_kfold"'),
])
def test_cv_splits_errors(args, message):
    _raises(core.cv_splits, message, **args)


def test_cv_splits_converts_every_argument_before_the_scheme():
    with pytest.raises(OverflowError):
        core.cv_splits(10, "nonsense", embargo=-1)
    with pytest.raises(TypeError):
        core.cv_splits(10, "nonsense", k=1.5)
    assert core.cv_splits.__text_signature__ == (
        '(n, scheme="expanding", train=0, horizon=1, step=1, k=5, purge=0, embargo=0)')
