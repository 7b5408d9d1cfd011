"""robust_svar_bounds against a vectorised NumPy version of the same
enumeration: NIW draws with NumPy's generator, each row subset's basis built
once per shock and draw, every (h, i) gradient projected at once, and the
zero check per gradient on the complement of the gradient.

Run: OPENBLAS_NUM_THREADS=1 python benchmarks/bench_robust_bounds.py (with
velkor importable). velkor runs on one thread.
"""
import itertools
import platform

import numpy as np

import velkor._core as core
from bench_bayes import NumpyBvar, simulate
from timing import best


def subset_bases(rows, n):
    out = []
    for u in range(1, min(n - 1, len(rows)) + 1):
        for idx in itertools.combinations(range(len(rows)), u):
            q, r = np.linalg.qr(rows[list(idx)].T)
            keep = np.abs(np.diag(r)) > 1e-12
            out.append(q[:, keep].T)
    return out


def candidates(w, bases):
    """(P, C, n) unit candidates for the P directions in w (P, n)."""
    cands = []
    nw = np.linalg.norm(w, axis=1, keepdims=True)
    cands += [w / nw, -w / nw]
    for b in bases:
        d = w - (w @ b.T) @ b
        nd = np.linalg.norm(d, axis=1, keepdims=True)
        nd[nd <= 1e-12] = np.nan
        cands += [d / nd, -d / nd]
    return np.stack(cands, axis=1)


def nonempty(rows, n, w):
    if n == 0:
        return False
    if len(rows) == 0:
        return True
    c = candidates(w[None, :], subset_bases(rows, n))[0]
    return bool(np.any(np.all(c @ rows.T >= -1e-9, axis=1)))


def perturbation(n):
    x = (n * 0xD1B54A32D192ED03 ^ 0x9E3779B97F4A7C15) & (2**64 - 1)
    out = []
    for _ in range(n):
        x ^= (x << 13) & (2**64 - 1)
        x ^= x >> 7
        x ^= (x << 17) & (2**64 - 1)
        out.append((x >> 11) * 2.0**-53 - 0.5)
    return np.array(out)


def bounds(g, rows, n, wvec):
    """Lower and upper ends for all gradients g (P, n); NaN where empty."""
    c = candidates(g, subset_bases(rows, n))
    feas = np.all(c @ rows.T >= -1e-9, axis=2) if len(rows) else ~np.isnan(c[..., 0])
    v = np.einsum("pcn,pn->pc", c, g)
    lo = np.where(feas, v, np.inf).min(axis=1)
    hi = np.where(feas, v, -np.inf).max(axis=1)
    w1 = wvec[n - 1]
    for p in range(len(g)):
        gh = g[p] / np.linalg.norm(g[p])
        q, _ = np.linalg.qr(np.column_stack([gh, np.eye(n)]))
        comp = q[:, 1:n].T
        if nonempty(rows @ comp.T, n - 1, w1):
            lo[p], hi[p] = min(lo[p], 0.0), max(hi[p], 0.0)
    return np.where(np.isfinite(lo), lo, np.nan), np.where(np.isfinite(hi), hi, np.nan)


def numpy_bounds(data, p, restrictions, horizon, n_draws, seed):
    model = NumpyBvar(data, p)
    la, b_bar, _, ls, vbar, _ = model.posterior()
    k, n = b_bar.shape
    lom = np.linalg.cholesky(np.linalg.inv(la @ la.T))
    sinv_chol = np.linalg.cholesky(np.linalg.inv(ls @ ls.T))
    rng = np.random.default_rng(seed)
    wvec = {m: perturbation(m) for m in range(n)}
    shocks = sorted({s for _, s, _, _ in restrictions})
    lows, highs = [], []
    for _ in range(n_draws):
        a = np.tril(rng.standard_normal((n, n)), -1)
        a[np.diag_indices(n)] = np.sqrt(rng.chisquare(vbar - np.arange(n)))
        w = sinv_chol @ a
        sigma = np.linalg.inv(w @ w.T)
        lc = np.linalg.cholesky(sigma)
        coefs = b_bar + lom @ rng.standard_normal((k, n)) @ lc.T
        comp = np.zeros((n * p, n * p))
        comp[:n] = coefs[1:].T
        comp[n:, : n * (p - 1)] = np.eye(n * (p - 1))
        grads, power = [], np.eye(n * p)
        for _h in range(horizon + 1):
            grads.append(power[:n, :n] @ lc)
            power = comp @ power
        g = np.array(grads).reshape(-1, n)
        for j in shocks:
            rows = np.array([(1 if s == "+" else -1) * g[h * n + i] / np.linalg.norm(g[h * n + i])
                             for i, sh, h, s in restrictions if sh == j])
            lo, hi = bounds(g, rows, n, wvec)
            lows.append(lo)
            highs.append(hi)
    lows, highs = np.array(lows), np.array(highs)
    return np.nanmean(lows, axis=0), np.nanquantile(highs, [0.05, 0.5, 0.95], axis=0)


def main():
    print(f"robust_svar_bounds on {platform.machine()}, velkor single-threaded; ratio = NumPy / velkor")
    cases = [
        (3, 12, 50, [(0, 0, 0, "+"), (1, 0, 0, "+"), (2, 0, 1, "-"), (1, 1, 0, "-")]),
        (6, 20, 20, [(i, 0, i % 3, "+" if i % 2 == 0 else "-") for i in range(6)]),
    ]
    for n, horizon, n_draws, restrictions in cases:
        data = simulate(200, n, 2)
        tv = best(lambda: core.robust_svar_bounds(data, restrictions, horizon=horizon, n_draws=n_draws), 1,
                  repeat=3)
        tn = best(lambda: numpy_bounds(data, 2, restrictions, horizon, n_draws, 0), 1, repeat=1)
        print(f"  k={n} H={horizon} N={n_draws} m={len(restrictions)}: velkor {tv*1e3:9.2f} ms  "
              f"numpy {tn*1e3:9.2f} ms  ratio {tn / tv:6.1f}x")


if __name__ == "__main__":
    main()
