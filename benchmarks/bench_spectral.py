"""Spectral estimates against scipy.signal.

Run: python benchmarks/bench_spectral.py (with velkor importable). Targets (ratio = SciPy / velkor):
n = 1000 (nperseg 256 where it applies) >= 10 for each function; n = 1e6 >= 0.5 (within 2x);
periodogram at the prime length 1,000,003 >= 0.5.
"""
import platform

import numpy as np
import scipy
from scipy import signal

import velkor._core as core
from timing import best


def series(n, seed=4):
    rng = np.random.default_rng(seed)
    return np.cumsum(rng.standard_normal(n)) * 0.1 + rng.standard_normal(n)


def row(name, ours, peer, target):
    print(f"{name:<40} velkor {ours * 1e6:11.1f} us   scipy {peer * 1e6:11.1f} us   ratio {peer / ours:7.2f}"
          f"   (target >= {target})")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__} "
          f"scipy {scipy.__version__}")
    for n, number, target in [(1000, 2000, 10), (1_000_000, 3, 0.5)]:
        x, y = series(n), series(n, seed=5)
        ours = core.periodogram(x)["psd"]
        np.testing.assert_allclose(ours, signal.periodogram(x, detrend=False)[1], rtol=1e-12, atol=1e-13 * ours.max())
        row(f"periodogram n={n}", best(lambda: core.periodogram(x), number),
            best(lambda: signal.periodogram(x, detrend=False), max(number // 10, 1)), target)
        ours = core.welch(x, 256)["psd"]
        np.testing.assert_allclose(ours, signal.welch(x, nperseg=256, detrend=False)[1], rtol=1e-12)
        row(f"welch n={n} nperseg=256", best(lambda: core.welch(x, 256), number),
            best(lambda: signal.welch(x, nperseg=256, detrend=False), max(number // 10, 1)), target)
        ours = core.coherence(x, y, 256)["coherence"]
        np.testing.assert_allclose(ours, signal.coherence(x, y, nperseg=256, detrend=False)[1], rtol=1e-10)
        row(f"coherence n={n} nperseg=256", best(lambda: core.coherence(x, y, 256), number),
            best(lambda: signal.coherence(x, y, nperseg=256, detrend=False), max(number // 10, 1)), target)
    x = series(1_000_003)
    ours = core.periodogram(x)["psd"]
    np.testing.assert_allclose(ours, signal.periodogram(x, detrend=False)[1], rtol=1e-10, atol=1e-12 * ours.max())
    row("periodogram prime n=1000003", best(lambda: core.periodogram(x), 2, repeat=3),
        best(lambda: signal.periodogram(x, detrend=False), 2, repeat=3), 0.5)


if __name__ == "__main__":
    main()
