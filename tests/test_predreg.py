"""Predictive regressions: least squares, Stambaugh correction, single and joint IVX."""
import numpy as np
import pytest
import statsmodels.api as sm
from scipy import stats

import velkor._core as core

RTOL = 1e-10


def _system(n, rho, delta, k=1, beta=0.0, seed=0):
    """Persistent predictors x_t = 0.5 + rho x_(t-1) + v_t and r_(t+1) = 0.1 + beta' x_t + u_(t+1),
    corr(u, v_j) = delta."""
    rng = np.random.default_rng(seed)
    v = rng.standard_normal((n, k))
    u = delta * v.mean(axis=1) * np.sqrt(k) + np.sqrt(1 - delta**2) * rng.standard_normal(n)
    x = np.empty((n, k))
    x[0] = 0.5 / (1 - rho) + v[0]
    for t in range(1, n):
        x[t] = 0.5 + rho * x[t - 1] + v[t]
    r = np.empty(n)
    r[0] = rng.standard_normal()
    r[1:] = 0.1 + x[:-1] @ (np.full(k, beta)) + u[1:]
    return r, x


def _ivx_ref(r, xs, cz, alpha):
    """Kostakis, Magdalinos and Stamatogiannis (2015), the simple form without correction terms."""
    n, k = xs.shape
    N = n - 1
    rz = 1 + cz / n**alpha
    dx = np.diff(xs, axis=0)
    z = np.zeros((N, k))
    for t in range(1, N):
        z[t] = rz * z[t - 1] + dx[t - 1]
    xl, y = xs[:-1], r[1:]
    a = z.T @ (xl - xl.mean(axis=0))
    c = z.T @ (y - y.mean())
    beta = np.linalg.solve(a, c)
    resid = sm.OLS(y, sm.add_constant(xl, has_constant="add")).fit().resid
    m = (resid @ resid / N) * (z.T @ z)
    wald = float(c @ np.linalg.solve(m, c))
    return beta, wald, stats.chi2.sf(wald, k), rz


def _stambaugh_ref(r, x):
    n = len(x)
    fit = sm.OLS(r[1:], sm.add_constant(x[:-1])).fit()
    ar = sm.OLS(x[1:], sm.add_constant(x[:-1])).fit()
    rho = ar.params[1]
    bias = -(1 + 3 * rho) / n * ((fit.resid @ ar.resid) / (n - 1)) / ((ar.resid @ ar.resid) / (n - 1))
    return fit, ar, rho, bias


SYSTEMS = [(200, 0.95, -0.9, 0.0), (400, 0.99, -0.5, 0.05), (120, 0.999, 0.0, 0.1), (600, 0.97, -0.95, 0.0)]


@pytest.fixture(scope="module")
def real(macro):
    """GDP growth (annualised %) predicted by the lagged T-bill rate, a persistent series."""
    return 400 * np.diff(np.log(macro["realgdp"])), macro["tbilrate"][1:]


def _check_single(r, x, cz, alpha):
    out = core.predictive_regression(r, x, cz=cz, alpha=alpha)
    assert list(out) == ["ols", "stambaugh", "ivx", "nobs"] and out["nobs"] == len(x) - 1
    fit, ar, rho, bias = _stambaugh_ref(r, x)
    ols = out["ols"]
    np.testing.assert_allclose([ols["alpha"], ols["beta"], ols["se"], ols["tstat"]],
                               [fit.params[0], fit.params[1], fit.bse[1], fit.tvalues[1]], rtol=RTOL)
    st = out["stambaugh"]
    assert list(st) == ["beta_ols", "beta_corrected", "bias_term", "rho_ols", "se"]
    np.testing.assert_allclose([st["beta_ols"], st["rho_ols"], st["bias_term"], st["beta_corrected"], st["se"]],
                               [fit.params[1], rho, bias, fit.params[1] - bias, fit.bse[1]], rtol=RTOL)
    beta, wald, pvalue, rz = _ivx_ref(r, x[:, None], cz, alpha)
    iv = out["ivx"]
    assert list(iv) == ["beta_ivx", "wald", "pvalue", "rz"]
    np.testing.assert_allclose([iv["beta_ivx"], iv["wald"], iv["pvalue"], iv["rz"]],
                               [beta[0], wald, pvalue, rz], rtol=RTOL)
    multi = core.ivx_test(r, x[:, None], cz=cz, alpha=alpha)
    np.testing.assert_allclose([multi["beta_ivx"][0], multi["wald"], multi["pvalue"], multi["rz"]],
                               [iv["beta_ivx"], iv["wald"], iv["pvalue"], iv["rz"]], rtol=1e-12)


@pytest.mark.parametrize("n, rho, delta, beta", SYSTEMS)
@pytest.mark.parametrize("cz, alpha", [(-1.0, 0.95), (-5.0, 0.9), (-0.5, 0.7)])
def test_predictive_regression_against_references(n, rho, delta, beta, cz, alpha):
    r, x = _system(n, rho, delta, beta=beta, seed=n)
    _check_single(r, x[:, 0], cz, alpha)


def test_predictive_regression_on_real_data(real):
    r, x = real
    _check_single(r, x, -1.0, 0.95)
    out = core.predictive_regression(r, x)
    assert out == core.predictive_regression(r, x, cz=-1.0)  # an omitted cz is -1


@pytest.mark.parametrize("k", [2, 3, 4])
@pytest.mark.parametrize("rho, delta, cz, alpha", [(0.95, -0.9, -1.0, 0.95), (0.999, -0.5, -3.0, 0.8),
                                                   (0.98, 0.0, -1.0, 0.6)])
def test_ivx_test_against_reference(k, rho, delta, cz, alpha):
    r, xs = _system(300, rho, delta, k=k, beta=0.02, seed=10 * k)
    out = core.ivx_test(r, xs, cz=cz, alpha=alpha)
    assert list(out) == ["beta_ivx", "wald", "pvalue", "rz", "nregressors", "nobs"]
    assert out["nregressors"] == k and out["nobs"] == 299
    beta, wald, pvalue, rz = _ivx_ref(r, xs, cz, alpha)
    np.testing.assert_allclose(out["beta_ivx"], beta, rtol=RTOL)
    np.testing.assert_allclose([out["wald"], out["pvalue"], out["rz"]], [wald, pvalue, rz], rtol=RTOL)


def test_ivx_test_on_real_predictors(macro):
    r = 400 * np.diff(np.log(macro["realgdp"]))
    xs = np.column_stack([macro["tbilrate"][1:], macro["unemp"][1:], macro["infl"][1:]])
    out = core.ivx_test(r, xs)
    beta, wald, pvalue, _ = _ivx_ref(r, xs, -1.0, 0.95)
    np.testing.assert_allclose(out["beta_ivx"], beta, rtol=RTOL)
    np.testing.assert_allclose([out["wald"], out["pvalue"]], [wald, pvalue], rtol=RTOL)


def test_instrument_root_and_zero_wald():
    r, x = _system(100, 0.9, -0.5)
    # 1 + cz / n^alpha; 100^-0.95 and 1 / 100^0.95 may differ in the last bit between libms
    assert core.predictive_regression(r, x[:, 0])["ivx"]["rz"] == pytest.approx(1 - 100**-0.95, rel=1e-15, abs=0)
    # rz = 1 - 2/16^0.5 = 0.5 and integer data: z_1 = z_2 = 2 and r_2 - rbar = -(r_3 - rbar), so a = c = 0 exactly.
    x = np.array([0, 2, 3, 1, 4, 2, 5, 3, 6, 2, 7, 4, 8, 5, 9, 6.0])
    r = np.full(16, 5.0)
    r[2], r[3] = 6.0, 4.0
    iv = core.predictive_regression(r, x, cz=-2.0, alpha=0.5)["ivx"]
    assert (iv["rz"], iv["wald"], iv["pvalue"], iv["beta_ivx"]) == (0.5, 0.0, 1.0, 0.0)
    joint = core.ivx_test(r, x[:, None], cz=-2.0, alpha=0.5)
    assert (joint["wald"], joint["pvalue"]) == (0.0, 1.0)


def test_ivx_size_under_a_persistent_null():
    # 400 seeded null systems (beta = 0) with rho = 0.99 and corr(u, v) = -0.95.
    ivx_reject = ols_reject = 0
    for seed in range(400):
        r, x = _system(250, 0.99, -0.95, seed=1000 + seed)
        out = core.predictive_regression(r, x[:, 0])
        ivx_reject += out["ivx"]["pvalue"] < 0.05
        ols_reject += abs(out["ols"]["tstat"]) > stats.norm.ppf(0.975)
    assert ivx_reject / 400 < 0.10
    assert ols_reject / 400 > ivx_reject / 400 + 0.03


def test_extreme_ivx_constants_give_a_result_or_a_clear_error():
    r, x = _system(80, 0.95, -0.5)
    for cz, alpha in [(-1e300, 0.95), (-1.0, 1e-300), (-1e-300, 0.95), (-50.0, 0.01)]:
        for call in (lambda: core.predictive_regression(r, x[:, 0], cz=cz, alpha=alpha)["ivx"],
                     lambda: core.ivx_test(r, np.column_stack([x[:, 0], x[:, 0] ** 2]), cz=cz, alpha=alpha)):
            try:
                out = call()
            except ValueError as e:
                assert "singular" in str(e) or "p-value" in str(e)
                continue
            assert np.all(np.isfinite(out["beta_ivx"])) and np.isfinite(out["wald"])


def test_signatures():
    assert core.predictive_regression.__text_signature__ == "(r, x, cz=..., alpha=0.95)"
    assert core.ivx_test.__text_signature__ == "(r, xs, cz=..., alpha=0.95)"


# -- errors ---------------------------------------------------------------------------------------------------

NAN = float("nan")
X6 = np.array([1.0, 1.5, 1.2, 2.0, 2.4, 2.2])
R6 = np.array([0.3, -0.1, 0.4, 0.2, -0.3, 0.1])
CZ = "invalid argument: IVX cz must be a finite negative constant (Rz = 1 + cz/n^alpha sits just inside the unit circle)"
ALPHA = "invalid argument: IVX alpha must lie in the open interval (0, 1)"
SINGULAR_XTX = ("OLS/HAC layer error: OLS normal equations: the regressor cross-product matrix X'X is numerically "
                "singular (collinear columns); drop redundant regressors \u2014 a common cause is passing the constant "
                "column twice")


def _empty(what):
    return (f"empty input: {what}; supply a predictor and response of length at least three (one observation is "
            "lost to the predictive lead)")


def _mismatch(what, expected, got):
    return f"dimension mismatch: {what} (expected length {expected}, got {got})"


def _nodof(nobs, k):
    return (f"N = {nobs} aligned observations with k = {k} parameters leaves no residual degrees of freedom "
            "(requires N > k); the predictive regression's variances are undefined \u2014 supply a longer series")


def _nonfinite(what):
    return (f"non-finite value (NaN or infinity) in {what}; the predictive estimators do not skip missing values "
            "silently \u2014 clean the data first")


def _with(a, i, v):
    a = np.array(a, dtype=float)
    a[i] = v
    return a


def _raises(fn, message, *args, **kwargs):
    with pytest.raises(ValueError) as info:
        fn(*args, **kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize("args, message", [
    (dict(r=R6, x=np.zeros(0)), _empty("predictor x")),
    (dict(r=np.zeros(0), x=np.zeros(0), cz=0.0), _empty("predictor x")),
    (dict(r=np.zeros(0), x=X6), _empty("response r")),
    (dict(r=R6[:5], x=X6), _mismatch("response r and predictor x", 6, 5)),
    (dict(r=_with(R6, 0, NAN), x=_with(X6, 2, NAN)), _nonfinite("predictor x")),
    (dict(r=_with(R6, 5, -np.inf), x=X6), _nonfinite("response r")),
    (dict(r=R6[:2], x=X6[:2]), _nodof(1, 2)),
    (dict(r=R6[:3], x=X6[:3], cz=0.0),
     "OLS/HAC layer error: n = 2 observations with k = 2 regressors leaves no residual degrees of freedom "
     "(requires n > k); standard errors and the n/(n-k) small-sample correction are undefined"),
    (dict(r=R6, x=np.full(6, 2.0), alpha=2.0), SINGULAR_XTX),
    (dict(r=R6, x=X6, cz=0.0), CZ),
    (dict(r=R6, x=X6, cz=-0.0), CZ),
    (dict(r=R6, x=X6, cz=1.0, alpha=2.0), CZ),
    (dict(r=R6, x=X6, cz=NAN), CZ),
    (dict(r=R6, x=X6, cz=-np.inf), CZ),
    (dict(r=R6, x=X6, alpha=0.0), ALPHA),
    (dict(r=R6, x=X6, alpha=1.0), ALPHA),
    (dict(r=R6, x=X6, alpha=NAN), ALPHA),
])
def test_predictive_regression_errors(args, message):
    _raises(core.predictive_regression, message, **args)


XS6 = np.column_stack([X6, X6**2 - 2 * X6])


@pytest.mark.parametrize("args, message", [
    (dict(r=np.zeros(0), xs=np.zeros((0, 0)), cz=0.0), CZ),
    (dict(r=np.zeros(0), xs=np.zeros((0, 0)), alpha=1.5), ALPHA),
    (dict(r=R6, xs=np.zeros((6, 0))), _empty("predictor columns x_cols")),
    (dict(r=np.zeros(0), xs=np.zeros((0, 2))), _empty("response r")),
    (dict(r=R6, xs=_with(XS6[:5], (2, 1), NAN)), _mismatch("predictor column vs response r", 6, 5)),
    (dict(r=_with(R6, 1, NAN), xs=_with(XS6, (2, 1), NAN)), _nonfinite("predictor column")),
    (dict(r=_with(R6, 1, NAN), xs=XS6), _nonfinite("response r")),
    (dict(r=R6[:4], xs=XS6[:4]), _nodof(3, 3)),
    (dict(r=R6[:2], xs=XS6[:2, :1]), _nodof(1, 2)),
    (dict(r=R6, xs=np.column_stack([X6, X6])), SINGULAR_XTX),
    (dict(r=R6, xs=XS6, cz=-0.0), CZ),
])
def test_ivx_test_errors(args, message):
    _raises(core.ivx_test, message, **args)
