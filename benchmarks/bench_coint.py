"""johansen and vecm against statsmodels; johansen at scale against one numpy
lstsq; connectedness against a NumPy GFEVD on statsmodels' VAR fit.

Run: python benchmarks/bench_coint.py (with velkor importable).
"""
import platform

import numpy as np
from statsmodels.tsa.api import VAR
from statsmodels.tsa.vector_ar.vecm import VECM, coint_johansen

import velkor._core as core
from timing import best


def levels(T, k, seed=0):
    """k random walks sharing one common trend (rank k - 1)."""
    rng = np.random.default_rng(seed)
    trend = np.cumsum(rng.standard_normal(T))
    return trend[:, None] + np.cumsum(0.3 * rng.standard_normal((T, k)), axis=0) * 0.1 + rng.standard_normal((T, k))


def numpy_connectedness(data, lags, horizon):
    """Pesaran-Shin GFEVD and Diebold-Yilmaz total from statsmodels' VAR fit."""
    fit = VAR(data).fit(lags)
    psi = fit.ma_rep(horizon)
    sigma = np.asarray(fit.sigma_u)
    ps = psi @ sigma
    num = (ps**2).sum(axis=0) / np.diag(sigma)[None, :]
    den = np.einsum("hij,hij->i", ps, psi)
    theta = num / den[:, None]
    theta /= theta.sum(axis=1, keepdims=True)
    n = theta.shape[0]
    return (theta.sum() - np.trace(theta)) * 100 / n


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours*1e3:.3f} ms, {peer_name} {peer*1e3:.3f} ms, "
          f"speed-up {peer/ours:.1f}x (ratio {ours/peer:.3f})")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    x = levels(200, 3)

    ours_fn = lambda: core.johansen(x, 1)
    peer_fn = lambda: coint_johansen(x, 0, 1)
    np.testing.assert_allclose(ours_fn()["trace_stat"], peer_fn().lr1, rtol=1e-8)
    report("johansen(T=200, k=3, k_ar_diff=1)", best(ours_fn, 2000), best(peer_fn, 200), "coint_johansen")

    ours_fn = lambda: core.vecm(x, 1, 1)
    peer_fn = lambda: VECM(x, k_ar_diff=1, coint_rank=1, deterministic="n").fit()
    np.testing.assert_allclose(ours_fn()["llf"], peer_fn().llf, rtol=1e-10)
    report("vecm(T=200, k=3, k_ar_diff=1, coint_rank=1)", best(ours_fn, 2000), best(peer_fn, 200), "VECM.fit")

    y = np.diff(x, axis=0)
    ours_fn = lambda: core.connectedness(y, 2, 10)
    peer_fn = lambda: numpy_connectedness(y, 2, 10)
    np.testing.assert_allclose(ours_fn()["total"], peer_fn(), rtol=1e-10)
    report("connectedness(T=199, N=3, lags=2, horizon=10)", best(ours_fn, 2000), best(peer_fn, 200),
           "statsmodels VAR + NumPy GFEVD")

    # Large system: one least-squares solve of the 2k regressand columns on the
    # same lagged-difference design is the floor for the partialling-out step.
    T, k, p = 10_000, 10, 4
    x = levels(T, k, seed=1)
    dx = np.diff(x - x.mean(axis=0), axis=0)
    n = T - p - 1
    z = np.column_stack([dx[p - j:p - j + n] for j in range(1, p + 1)])
    y = np.column_stack([dx[p:p + n], x[1:1 + n]])
    ours_fn = lambda: core.johansen(x, p)
    peer_fn = lambda: np.linalg.lstsq(z, y, rcond=None)
    np.testing.assert_allclose(ours_fn()["eig"], coint_johansen(x, 0, p).eig, rtol=1e-8)
    report(f"johansen(T={T}, k={k}, k_ar_diff={p})", best(ours_fn, 10, 5), best(peer_fn, 10, 5),
           "numpy.linalg.lstsq")


if __name__ == "__main__":
    main()
