"""Point-identified SVARs (max_share_svar, long_run_svar, proxy_svar) against
statsmodels' VAR fit plus the same identification written in NumPy, the way
applied users compute them today.

Run: python benchmarks/bench_ident_point.py (with velkor importable).
OPENBLAS_NUM_THREADS=1 keeps the small NumPy solves fair on a shared machine.
"""
import platform
import warnings

import numpy as np
import statsmodels.api as sm
from statsmodels.tsa.api import VAR

import velkor._core as core
from timing import best


def simulate(t, k, p, seed=0):
    """A stable VAR(p): own-lag decay plus small cross effects."""
    rng = np.random.default_rng(seed)
    coefs = [0.3 / (l + 1) * np.eye(k) + 0.01 * rng.standard_normal((k, k)) for l in range(p)]
    y = np.zeros((t + 100, k))
    for s in range(p, t + 100):
        y[s] = 0.1 + sum(a @ y[s - l - 1] for l, a in enumerate(coefs)) + rng.standard_normal(k)
    return y[100:]


def peer_max_share(y, p=2, target=0, h0=0, h1=40, horizon=40):
    r = VAR(y).fit(p)
    th = r.orth_ma_rep(horizon)
    v = th[:, target, :]
    s = v[h0:h1 + 1].T @ v[h0:h1 + 1]
    w, vec = np.linalg.eigh(s)
    q = vec[:, -1]
    irf = th @ q
    if irf[h0:h1 + 1, target].sum() < 0:
        q, irf = -q, -irf
    fev = np.cumsum(irf[:, target] ** 2) / np.cumsum((v**2).sum(axis=1))
    return irf, q, w[-1] / np.trace(s), fev


def peer_long_run(y, p=2, horizon=12):
    r = VAR(y).fit(p)
    c1 = r.long_run_effects()
    lr = np.linalg.cholesky(c1 @ r.sigma_u @ c1.T)
    b = (np.eye(y.shape[1]) - r.coefs.sum(axis=0)) @ lr
    irf = r.ma_rep(horizon) @ b
    acc = np.cumsum(irf**2, axis=0)
    return b, irf, np.cumsum(irf, axis=0), acc / acc.sum(axis=2, keepdims=True)


def peer_proxy(y, m, p=2, horizon=12, nv=0):
    r = VAR(y).fit(p)
    u = r.resid
    m = m[p:]
    cov = (u - u.mean(axis=0)).T @ (m - m.mean()) / len(m)
    impact = cov / cov[nv]
    fs = sm.OLS(u[:, nv], sm.add_constant(m)).fit(cov_type="HC1")
    x = np.linalg.solve(r.sigma_u, impact)
    return r.ma_rep(horizon) @ impact, impact, fs.tvalues[1] ** 2, fs.rsquared, u @ x / (impact @ x)


def report(label, ours, peer):
    print(f"{label}: velkor {ours * 1e6:.1f} us, statsmodels+NumPy {peer * 1e6:.1f} us, "
          f"speed-up {peer / ours:.1f}x")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    warnings.simplefilter("ignore")
    y = simulate(200, 3, 2)
    rng = np.random.default_rng(1)
    m = np.concatenate([[np.nan, np.nan], VAR(y).fit(2).resid[:, 0] + 0.5 * rng.standard_normal(198)])

    ours = core.max_share_svar(y)
    peer = peer_max_share(y)
    np.testing.assert_allclose(ours["irf"], peer[0], rtol=1e-8, atol=1e-12)
    report("max_share_svar T=200 k=3 p=2 horizon=40", best(lambda: core.max_share_svar(y), 500),
           best(lambda: peer_max_share(y), 50))

    ours = core.long_run_svar(y)
    peer = peer_long_run(y)
    np.testing.assert_allclose(ours["irf"], peer[1], rtol=1e-8, atol=1e-12)
    report("long_run_svar T=200 k=3 p=2 horizon=12", best(lambda: core.long_run_svar(y), 500),
           best(lambda: peer_long_run(y), 50))

    ours = core.proxy_svar(y, m)
    peer = peer_proxy(y, m)
    np.testing.assert_allclose(ours["shock"], peer[4], rtol=1e-8)
    np.testing.assert_allclose(ours["first_stage_f"], peer[2], rtol=1e-8)
    report("proxy_svar T=200 k=3 p=2 horizon=12", best(lambda: core.proxy_svar(y, m), 500),
           best(lambda: peer_proxy(y, m), 50))


if __name__ == "__main__":
    main()
