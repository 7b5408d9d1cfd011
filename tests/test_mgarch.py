"""ccc_garch and dcc_garch, recomputed in NumPy from the per-column garch_fit
(the first stage by definition) and anchored on arch's univariate fits."""
import inspect

import numpy as np
import pytest
from arch import arch_model
from numpy.testing import assert_allclose
from scipy.optimize import minimize

import velkor._core as core

LOG2PI = 1.8378770664093453


def simulate_dcc(t_count=1500, a=0.05, b=0.9, seed=3):
    """Three GARCH(1,1) series whose standardized shocks follow a DCC(1,1)."""
    rng = np.random.default_rng(seed)
    qbar = np.array([[1.0, 0.5, 0.3], [0.5, 1.0, 0.4], [0.3, 0.4, 1.0]])
    q = qbar.copy()
    s2 = np.ones(3)
    prev = np.zeros(3)
    y = np.empty((t_count, 3))
    for t in range(t_count):
        d = np.sqrt(np.diag(q))
        r = q / np.outer(d, d)
        z = np.linalg.cholesky(r) @ rng.standard_normal(3)
        s2 = 0.05 + 0.08 * prev**2 + 0.87 * s2
        prev = np.sqrt(s2) * z
        y[t] = prev
        q = (1 - a - b) * qbar + a * np.outer(z, z) + b * q
    return y


RETURNS = simulate_dcc()


def first_stage(y):
    fits = [core.garch_fit(np.ascontiguousarray(y[:, i])) for i in range(y.shape[1])]
    z = np.column_stack([f["std_residuals"] for f in fits])
    s2 = np.column_stack([f["conditional_volatility"] ** 2 for f in fits])
    return z, s2


def corr(s):
    d = np.sqrt(np.diag(s))
    r = s / np.outer(d, d)
    np.fill_diagonal(r, 1.0)
    return r


def gaussian_loglik(z, s2, rs):
    """Full Gaussian log-likelihood of H_t = D_t R_t D_t; rs is T x k x k."""
    k = z.shape[1]
    chol = np.linalg.cholesky(rs)
    w = np.linalg.solve(chol, z[..., None])[..., 0]
    logdet = 2 * np.log(np.diagonal(chol, axis1=1, axis2=2)).sum(axis=1)
    return float(np.sum(-0.5 * ((w**2).sum(axis=1) + logdet + k * LOG2PI + np.log(s2).sum(axis=1))))


def dcc_path(z, a, b):
    qbar = z.T @ z / len(z)
    q = qbar.copy()
    rs = np.empty((len(z), z.shape[1], z.shape[1]))
    for t in range(len(z)):
        rs[t] = corr(q)
        q = (1 - a - b) * qbar + a * np.outer(z[t], z[t]) + b * q
    return rs


@pytest.fixture(scope="module")
def stage():
    return first_stage(RETURNS)


class TestCcc:
    def test_matches_numpy_recomputation(self, stage):
        z, s2 = stage
        r = core.ccc_garch(RETURNS)
        assert list(r) == ["correlation", "loglik"]
        expected = corr(z.T @ z / len(z))
        assert_allclose(r["correlation"], expected, rtol=1e-10, atol=1e-12)
        assert np.all(np.diag(np.array(r["correlation"])) == 1.0)
        ll = gaussian_loglik(z, s2, np.broadcast_to(expected, (len(z), 3, 3)))
        assert_allclose(r["loglik"], ll, rtol=1e-10)
        # Univariate part plus the correlation part.
        univariate = np.sum(-0.5 * (np.log(s2) + LOG2PI + z**2))
        inv = np.linalg.inv(expected)
        extra = -0.5 * (np.einsum("ti,ij,tj->t", z, inv, z) - (z**2).sum(axis=1) + np.linalg.slogdet(expected)[1])
        assert_allclose(r["loglik"], univariate + extra.sum(), rtol=1e-10)

    def test_correlation_agrees_with_arch_first_stage(self):
        z = np.column_stack([
            arch_model(RETURNS[:, i], mean="Zero", vol="GARCH", p=1, q=1, rescale=False).fit(disp="off").std_resid
            for i in range(3)])
        assert_allclose(core.ccc_garch(RETURNS)["correlation"], corr(z.T @ z / len(z)), atol=1e-3)


@pytest.fixture(scope="module")
def dcc_fit():
    return core.dcc_garch(RETURNS)


class TestDcc:
    def test_matches_numpy_recomputation(self, dcc_fit, stage):
        z, s2 = stage
        assert list(dcc_fit) == ["a", "b", "qbar", "loglik", "converged", "correlation_last"]
        assert_allclose(dcc_fit["qbar"], z.T @ z / len(z), rtol=1e-10, atol=1e-12)
        rs = dcc_path(z, dcc_fit["a"], dcc_fit["b"])
        assert_allclose(dcc_fit["loglik"], gaussian_loglik(z, s2, rs), rtol=1e-10)
        assert_allclose(dcc_fit["correlation_last"], rs[-1], rtol=1e-10, atol=1e-12)

    def test_at_least_as_good_as_scipy_and_ccc(self, dcc_fit, stage):
        z, s2 = stage

        def objective(x):
            a, b = x
            if not (a >= 0 and b >= 0 and a + b <= 0.999999):
                return np.inf
            return -gaussian_loglik(z, s2, dcc_path(z, a, b))

        best = min((minimize(objective, x0, method="Nelder-Mead", options={"adaptive": True})
                    for x0 in ([0.05, 0.9], [0.03, 0.94], [0.01, 0.97])), key=lambda r: r.fun)
        margin = 1e-6 * abs(dcc_fit["loglik"])
        assert dcc_fit["loglik"] >= -best.fun - margin
        assert dcc_fit["loglik"] >= core.ccc_garch(RETURNS)["loglik"] - margin

    def test_recovers_the_simulated_parameters(self, dcc_fit):
        assert dcc_fit["converged"]
        assert abs(dcc_fit["a"] - 0.05) < 0.03
        assert abs(dcc_fit["b"] - 0.9) < 0.06

    def test_docstrings(self):
        assert str(inspect.signature(core.dcc_garch)) == "(returns)"
        assert str(inspect.signature(core.ccc_garch)) == "(returns)"
        doc = " ".join(core.dcc_garch.__doc__.split())
        assert "zero-mean GARCH(1,1)" in doc and "unscaled moment matrix" in doc
        assert "not a one-step-ahead forecast" in doc


def with_column(i, values, k=3, t_count=200):
    y = RETURNS[:t_count, :k].copy()
    y[:, i] = values
    return y


@pytest.mark.parametrize("fn", [core.ccc_garch, core.dcc_garch])
@pytest.mark.parametrize("returns, message", [
    (np.empty((100, 0)), "a multivariate model needs at least 2 series, got 0"),
    (RETURNS[:, :1], "a multivariate model needs at least 2 series, got 1"),
    (np.column_stack([[1.0, np.nan, 2.0, 0.5], RETURNS[:4, 1]]),
     "univariate GARCH failure on series 0: non-finite value (NaN or infinity) in y"),
    (RETURNS[:4], "univariate GARCH failure on series 0: insufficient data: 4 observations, at least 5 required"),
    (with_column(1, np.r_[np.nan, RETURNS[1:200, 1]]),
     "univariate GARCH failure on series 1: non-finite value (NaN or infinity) in y"),
    (with_column(2, 0.0),
     "univariate GARCH failure on series 2: non-finite value (NaN or infinity) in backcast "
     "(series has zero presample variance)"),
    (np.column_stack([RETURNS[:200, 0], np.zeros(200), np.full(200, np.nan)]),
     "univariate GARCH failure on series 1: non-finite value (NaN or infinity) in backcast "
     "(series has zero presample variance)"),
])
def test_errors_in_order(fn, returns, message):
    with pytest.raises(ValueError) as e:
        fn(returns)
    assert str(e.value) == message


@pytest.mark.parametrize("fn", [core.ccc_garch, core.dcc_garch])
def test_bad_arrays(fn):
    with pytest.raises(TypeError):
        fn(RETURNS[:, 0])
    with pytest.raises(TypeError):
        fn(RETURNS.tolist())
