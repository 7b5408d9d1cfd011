"""smooth_lp against a dense NumPy implementation of the same estimator: the
stacked design materialised, theta = solve(X'X + lam P, X'y), the Bartlett
sandwich over per-base-period scores, blocked cross-validation, and the raw
per-horizon HAC projection by lstsq.

Run: OPENBLAS_NUM_THREADS=1 python benchmarks/bench_smooth_lp.py (with velkor
importable). velkor runs on one thread, so NumPy gets one BLAS thread too.
"""
import platform

import numpy as np
from scipy.interpolate import BSpline

import velkor._core as core
from timing import best


def simulate(t, seed=0):
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(t)
    y = np.zeros(t)
    e = rng.standard_normal(t)
    for s in range(2, t):
        y[s] = 1.1 * y[s - 1] - 0.3 * y[s - 2] + x[s] + e[s]
    return y, x


def stacked(y, x, horizons, p, basis):
    t_len, n = len(y), basis.shape[1]
    k = n + (horizons + 1) * (p + 1)
    blocks, deps, starts = [], [], []
    for h in range(horizons + 1):
        idx = np.arange(p, t_len - h)
        xb = np.zeros((len(idx), k))
        xb[:, :n] = x[idx, None] * basis[h]
        c = n + h * (p + 1)
        xb[:, c] = 1.0
        for i in range(1, p + 1):
            xb[:, c + i] = y[idx - i]
        blocks.append(xb)
        deps.append(y[idx + h])
        starts.append(idx)
    return np.vstack(blocks), np.concatenate(deps), np.concatenate(starts)


def meat(s, bw):
    m = s.T @ s
    for j in range(1, min(bw, len(s) - 1) + 1):
        g = s[j:].T @ s[:-j]
        m += (1 - j / (bw + 1)) * (g + g.T)
    return m


def raw_lp(y, x, horizons, p):
    irf, se = [], []
    for h in range(horizons + 1):
        idx = np.arange(p, len(y) - h)
        d = np.column_stack([x[idx], np.ones(len(idx))] + [y[idx - k] for k in range(1, p + 1)])
        n, k = d.shape
        b = np.linalg.lstsq(d, y[idx + h], rcond=None)[0]
        xtx_inv = np.linalg.inv(d.T @ d)
        v = xtx_inv @ meat(d * (y[idx + h] - d @ b)[:, None], h + p) @ xtx_inv * n / (n - k)
        irf.append(b[0])
        se.append(np.sqrt(v[0, 0]))
    return np.array(irf), np.array(se)


def numpy_smooth_lp(y, x, horizons, p, lam=None, degree=3, n_folds=5):
    n = horizons + 1
    knots = (np.arange(n + degree + 1) - degree) * (horizons / (n - degree))
    basis = BSpline.design_matrix(np.arange(horizons + 1.0), knots, degree).toarray()
    xd, yd, base = stacked(y, x, horizons, p, basis)
    k = xd.shape[1]
    d = np.diff(np.eye(n), 2, axis=0)
    pen = np.zeros((k, k))
    pen[:n, :n] = d.T @ d
    t_len = len(y)
    if lam is None:
        grid = [10 ** (j / 2) for j in range(-4, 13)]
        sse, held, n_base, buf = np.zeros(len(grid)), 0, t_len - p, horizons + p
        for f in range(n_folds):
            lo, hi = p + f * n_base // n_folds, p + (f + 1) * n_base // n_folds
            train = (base < max(lo - buf, 0)) | (base >= min(t_len, hi + buf))
            test = (base >= lo) & (base < hi)
            xtx, xty = xd[train].T @ xd[train], xd[train].T @ yd[train]
            held += test.sum()
            for i, g in enumerate(grid):
                b = np.linalg.solve(xtx + g * pen, xty)
                sse[i] += np.sum((yd[test] - xd[test] @ b) ** 2)
        lam = grid[int(np.argmin(sse))]
    a = xd.T @ xd + lam * pen
    b = np.linalg.solve(a, xd.T @ yd)
    u = yd - xd @ b
    s = np.zeros((t_len - p, k))
    row = 0
    for h in range(horizons + 1):
        m = t_len - p - h
        s[:m] += xd[row:row + m] * u[row:row + m, None]
        row += m
    a_inv = np.linalg.inv(a)
    v = (a_inv @ meat(s, horizons + p) @ a_inv)[:n, :n]
    irf = basis @ b[:n]
    se = np.sqrt(np.einsum("hj,jk,hk->h", basis, v, basis))
    irf_raw, se_raw = raw_lp(y, x, horizons, p)
    return irf, se, irf_raw, se_raw


def report(label, ours, peer):
    print(f"{label}: velkor {ours * 1e3:.3f} ms, numpy {peer * 1e3:.3f} ms, velkor/peer {ours / peer:.4f} "
          f"({peer / ours:.1f}x faster)")


def check(out, ref):
    for key, want in zip(("irf", "se", "irf_raw", "se_raw"), ref):
        np.testing.assert_allclose(out[key], want, rtol=1e-7, err_msg=key)


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    y, x = simulate(200)
    check(core.smooth_lp(y, x, 12, 4, lam=10.0), numpy_smooth_lp(y, x, 12, 4, lam=10.0))
    report("smooth_lp T=200 H=12 p=4 lam=10", best(lambda: core.smooth_lp(y, x, 12, 4, lam=10.0), 100),
           best(lambda: numpy_smooth_lp(y, x, 12, 4, lam=10.0), 5))
    check(core.smooth_lp(y, x, 12, 4), numpy_smooth_lp(y, x, 12, 4))
    report("smooth_lp T=200 H=12 p=4 cv (17 x 5)", best(lambda: core.smooth_lp(y, x, 12, 4), 20),
           best(lambda: numpy_smooth_lp(y, x, 12, 4), 3))
    y, x = simulate(3000, seed=1)
    check(core.smooth_lp(y, x, 24, 4, lam=10.0), numpy_smooth_lp(y, x, 24, 4, lam=10.0))
    report("smooth_lp T=3000 H=24 p=4 lam=10", best(lambda: core.smooth_lp(y, x, 24, 4, lam=10.0), 3, 5),
           best(lambda: numpy_smooth_lp(y, x, 24, 4, lam=10.0), 3, 5))


if __name__ == "__main__":
    main()
