"""Yield-curve functions against the NumPy and SciPy code a user writes:
nelson_siegel at a fixed decay against loadings plus numpy.linalg.lstsq, the
decay search against scipy.optimize.minimize_scalar over the same NumPy
profile, and dynamic_ns against a vectorised NumPy two-step.

Run: OPENBLAS_NUM_THREADS=1 python benchmarks/bench_termstructure.py (with
velkor importable).
"""
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import platform

import numpy as np
from scipy.optimize import minimize_scalar

import velkor._core as core
from timing import best

MONTHS = np.array([3, 6, 9, 12, 15, 18, 21, 24, 30, 36, 48, 60, 72, 84, 96, 108, 120.0])


def ns_columns(tau, lam):
    x = lam * tau
    slope = (1 - np.exp(-x)) / x
    return np.column_stack([np.ones_like(tau), slope, slope - np.exp(-x)])


def numpy_ns(tau, y, lam):
    cols = ns_columns(tau, lam)
    beta = np.linalg.lstsq(cols, y, rcond=None)[0]
    resid = y - cols @ beta
    return beta, resid, 1 - resid @ resid / ((y - y.mean()) @ (y - y.mean()))


def scipy_search(tau, y):
    def ssr(lam):
        r = numpy_ns(tau, y, lam)[1]
        return r @ r
    return minimize_scalar(ssr, bounds=(0.005, 0.5), method="bounded")


def numpy_dynamic(panel, tau, lam):
    cols = ns_columns(tau, lam)
    f = np.linalg.lstsq(cols, panel.T, rcond=None)[0].T
    ar = [np.linalg.lstsq(np.column_stack([np.ones(len(f) - 1), f[:-1, k]]), f[1:, k], rcond=None)[0]
          for k in range(3)]
    fc = np.array([a[0] + a[1] * f[-1, k] for k, a in enumerate(ar)])
    return f, fc, cols @ fc


def panel(t, seed=0):
    rng = np.random.default_rng(seed)
    f = np.zeros((t, 3))
    f[0] = [5.0, -1.5, 1.0]
    for s in range(1, t):
        f[s] = [0.5, -0.2, 0.1] + np.array([0.9, 0.85, 0.7]) * f[s - 1] + rng.standard_normal(3) * [0.2, 0.3, 0.5]
    return f @ ns_columns(MONTHS, 0.0609).T + 0.03 * rng.standard_normal((t, MONTHS.size))


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours * 1e6:.1f} us, {peer_name} {peer * 1e6:.1f} us, ratio {ours / peer:.4f}")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    y = panel(1)[0]

    ours_fn = lambda: core.nelson_siegel(MONTHS, y, 0.0609)
    peer_fn = lambda: numpy_ns(MONTHS, y, 0.0609)
    np.testing.assert_allclose(ours_fn()["factors"], peer_fn()[0], rtol=1e-9)
    report("nelson_siegel(17 maturities, decay=0.0609)", best(ours_fn, 2000), best(peer_fn, 500),
           "NumPy loadings + lstsq")

    # A humped curve with a unimodal decay profile.
    h = 4.0 - np.exp(-MONTHS / 15) + 2.5 * (MONTHS / 20) * np.exp(-MONTHS / 20)
    ours_fn = lambda: core.nelson_siegel(MONTHS, h, 0.0609, True)
    peer_fn = lambda: scipy_search(MONTHS, h)
    np.testing.assert_allclose(ours_fn()["lambda"], peer_fn().x, rtol=1e-4)
    report("nelson_siegel(17 maturities, optimal_lambda=True)", best(ours_fn, 200), best(peer_fn, 20),
           "SciPy minimize_scalar over the NumPy profile")

    p = panel(360, seed=2)
    ours_fn = lambda: core.dynamic_ns(p, MONTHS)
    peer_fn = lambda: numpy_dynamic(p, MONTHS, 0.0609)
    o, (f, fc, yc) = ours_fn(), peer_fn()
    np.testing.assert_allclose(o["factors"], f, rtol=1e-9, atol=1e-12)
    np.testing.assert_allclose(o["forecast"]["yields"], yc, rtol=1e-9)
    report("dynamic_ns(360 x 17)", best(ours_fn, 50), best(peer_fn, 50), "vectorised NumPy two-step")


if __name__ == "__main__":
    main()
