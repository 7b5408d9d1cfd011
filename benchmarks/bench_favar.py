"""factor_model against the NumPy principal-component computation it replaces,
and favar against NumPy PCA plus statsmodels' VAR and orth_ma_rep.

Run: OPENBLAS_NUM_THREADS=1 python benchmarks/bench_favar.py (with velkor
importable). The factor model's SVD is single-threaded, so NumPy is held to
one BLAS thread for a like-for-like comparison.
"""
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import platform
import warnings

import numpy as np
from statsmodels.tsa.api import VAR

import velkor._core as core
from timing import best


def panel(t, n, r, seed=0):
    """r AR(1) factors, random loadings, idiosyncratic noise, unequal column scales."""
    rng = np.random.default_rng(seed)
    f = np.zeros((t, r))
    for s in range(1, t):
        f[s] = 0.6 * f[s - 1] + rng.standard_normal(r)
    x = f @ rng.standard_normal((r, n)) + rng.standard_normal((t, n))
    return x * rng.uniform(0.5, 5.0, n)


def numpy_pca(x):
    z = (x - x.mean(0)) / x.std(0)
    u, s, vt = np.linalg.svd(z, full_matrices=False)
    return u * s, vt.T, s**2 / len(x)


def peer_favar(x, policy, r, p, h):
    f, lam, _ = numpy_pca(x)
    res = VAR(np.column_stack([f[:, :r], policy])).fit(p)
    theta = res.orth_ma_rep(h)
    return lam[:, :r] @ theta[:, :r, r].T, theta[:, r, r]


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours * 1e3:.3f} ms, {peer_name} {peer * 1e3:.3f} ms, ratio {ours / peer:.4f}")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    warnings.simplefilter("ignore")

    x = panel(1000, 200, 4)
    ours_fn = lambda: core.factor_model(x, 2, 8)
    peer_fn = lambda: numpy_pca(x)
    np.testing.assert_allclose(ours_fn()["eigenvalues"], peer_fn()[2], rtol=1e-10)
    report("factor_model(data, 2, 8) T=1000 N=200", best(ours_fn, 10), best(peer_fn, 10),
           "NumPy standardise + svd")

    x = panel(200, 50, 3, seed=1)
    policy = np.cumsum(np.random.default_rng(2).standard_normal(200)) * 0.1
    ours_fn = lambda: core.favar(x, policy, 3, 2, "c", None, 20)
    peer_fn = lambda: peer_favar(x, policy, 3, 2, 20)
    o, (irf_panel, irf_policy) = ours_fn(), peer_fn()
    # The panel responses do not depend on the sign of each factor.
    np.testing.assert_allclose(o["irf_policy"], irf_policy, rtol=1e-8, atol=1e-10)
    np.testing.assert_allclose(o["irf_panel"], irf_panel, rtol=1e-8, atol=1e-10)
    report("favar(panel, policy, 3, 2, horizon=20) T=200 N=50", best(ours_fn, 50), best(peer_fn, 20),
           "NumPy PCA + statsmodels VAR")


if __name__ == "__main__":
    main()
