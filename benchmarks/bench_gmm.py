"""iv_gmm against linearmodels' IVGMM and a vectorised NumPy two-step, and
gmm_nonlinear against SciPy's Nelder-Mead on the same NumPy moment function.

Run: python benchmarks/bench_gmm.py (with velkor importable).
OPENBLAS_NUM_THREADS=1 gives the fairer large case on a shared machine.
"""
import platform
import warnings

import numpy as np
import pandas as pd
from linearmodels.iv import IVGMM
from scipy.optimize import minimize

import velkor._core as core
from timing import best


def design(n, k, m, seed=0):
    rng = np.random.default_rng(seed)
    inst = rng.standard_normal((n, m - 1))
    v = rng.standard_normal(n)
    endog = inst[:, : k - 1] @ np.full(k - 1, 0.5) + inst[:, k - 1 :].sum(axis=1) * 0.2 + v
    x = np.column_stack([np.ones(n), inst[:, : k - 2], endog]) if k > 2 else np.column_stack([np.ones(n), endog])
    z = np.column_stack([np.ones(n), inst])
    u = (0.5 * v + rng.standard_normal(n)) * np.exp(0.3 * inst[:, 0])
    y = x @ np.linspace(1.0, -0.5, k) + u
    return x, z, y


def numpy_two_step(x, z, y):
    n = len(y)
    xz, zy = x.T @ z, z.T @ y
    w = np.linalg.inv(z.T @ z / n)
    b = np.linalg.solve(xz @ w @ xz.T, xz @ w @ zy)
    g = z * (y - x @ b)[:, None]
    w = np.linalg.inv(g.T @ g / n)
    b = np.linalg.solve(xz @ w @ xz.T, xz @ w @ zy)
    g = z * (y - x @ b)[:, None]
    s = g.T @ g / n
    gm = xz.T / n
    bread = np.linalg.inv(gm.T @ w @ gm)
    v = bread @ gm.T @ w @ s @ w @ gm @ bread / n
    return b, np.sqrt(np.diag(v))


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours * 1e3:.3f} ms, {peer_name} {peer * 1e3:.3f} ms, speed-up {peer / ours:.1f}x")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    warnings.simplefilter("ignore")

    x, z, y = design(500, 3, 5)
    model = IVGMM(y, pd.DataFrame(x[:, :2]), pd.DataFrame(x[:, 2:]), pd.DataFrame(z[:, 2:]), weight_type="robust")
    ours_fn = lambda: core.iv_gmm(x, z, y)  # noqa: E731
    peer_fn = lambda: model.fit(iter_limit=2, cov_type="robust")  # noqa: E731
    np.testing.assert_allclose(ours_fn()["params"], peer_fn().params.to_numpy(), rtol=1e-10)
    report("iv_gmm 2step n=500 k=3 m=5", best(ours_fn, 500), best(peer_fn, 20), "linearmodels IVGMM")

    x, z, y = design(1_000_000, 5, 10)
    ours_fn = lambda: core.iv_gmm(x, z, y)  # noqa: E731
    peer_fn = lambda: numpy_two_step(x, z, y)  # noqa: E731
    np.testing.assert_allclose(ours_fn()["bse"], peer_fn()[1], rtol=1e-8)
    report("iv_gmm 2step n=1e6 k=5 m=10", best(ours_fn, 1, 3), best(peer_fn, 1, 3), "NumPy two-step")

    rng = np.random.default_rng(3)
    n = 500
    w = rng.standard_normal((n, 3))
    xe = np.column_stack([np.ones(n), w[:, 0] + 0.3 * rng.standard_normal(n)])
    ye = np.exp(xe @ [0.5, 0.3]) * rng.exponential(1.0, n)
    ze = np.column_stack([np.ones(n), w])
    g = lambda b: ze * (ye - np.exp(xe @ b))[:, None]  # noqa: E731

    def q(b):
        gbar = g(b).mean(axis=0)
        return gbar @ gbar

    opts = {"adaptive": True, "xatol": 1e-8, "fatol": 1e-8, "maxiter": 400, "maxfev": 400}
    ours_fn = lambda: core.gmm_nonlinear(g, [0.1, 0.1])  # noqa: E731
    peer_fn = lambda: minimize(q, [0.1, 0.1], method="Nelder-Mead", options=opts)  # noqa: E731
    np.testing.assert_allclose(ours_fn()["params"], peer_fn().x, rtol=1e-5)
    report("gmm_nonlinear n=500 m=4 k=2", best(ours_fn, 5), best(peer_fn, 5), "SciPy Nelder-Mead")


if __name__ == "__main__":
    main()
