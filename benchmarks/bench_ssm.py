"""State-space functions at fixed parameters against statsmodels.

local_level_smooth against a prebuilt UnobservedComponents(y, "llevel",
use_exact_diffuse=True).smooth(params) (n = 500 and n = 2 * 10**5), and the O(T)
check: one call at T = 10**6 against ten calls at T = 10**5.
ar_loglik against a prebuilt SARIMAX(order=(2, 0, 0), trend="c").loglike on
the same data (n = 500 and n = 10**6), and the O(T) check: one call at T = 10**6
against ten calls at T = 10**5.

Run: python benchmarks/bench_ssm.py (with velkor importable).
"""
import platform
import warnings

import numpy as np
from statsmodels.tsa.statespace.sarimax import SARIMAX
from statsmodels.tsa.statespace.structural import UnobservedComponents

import velkor._core as core
from timing import best


def ar2(n, seed=0):
    rng = np.random.default_rng(seed)
    e = rng.standard_normal(n + 100)
    y = np.zeros(n + 100)
    for t in range(2, n + 100):
        y[t] = 0.5 + 0.5 * y[t - 1] + 0.2 * y[t - 2] + e[t]
    return y[100:]


def level(n, seed=0):
    rng = np.random.default_rng(seed)
    return 100 + np.cumsum(0.5 * rng.standard_normal(n)) + rng.standard_normal(n)


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours * 1e3:.3f} ms, {peer_name} {peer * 1e3:.3f} ms, ratio {ours / peer:.4f}")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    warnings.simplefilter("ignore")
    for n, number in ((500, 200), (2 * 10**5, 1)):
        y = level(n)
        model = UnobservedComponents(y, "llevel", use_exact_diffuse=True)
        params = [1.0, 0.25]
        np.testing.assert_allclose(core.local_level_smooth(y, *params)["smoothed_state"],
                                   model.smooth(params).smoothed_state[0], rtol=1e-9, atol=1e-8)
        ours = best(lambda: core.local_level_smooth(y, *params), number, repeat=7 if n == 500 else 5)
        peer = best(lambda: model.smooth(params), number, repeat=7 if n == 500 else 3)
        report(f"local_level_smooth n={n}", ours, peer, "UnobservedComponents.smooth")
    big, small = level(10**6), level(10**5)
    one = best(lambda: core.local_level_smooth(big, 1.0, 0.25), 1, repeat=5)
    ten = best(lambda: [core.local_level_smooth(small, 1.0, 0.25) for _ in range(10)], 1, repeat=5)
    print(f"local_level_smooth O(T): one call at 1e6 {one * 1e3:.2f} ms, ten calls at 1e5 {ten * 1e3:.2f} ms, "
          f"ratio {one / ten:.3f}")

    phi, s2, c = [0.5, 0.2], 1.0, 0.5
    params = np.r_[c, phi, s2]
    for n, number in ((500, 200), (10**6, 1)):
        y = ar2(n)
        model = SARIMAX(y, order=(2, 0, 0), trend="c")
        np.testing.assert_allclose(core.ar_loglik(y, phi, s2, c), model.loglike(params), rtol=1e-10)
        ours = best(lambda: core.ar_loglik(y, phi, s2, c), number, repeat=5 if n > 500 else 7)
        peer = best(lambda: model.loglike(params), number, repeat=3 if n > 500 else 7)
        report(f"ar_loglik AR(2) n={n}", ours, peer, "SARIMAX.loglike")

    big, small = ar2(10**6), ar2(10**5)
    one = best(lambda: core.ar_loglik(big, phi, s2, c), 1, repeat=5)
    ten = best(lambda: [core.ar_loglik(small, phi, s2, c) for _ in range(10)], 1, repeat=5)
    print(f"ar_loglik O(T): one call at 1e6 {one * 1e3:.2f} ms, ten calls at 1e5 {ten * 1e3:.2f} ms, "
          f"ratio {one / ten:.3f}")


if __name__ == "__main__":
    main()
