"""ccc_garch and dcc_garch against what a Python user writes: arch's
univariate GARCH(1,1) fit per column, then the correlation step in
NumPy/SciPy (a vectorised DCC likelihood with scipy.signal.lfilter for the Q
recursion and batched Cholesky factors, minimised by SciPy's Nelder-Mead
from the same three starts).

Run: python benchmarks/bench_mgarch.py (with velkor importable).
"""
import platform
import warnings

import numpy as np
from arch import arch_model
from scipy.optimize import minimize
from scipy.signal import lfilter

import velkor._core as core
from timing import best

LOG2PI = np.log(2 * np.pi)
STARTS = ([0.05, 0.9], [0.03, 0.94], [0.01, 0.97])


def simulate(t_count, k, seed=0):
    rng = np.random.default_rng(seed)
    loadings = rng.uniform(0.3, 0.7, k)
    y = np.empty((t_count, k))
    s2, prev = np.ones(k), np.zeros(k)
    for t in range(t_count):
        z = loadings * rng.standard_normal() + np.sqrt(1 - loadings**2) * rng.standard_normal(k)
        s2 = 0.05 + 0.08 * prev**2 + 0.87 * s2
        prev = np.sqrt(s2) * z
        y[t] = prev
    return y


def univariate(y):
    fits = [arch_model(y[:, i], mean="Zero", vol="GARCH", p=1, q=1, rescale=False).fit(disp="off")
            for i in range(y.shape[1])]
    z = np.column_stack([f.std_resid for f in fits])
    s2 = np.column_stack([f.conditional_volatility**2 for f in fits])
    return z, s2


def correlation_loglik(z, s2, rs):
    chol = np.linalg.cholesky(rs)
    w = np.linalg.solve(chol, z[..., None])[..., 0]
    logdet = 2 * np.log(np.diagonal(chol, axis1=1, axis2=2)).sum(axis=1)
    return -0.5 * np.sum((w**2).sum(axis=1) + logdet + z.shape[1] * LOG2PI + np.log(s2).sum(axis=1))


def peer_ccc(y):
    z, s2 = univariate(y)
    s = z.T @ z / len(z)
    d = np.sqrt(np.diag(s))
    r = s / np.outer(d, d)
    return r, correlation_loglik(z, s2, np.broadcast_to(r, (len(z),) + r.shape))


def peer_dcc(y):
    z, s2 = univariate(y)
    t_count, k = z.shape
    qbar = z.T @ z / t_count
    outer = np.einsum("ti,tj->tij", z, z)

    def objective(x):
        a, b = x
        if not (a >= 0 and b >= 0 and a + b <= 0.999999):
            return np.inf
        u = np.empty_like(outer)
        u[0] = qbar
        u[1:] = (1 - a - b) * qbar + a * outer[:-1]
        q = lfilter([1.0], [1.0, -b], u, axis=0)
        d = np.sqrt(np.diagonal(q, axis1=1, axis2=2))
        rs = q / (d[:, :, None] * d[:, None, :])
        try:
            return -correlation_loglik(z, s2, rs)
        except np.linalg.LinAlgError:
            return np.inf

    res = min((minimize(objective, x0, method="Nelder-Mead", options={"adaptive": True}) for x0 in STARTS),
              key=lambda r: r.fun)
    return res.x, -res.fun


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    warnings.simplefilter("ignore")
    cases = [("ccc_garch", 1000, 3, core.ccc_garch, peer_ccc, 10, 3),
             ("dcc_garch", 1000, 3, core.dcc_garch, peer_dcc, 5, 1),
             ("dcc_garch", 5000, 10, core.dcc_garch, peer_dcc, 1, 1)]
    for name, t_count, k, ours_fn, peer_fn, number, peer_number in cases:
        y = simulate(t_count, k)
        ours, ref = ours_fn(y), peer_fn(y)
        assert ours["loglik"] >= ref[1] - 1e-4 * abs(ref[1]), (ours["loglik"], ref[1])
        t_ours = best(lambda: ours_fn(y), number, repeat=3)
        t_peer = best(lambda: peer_fn(y), peer_number, repeat=2)
        print(f"{name} T={t_count} k={k}: velkor {t_ours * 1e3:.1f} ms, arch+SciPy {t_peer * 1e3:.1f} ms, "
              f"speed-up {t_peer / t_ours:.2f}x")


if __name__ == "__main__":
    main()
