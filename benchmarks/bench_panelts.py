"""Heterogeneous panels side by side: mean_group_var against a statsmodels VAR
loop averaged in NumPy; panel_mean_group against a per-unit numpy lstsq loop;
panel_pmg against the same back-fitting iteration written in NumPy.

Run: python benchmarks/bench_panelts.py (with velkor importable).
"""
import platform

import numpy as np
from statsmodels.tsa.api import VAR

import velkor._core as core
from timing import best


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours*1e3:.4f} ms, {peer_name} {peer*1e3:.4f} ms, "
          f"speed-up {peer/ours:.1f}x (ratio {ours/peer:.3f})")


def statsmodels_mgv(ents, lags, horizon):
    fits = [VAR(e).fit(lags) for e in ents]
    orth = np.array([f.irf(horizon).orth_irfs for f in fits])
    coefs = np.array([f.coefs for f in fits])
    n = len(ents)
    return orth.mean(0), orth.std(0, ddof=1) / np.sqrt(n), coefs.mean(0), coefs.std(0, ddof=1) / np.sqrt(n)


def lstsq_mg(ys, xs, cce):
    ybar = np.mean(ys, axis=0) if cce else None
    xbar = np.mean(xs, axis=0) if cce else None
    slopes = []
    for y, x in zip(ys, xs):
        cols = [np.ones(len(y)), x] + ([ybar[:, None], xbar] if cce else [])
        slopes.append(np.linalg.lstsq(np.column_stack(cols), y, rcond=None)[0][1:1 + x.shape[1]])
    slopes = np.array(slopes)
    return slopes.mean(0), slopes.std(0, ddof=1) / np.sqrt(len(ys))


def numpy_pmg(ys, xs):
    units = []
    for y, x in zip(ys, xs):
        w = np.column_stack([np.ones(len(y) - 1), np.diff(x, axis=0)])
        proj = np.linalg.lstsq(w, np.column_stack([np.diff(y), y[:-1], x[:-1]]), rcond=None)[0]
        r = np.column_stack([np.diff(y), y[:-1], x[:-1]]) - w @ proj
        units.append((r[:, 0], r[:, 1], r[:, 2:]))
    theta = np.zeros(xs[0].shape[1])
    for _ in range(1000):
        a = np.zeros((len(theta), len(theta)))
        b = np.zeros(len(theta))
        for dy, yl, xl in units:
            xi = yl - xl @ theta
            phi = xi @ dy / (xi @ xi)
            s2 = np.mean((dy - phi * xi) ** 2)
            a += phi * phi / s2 * xl.T @ xl
            b -= phi / s2 * xl.T @ (dy - phi * yl)
        new = np.linalg.solve(a, b)
        done = np.abs(new - theta).max() < 1e-12
        theta = new
        if done:
            break
    return theta


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    rng = np.random.default_rng(0)

    ents = [np.cumsum(rng.standard_normal((100, 3)), axis=0) * 0.1 + rng.standard_normal((100, 3))
            for _ in range(20)]
    ours = best(lambda: core.mean_group_var(ents, lags=2, horizon=10), 50)
    peer = best(lambda: statsmodels_mgv(ents, 2, 10), 2, repeat=3)
    report("mean_group_var N=20 T=100 k=3 p=2 H=10", ours, peer, "statsmodels VAR loop")

    for n_units in (50, 10_000):
        xs = [rng.standard_normal((40, 3)) for _ in range(n_units)]
        ys = [1 + x @ [0.5, 1.0, -0.3] + rng.standard_normal(40) for x in xs]
        number = 50 if n_units == 50 else 1
        for method in ("mg", "cce"):
            ours = best(lambda: core.panel_mean_group(ys, xs, method=method), number, repeat=5 if number > 1 else 3)
            peer = best(lambda: lstsq_mg(ys, xs, method == "cce"), max(1, number // 10), repeat=3)
            report(f"panel_mean_group {method} N={n_units} T=40 k=3", ours, peer, "numpy lstsq loop")

    xs = [np.cumsum(rng.standard_normal((50, 2)), axis=0) for _ in range(20)]
    ys = []
    for x in xs:
        y = np.zeros(50)
        for s in range(1, 50):
            y[s] = y[s - 1] - 0.4 * (y[s - 1] - x[s - 1] @ [1.0, -0.5]) + rng.standard_normal()
        ys.append(y)
    ours = best(lambda: core.panel_pmg(ys, xs), 20)
    peer = best(lambda: numpy_pmg(ys, xs), 1, repeat=3)
    report("panel_pmg N=20 T=50 k=2", ours, peer, "numpy back-fitting")


if __name__ == "__main__":
    main()
