"""ols against statsmodels (HAC) and numpy.linalg.lstsq (nonrobust, large n).

Run: python benchmarks/bench_hac.py (with velkor importable).
"""
import platform

import numpy as np
import statsmodels.api as sm

import velkor._core as core
from timing import best


def data(n, k, seed=0):
    rng = np.random.default_rng(seed)
    x = np.column_stack([np.ones(n), rng.standard_normal((n, k - 1))])
    e = np.convolve(rng.standard_normal(n + 2), [1.0, 0.6, 0.3], mode="valid")  # MA(2) errors
    return x @ np.arange(1.0, k + 1) + e, x


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours*1e3:.3f} ms, {peer_name} {peer*1e3:.3f} ms, ratio {ours/peer:.3f}")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")

    for n in (500, 5000):
        y, x = data(n, 4)
        lags = int(np.floor(4 * (n / 100) ** (2 / 9)))
        ours_fn = lambda: core.ols(y, x, "hac")
        peer_fn = lambda: sm.OLS(y, x).fit(cov_type="HAC", cov_kwds={"maxlags": lags, "use_correction": True})
        ref = peer_fn()
        np.testing.assert_allclose(ours_fn()["bse"], ref.bse, rtol=1e-10)
        report(f'ols(y, x, "hac") n={n} k=4 maxlags={lags}', best(ours_fn, 200 if n == 500 else 20),
               best(peer_fn, 20 if n == 500 else 5), "statsmodels")

    for n, k in ((10**5, 10), (10**6, 10)):
        y, x = data(n, k)
        ours_fn = lambda: core.ols(y, x, "nonrobust")
        peer_fn = lambda: np.linalg.lstsq(x, y, rcond=None)
        np.testing.assert_allclose(ours_fn()["params"], peer_fn()[0], rtol=1e-10)
        number = 3 if n == 10**6 else 20
        report(f'ols(y, x, "nonrobust") n={n} k={k}', best(ours_fn, number, 5), best(peer_fn, number, 5),
               "numpy.linalg.lstsq")


if __name__ == "__main__":
    main()
