"""realized_measures and bns_jump_test against NumPy from the definitions;
har_rv against statsmodels' HAC OLS on a NumPy-built design; gas_volatility
against SciPy's adaptive Nelder-Mead over a Python filter (no library
implements the GAS model).

Run: OPENBLAS_NUM_THREADS=1 python benchmarks/bench_realized.py (with velkor importable).
"""
import math
import platform

import numpy as np
import statsmodels.api as sm
from scipy.optimize import minimize

import velkor._core as core
from timing import best

HALF_PI = math.pi / 2
TQ_SCALE = 1.7434720745319878
THETA = (math.pi / 2) ** 2 + math.pi - 5


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours*1e3:.4f} ms, {peer_name} {peer*1e3:.4f} ms, "
          f"speed-up {peer/ours:.2f}x (ratio {ours/peer:.3f})")


def numpy_measures(r):
    rv = r @ r
    bv = HALF_PI * np.abs(r[:-1]) @ np.abs(r[1:])
    return {"rv": rv, "bipower": bv, "jump": max(rv - bv, 0.0)}


def numpy_bns(r):
    n = len(r)
    rv = r @ r
    bv = HALF_PI * np.abs(r[:-1]) @ np.abs(r[1:])
    p = np.abs(r) ** (4 / 3)
    tq = n * TQ_SCALE * np.sum(p[:-2] * p[1:-1] * p[2:])
    return math.sqrt(n) * ((rv - bv) / rv) / math.sqrt(max(tq / bv**2, 1.0) * THETA)


def statsmodels_har(rv):
    n = len(rv)
    c = np.concatenate(([0.0], np.cumsum(rv)))
    t = np.arange(23, n)
    X = np.column_stack([np.ones(len(t)), rv[t - 1], (c[t - 1] - c[t - 6]) / 5, (c[t - 1] - c[t - 23]) / 22])
    return sm.OLS(rv[t], X).fit(cov_type="HAC", cov_kwds={"maxlags": 5, "use_correction": False})


def py_negloglik(x, y):
    omega, a, b = math.exp(x[0]), math.exp(x[1]), 1 / (1 + math.exp(-x[2]))
    if not (0 < omega < math.inf and a < math.inf and b < 1):
        return math.inf
    f = omega / (1 - b)
    ll = 0.0
    for yt in y:
        y2 = yt * yt
        ll += -0.9189385332046728 - 0.5 * math.log(f) - y2 / (2 * f)
        f = max(omega + a * (y2 - f) + b * f, 1e-12)
    return -ll if math.isfinite(ll) else math.inf


def scipy_gas(y):
    m2 = float(y @ y) / len(y)
    x0 = [math.log(max(m2, 1e-12) * 0.1), math.log(0.05), math.log(9.0)]
    return minimize(py_negloglik, x0, args=(y.tolist(),), method="Nelder-Mead",
                    options={"adaptive": True, "xatol": 1e-8, "fatol": 1e-8})


def gas_series(n, seed):
    rng = np.random.default_rng(seed)
    f, y = 1.0, np.empty(n)
    for t in range(n):
        y[t] = math.sqrt(f) * rng.standard_normal()
        f = max(0.05 + 0.08 * (y[t] ** 2 - f) + 0.93 * f, 1e-12)
    return y


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    rng = np.random.default_rng(0)
    r390 = rng.standard_normal(390) * 5e-4
    report("realized_measures n=390", best(lambda: core.realized_measures(r390), 20000),
           best(lambda: numpy_measures(r390), 20000), "numpy")
    report("bns_jump_test n=390", best(lambda: core.bns_jump_test(r390), 10000),
           best(lambda: numpy_bns(r390), 10000), "numpy")
    r1m = rng.standard_normal(1_000_000) * 5e-4
    report("realized_measures n=1e6", best(lambda: core.realized_measures(r1m), 20),
           best(lambda: numpy_measures(r1m), 20), "numpy dot")
    rv = 1e-4 * np.exp(np.cumsum(rng.standard_normal(2500)) * 0.05)
    report("har_rv n=2500", best(lambda: core.har_rv(rv), 500), best(lambda: statsmodels_har(rv), 100),
           "statsmodels OLS-HAC")
    y = gas_series(1000, 1)
    report("gas_volatility n=1000 gaussian", best(lambda: core.gas_volatility(y), 10, repeat=3),
           best(lambda: scipy_gas(y), 1, repeat=2), "scipy Nelder-Mead + Python filter")


if __name__ == "__main__":
    main()
