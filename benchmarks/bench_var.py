"""VAR functions against statsmodels' VAR, and var_fit on a large system
against one numpy.linalg.lstsq solve of the same least-squares problem.

Run: python benchmarks/bench_var.py (with velkor importable). velkor runs on
one thread; on a busy shared machine a multi-threaded BLAS can slow lstsq
down many times over, so OPENBLAS_NUM_THREADS=1 gives the fairer large case.
"""
import platform
import warnings

import numpy as np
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


def design(y, p):
    """Regressors [1, y_{t-1}, ..., y_{t-p}] and targets of a VAR(p)."""
    n = y.shape[0] - p
    z = np.column_stack([np.ones(n)] + [y[p - l : p - l + n] for l in range(1, p + 1)])
    return z, y[p:]


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours * 1e3:.3f} ms, {peer_name} {peer * 1e3:.3f} ms, ratio {ours / peer:.4f}")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    warnings.simplefilter("ignore")

    y = simulate(200, 3, 2)
    cases = [
        ("var_fit(data, 2)", lambda: core.var_fit(y, 2), lambda: VAR(y).fit(2),
         lambda o, r: np.testing.assert_allclose(o["params"], r.params, rtol=1e-8)),
        ("var_irf(data, 2, 10)", lambda: core.var_irf(y, 2, 10), lambda: VAR(y).fit(2).irf(10).orth_irfs,
         lambda o, r: np.testing.assert_allclose(o, r, rtol=1e-8, atol=1e-12)),
        ("var_fevd(data, 2, 10)", lambda: core.var_fevd(y, 2, 10), lambda: VAR(y).fit(2).fevd(10).decomp,
         lambda o, r: np.testing.assert_allclose(o, r, rtol=1e-8, atol=1e-12)),
        ("var_forecast(data, 2, 8)", lambda: core.var_forecast(y, 2, 8),
         lambda: (lambda f: f.forecast_interval(y[-2:], 8, 0.05))(VAR(y).fit(2)),
         lambda o, r: np.testing.assert_allclose(o["upper"], r[2], rtol=1e-8)),
        ("var_granger(data, [0], [1, 2], 2)", lambda: core.var_granger(y, [0], [1, 2], 2),
         lambda: VAR(y).fit(2).test_causality(0, [1, 2], kind="f"),
         lambda o, r: np.testing.assert_allclose(o["statistic"], r.test_statistic, rtol=1e-8)),
    ]
    for label, ours_fn, peer_fn, agree in cases:
        agree(ours_fn(), peer_fn())
        report(f"{label} T=200 k=3", best(ours_fn, 500), best(peer_fn, 20), "statsmodels")

    # Large system: the whole fit against the bare least-squares solve.
    t, k, p = 5000, 20, 4
    y = simulate(t, k, p, seed=1)
    z, target = design(y, p)
    ours_fn = lambda: core.var_fit(y, p)
    peer_fn = lambda: np.linalg.lstsq(z, target, rcond=None)
    np.testing.assert_allclose(ours_fn()["params"], peer_fn()[0], rtol=1e-8, atol=1e-10)
    report(f"var_fit(data, {p}) T={t} k={k}", best(ours_fn, 10), best(peer_fn, 10), "one numpy.linalg.lstsq")


if __name__ == "__main__":
    main()
