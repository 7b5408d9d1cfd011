"""robust_svar_bounds against a vectorised NumPy version of the same
enumeration: NIW draws with NumPy's generator, each row subset's basis built
once per shock and draw, and every (h, i) gradient projected at once, in the
face enumeration and in the zero check alike (the fixed perturbation lifted
into each gradient's complement and projected off each face's basis plus the
gradient). The checks on the faces are the same as velkor's; the
perturbation's complement basis differs, which leaves the sets unchanged.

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


def perturbation(n):
    x = (n * 0xD1B54A32D192ED03 ^ 0x9E3779B97F4A7C15) & (2**64 - 1)
    out = []
    for _ in range(n):
        x ^= (x << 13) & (2**64 - 1)
        x ^= x >> 7
        x ^= (x << 17) & (2**64 - 1)
        out.append((x >> 11) * 2.0**-53 - 0.5)
    return np.array(out)


def zero_achievable(g, rows, bases, n, w):
    """Per gradient g[p]: whether a feasible direction gives g[p] q = 0. The
    perturbation is lifted from a basis of each gradient's complement; each
    face (row subsets of up to n - 2 rows) adds the gradient to its shared
    basis, and all gradients are projected together."""
    p_count, m = len(g), len(rows)
    if n < 2:
        return np.zeros(p_count, dtype=bool)
    if m == 0:
        return np.ones(p_count, dtype=bool)
    gh = g / np.linalg.norm(g, axis=1, keepdims=True)
    # Columns 1..n-1 of the Householder reflection taking gh to the first
    # axis: an orthonormal basis of gh's complement, applied to w.
    v = gh.copy()
    v[:, 0] += np.where(gh[:, 0] >= 0.0, 1.0, -1.0)
    wl = np.zeros_like(gh)
    wl[:, 1:] = w
    wl -= (2.0 * (v[:, 1:] @ w) / np.sum(v * v, axis=1))[:, None] * v
    cands = [wl]
    for b in bases:
        if len(b) > n - 2:
            continue
        gp = gh - (gh @ b.T) @ b
        ng = np.linalg.norm(gp, axis=1, keepdims=True)
        gp = np.where(ng > 1e-12, gp / np.where(ng > 1e-12, ng, 1.0), 0.0)
        cands.append(wl - (wl @ b.T) @ b - np.sum(wl * gp, axis=1, keepdims=True) * gp)
    c = np.stack(cands, axis=1)              # (P, C, n)
    nc = np.linalg.norm(c, axis=2, keepdims=True)
    nc[nc <= 1e-12] = np.nan
    c = np.concatenate([c / nc, -c / nc], axis=1)
    return np.any(np.all(c @ rows.T >= -1e-9, axis=2), axis=1)


def bounds(g, rows, n, wvec):
    """Lower and upper ends for all gradients g (P, n); NaN where empty."""
    bases = subset_bases(rows, n)
    c = candidates(g, bases)
    feas = np.all(c @ rows.T >= -1e-9, axis=2) if len(rows) else ~np.isnan(c[..., 0])
    v = np.einsum("pcn,pn->pc", c, g)
    lo = np.where(feas, v, np.inf).min(axis=1)
    hi = np.where(feas, v, -np.inf).max(axis=1)
    if n >= 2:
        zero = zero_achievable(g, rows, bases, n, wvec[n - 1])
        lo = np.where(zero, np.minimum(lo, 0.0), lo)
        hi = np.where(zero, np.maximum(hi, 0.0), hi)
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
