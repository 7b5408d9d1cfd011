"""Business-cycle filters against statsmodels, SciPy and NumPy.

Run: python benchmarks/bench_filters.py (with velkor importable). Targets (ratio = peer / velkor):
hp_filter n = 200 >= 50 vs hpfilter; T = 1e6 >= 20 vs hpfilter and >= 2 vs solveh_banded alone;
bk_filter n = 200 >= 20; cf_filter n = 200 >= 50; hamilton_filter n = 200 >= 10 vs NumPy lstsq.
"""
import platform

import numpy as np
import scipy
import statsmodels
from scipy.linalg import solveh_banded
from statsmodels.tsa.filters.bk_filter import bkfilter
from statsmodels.tsa.filters.cf_filter import cffilter
from statsmodels.tsa.filters.hp_filter import hpfilter

import velkor._core as core
from timing import best


def series(n, seed=3):
    rng = np.random.default_rng(seed)
    return np.cumsum(0.2 + rng.standard_normal(n))


def hp_bands(n, lamb):
    """Upper bands of I + lamb K'K in solveh_banded's layout, built once outside the timing."""
    ab = np.zeros((3, n))
    ab[2] = 1 + lamb * np.r_[1, 5, np.full(n - 4, 6.0), 5, 1]
    ab[1, 1:] = -2 * lamb * np.r_[1, np.full(n - 3, 2.0), 1]
    ab[0, 2:] = lamb
    return ab


def numpy_hamilton(y, h=8, p=4):
    s = np.arange(h + p - 1, len(y))
    x = np.column_stack([np.ones(len(s))] + [y[s - h - j] for j in range(p)])
    beta = np.linalg.lstsq(x, y[s], rcond=None)[0]
    trend = x @ beta
    return beta, trend, y[s] - trend


def row(name, ours, peer, target):
    ratio = peer / ours
    print(f"{name:<44} velkor {ours * 1e6:11.1f} us   peer {peer * 1e6:11.1f} us   ratio {ratio:7.1f}"
          f"   (target >= {target})")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__} "
          f"scipy {scipy.__version__} statsmodels {statsmodels.__version__}")
    y = series(200)
    np.testing.assert_allclose(core.hp_filter(y)["trend"], hpfilter(y, 1600)[1], rtol=1e-8)
    row("hp_filter n=200 vs hpfilter", best(lambda: core.hp_filter(y), 2000), best(lambda: hpfilter(y, 1600), 50), 50)

    big = series(1_000_000)
    ab = hp_bands(len(big), 1600.0)
    ours = core.hp_filter(big)["trend"]
    np.testing.assert_allclose(ours, solveh_banded(ab, big), rtol=1e-8, atol=1e-9 * np.abs(big).max())
    t_ours = best(lambda: core.hp_filter(big), 3, repeat=5)
    row("hp_filter T=1e6 vs hpfilter", t_ours, best(lambda: hpfilter(big, 1600), 1, repeat=3), 20)
    row("hp_filter T=1e6 vs solveh_banded (bands prebuilt)", t_ours, best(lambda: solveh_banded(ab, big), 3, repeat=5), 2)

    np.testing.assert_allclose(core.bk_filter(y)["cycle"], bkfilter(y, 6, 32, 12), rtol=1e-10, atol=1e-12)
    row("bk_filter n=200 vs bkfilter", best(lambda: core.bk_filter(y), 2000), best(lambda: bkfilter(y, 6, 32, 12), 200), 20)

    np.testing.assert_allclose(core.cf_filter(y)["cycle"], cffilter(y, 6, 32, True)[0], rtol=1e-8, atol=1e-10)
    row("cf_filter n=200 vs cffilter", best(lambda: core.cf_filter(y), 1000), best(lambda: cffilter(y, 6, 32, True), 20), 50)

    np.testing.assert_allclose(core.hamilton_filter(y)["beta"], numpy_hamilton(y)[0], rtol=1e-8)
    row("hamilton_filter n=200 vs NumPy lstsq", best(lambda: core.hamilton_filter(y), 2000),
        best(lambda: numpy_hamilton(y), 500), 10)


if __name__ == "__main__":
    main()
