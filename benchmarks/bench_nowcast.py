"""dfm_nowcast and dfm_news against statsmodels' dynamic factor models.

Run: OPENBLAS_NUM_THREADS=1 python benchmarks/bench_nowcast.py (with velkor
importable). The two-step fit is set against DynamicFactorMQ's EM fit of the
same one-factor VAR(2) model on the standardised panel; the maximum-likelihood
fit against DynamicFactor's likelihood search of the same model. The cost per
objective evaluation (one likelihood pass over the training block) is timed
through the same search with a fixed evaluation count. dfm_news is set
against two MLEModel smoothings at the same fixed parameters plus news().
"""
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import platform
import warnings

import numpy as np
import pandas as pd
from statsmodels.tsa.api import AutoReg
from statsmodels.tsa.statespace.mlemodel import MLEModel
from statsmodels.tsa.statespace.dynamic_factor import DynamicFactor
from statsmodels.tsa.statespace.dynamic_factor_mq import DynamicFactorMQ

import velkor._core as core
from timing import best


def panel(t, n, seed=0):
    rng = np.random.default_rng(seed)
    f = np.zeros(t)
    e = rng.standard_normal(t)
    for s in range(2, t):
        f[s] = 0.5 * f[s - 1] + 0.2 * f[s - 2] + e[s]
    x = np.outer(f, rng.standard_normal(n) + 0.5) + 0.7 * rng.standard_normal((t, n))
    return x * rng.uniform(0.5, 3.0, n) + rng.uniform(-2, 2, n)


def ragged(x, seed=1):
    x = x.copy()
    rng = np.random.default_rng(seed)
    n = x.shape[1]
    x[-2, rng.choice(n, n // 4, replace=False)] = np.nan
    x[-1, rng.choice(n, n // 2, replace=False)] = np.nan
    return x


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours * 1e3:.3f} ms, {peer_name} {peer * 1e3:.3f} ms, "
          f"ratio {ours / peer:.4f} ({peer / ours:.1f}x faster)")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    warnings.simplefilter("ignore")

    x = ragged(panel(200, 20))
    train = x[:-2]
    z = (x - train.mean(0)) / train.std(0)
    ours = lambda: core.dfm_nowcast(x, 1, 2)
    peer = lambda: DynamicFactorMQ(z, factors=1, factor_orders=2, idiosyncratic_ar1=False,
                                   standardize=False).fit(disp=False)
    report("dfm_nowcast two_step N=20 T=200 r=1 p=2", best(ours, 20), best(peer, 1, repeat=3),
           "DynamicFactorMQ(...).fit")

    x = ragged(panel(120, 8, seed=2))
    train = x[:-2]
    xc = train - train.mean(0)
    ours = lambda: core.dfm_nowcast(x, 1, 2, method="mle")
    peer = lambda: DynamicFactor(xc, k_factors=1, factor_order=2, error_cov_type="diagonal").fit(disp=False)
    report("dfm_nowcast mle N=8 T=120 p=2", best(ours, 3), best(peer, 1, repeat=3), "DynamicFactor(...).fit")

    mod = DynamicFactor(xc, k_factors=1, factor_order=2, error_cov_type="diagonal")
    params = mod.start_params
    peer_eval = best(lambda: mod.loglike(params), 200)
    print(f"statsmodels DynamicFactor.loglike per evaluation N=8 T={len(xc)} m=2: {peer_eval * 1e6:.1f} us")
    for t in (120, 480, 1920):
        xt = panel(t, 8, seed=3)
        tt = best(lambda: core.dfm_nowcast(xt, 1, 2, method="mle"), 1, repeat=3)
        print(f"dfm_nowcast mle N=8 T={t}: {tt * 1e3:.1f} ms")

    bench_news(10)
    bench_news(100)


def two_step_params(train, p):
    """One-factor two step as dfm_nowcast computes it (the peer gets the parameters for free)."""
    mu, sd = train.mean(0), train.std(0)
    z = (train - mu) / sd
    u, s, vt = np.linalg.svd(z, full_matrices=False)
    f, lam = u[:, 0] * s[0], vt[0]
    if lam[np.argmax(np.abs(lam))] < 0:
        f, lam = -f, -lam
    ar = AutoReg(f, p, trend="n").fit()
    return mu, sd, lam, ar.params, ar.sigma2, ((z - np.outer(f, lam)) ** 2).mean(0)


def peer_news(old, new, i, params):
    mu, sd, lam, phi, s2, rv = params
    n, p = old.shape[1], len(phi)
    names = [f"s{j}" for j in range(n)]

    def smooth(y):
        mod = MLEModel(pd.DataFrame((y - mu) / sd, columns=names), k_states=p, k_posdef=1,
                       initialization="stationary")
        design = np.zeros((n, p))
        design[:, 0] = lam
        trans = np.zeros((p, p))
        trans[0] = phi
        trans[1:, :-1] = np.eye(p - 1)
        sel = np.zeros((p, 1))
        sel[0, 0] = 1.0
        mod["design"], mod["obs_cov"], mod["transition"] = design, np.diag(rv), trans
        mod["selection"], mod["state_cov"] = sel, [[s2]]
        return mod.smooth([])

    return smooth(new).news(smooth(old), impact_date=len(old) - 1, impacted_variable=names[i],
                            comparison_type="previous")


def bench_news(releases):
    """`releases` cells of the last 12 rows are missing in the old vintage only."""
    x = panel(200, 20, seed=4)
    new = x.copy()
    new[-1, :3] = np.nan
    old = new.copy()
    cells = np.random.default_rng(5).choice(12 * 20, releases, replace=False)
    for c in cells:
        old[187 + c // 20, c % 20] = np.nan
    train = old[: int(np.argmax(~np.isfinite(old).all(axis=1)))]
    params = two_step_params(train, 2)
    ours = lambda: core.dfm_news(old, new, 0, None, 1, 2)
    peer = lambda: peer_news(old, new, 0, params)
    assert len(ours()["contributions"]) == releases
    report(f"dfm_news N=20 T=200 r=1 p=2, {releases} releases", best(ours, 5), best(peer, 1, repeat=3),
           "2 MLEModel smooths + news()")


if __name__ == "__main__":
    main()
