"""Fractional differencing and memory estimation against SciPy and NumPy.

Run: python benchmarks/bench_longmemory.py (with velkor importable). Targets (ratio = peer / velkor):
frac_diff n = 1e4 >= 2 vs scipy.signal.lfilter with the same weights; long_memory_d n = 1000 >= 5 vs a
NumPy GPH (rfft + lstsq) and, with "local_whittle", >= 10 vs NumPy + minimize_scalar.
"""
import platform

import numpy as np
import scipy
from scipy import optimize, signal

import velkor._core as core
from timing import best


def weights(d, n):
    w = np.empty(n)
    w[0] = 1.0
    for k in range(1, n):
        w[k] = w[k - 1] * (k - 1 - d) / k
    return w


def low_periodogram(x, m):
    n = len(x)
    ordinates = (2.0 / n) * np.abs(np.fft.rfft(x)[1 : m + 1]) ** 2
    return 2 * np.pi * np.arange(1, m + 1) / n, ordinates


def numpy_gph(x):
    m = int(np.sqrt(len(x)))
    lam, ordinates = low_periodogram(x, m)
    design = np.column_stack([np.ones(m), -2 * np.log(2 * np.sin(lam / 2))])
    return np.linalg.lstsq(design, np.log(ordinates), rcond=None)[0][1]


def numpy_local_whittle(x):
    m = int(np.sqrt(len(x)))
    lam, ordinates = low_periodogram(x, m)
    log_lam = np.log(lam)
    r = lambda d: np.log(np.mean(np.exp(2 * d * log_lam) * ordinates)) - 2 * d * log_lam.mean()
    return optimize.minimize_scalar(r, bounds=(-0.49, 0.99), method="bounded", options={"xatol": 1e-8}).x


def row(name, ours, peer, target):
    print(f"{name:<44} velkor {ours * 1e6:11.1f} us   peer {peer * 1e6:11.1f} us   ratio {peer / ours:7.1f}"
          f"   (target >= {target})")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__} "
          f"scipy {scipy.__version__}")
    rng = np.random.default_rng(8)
    x = signal.lfilter(weights(-0.3, 10_000), [1.0], rng.standard_normal(10_000))
    w = weights(0.4, len(x))
    np.testing.assert_allclose(core.frac_diff(x, 0.4), signal.lfilter(w, [1.0], x), rtol=1e-10, atol=1e-10)
    row("frac_diff n=1e4 vs lfilter", best(lambda: core.frac_diff(x, 0.4), 5),
        best(lambda: signal.lfilter(w, [1.0], x), 5), 2)

    y = x[:1000]
    assert abs(core.long_memory_d(y)["d"] - numpy_gph(y)) < 1e-9
    row("long_memory_d gph n=1000 vs NumPy", best(lambda: core.long_memory_d(y), 2000),
        best(lambda: numpy_gph(y), 500), 5)
    assert abs(core.long_memory_d(y, method="local_whittle")["d"] - numpy_local_whittle(y)) < 1e-6
    row("long_memory_d local_whittle n=1000 vs NumPy", best(lambda: core.long_memory_d(y, method="local_whittle"), 500),
        best(lambda: numpy_local_whittle(y), 50), 10)


if __name__ == "__main__":
    main()
