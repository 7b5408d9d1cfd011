"""panel_unit_root against the route a Python user has today: a loop of
statsmodels' adfuller (autolag="AIC") plus the IPS t-bar, or the Levin-Lin-Chu
statistic, in NumPy (the reference implementations of tests/test_panelroot.py).

Run: python benchmarks/bench_panelroot.py (with velkor importable, from the
repository root or the benchmarks folder).
"""
import pathlib
import platform
import sys
import warnings

import numpy as np
from statsmodels.tsa.stattools import adfuller

import velkor._core as core
from timing import best

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
from tests.test_panelroot import ips_numpy, llc_numpy  # noqa: E402


def panel(n, t, seed=0):
    rng = np.random.default_rng(seed)
    e = rng.standard_normal((n, t))
    y = np.empty_like(e)
    y[:, 0] = e[:, 0]
    for s in range(1, t):
        y[:, s] = 0.95 * y[:, s - 1] + e[:, s]
    return y


def units(data):
    out = [adfuller(x, regression="c", autolag="AIC")[:4] for x in data]
    return [np.array(c) for c in zip(*out)]


def peer_ips(data):
    t, _, lags, nobs = units(data)
    return ips_numpy(t, lags.astype(int), nobs, "c")[1]


def peer_llc(data):
    _, _, lags, _ = units(data)
    return llc_numpy(list(data), [int(p) for p in lags], "c")["statistic"]


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    warnings.simplefilter("ignore")
    for n, t, number, repeat in [(20, 100, 20, 5), (1000, 250, 1, 1)]:
        data = panel(n, t)
        for test, peer in [("ips", peer_ips), ("llc", peer_llc)]:
            ours_fn = lambda: core.panel_unit_root(data, test=test)  # noqa: E731
            peer_fn = lambda: peer(data)  # noqa: E731
            np.testing.assert_allclose(ours_fn()["statistic"], peer_fn(), rtol=1e-8)
            ours = best(ours_fn, number * 10, repeat)
            theirs = best(peer_fn, number, repeat)
            print(f"{test} N={n} T={t}: velkor {ours * 1e3:.3f} ms, statsmodels+NumPy {theirs * 1e3:.3f} ms, "
                  f"speed-up {theirs / ours:.1f}x")


if __name__ == "__main__":
    main()
