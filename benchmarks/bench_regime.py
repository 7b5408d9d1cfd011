"""markov_switching_ar (EM) against statsmodels' MarkovAutoregression.fit()
(numerical maximum likelihood), same series and model.

Run: OPENBLAS_NUM_THREADS=1 python benchmarks/bench_regime.py (with velkor importable).
"""
import platform
import warnings

import numpy as np
import statsmodels.api as sm

import velkor._core as core
from timing import best


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours*1e3:.3f} ms, {peer_name} {peer*1e3:.1f} ms, "
          f"speed-up {peer/ours:.1f}x (ratio {ours/peer:.4f})")


def regime_series(n, seed):
    """An AR(1) around two means with regime-dependent noise."""
    rng = np.random.default_rng(seed)
    s, y, prev = 0, np.empty(n), 0.0
    for t in range(n):
        if rng.random() < (0.05 if s == 0 else 0.1):
            s = 1 - s
        mu, sd = (1.0, 0.5) if s == 0 else (-1.0, 1.0)
        y[t] = mu + 0.3 * (prev - mu) + sd * rng.standard_normal()
        prev = y[t]
    return y


def statsmodels_fit(y, k, p):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return sm.tsa.MarkovAutoregression(y, k_regimes=k, order=p, switching_ar=False,
                                           switching_variance=True).fit(disp=False)


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    y = regime_series(300, 0)
    for k, p in [(2, 1), (3, 2)]:
        ours = best(lambda: core.markov_switching_ar(y, k_regimes=k, order=p), 5, repeat=3)
        peer = best(lambda: statsmodels_fit(y, k, p), 1, repeat=2)
        out = core.markov_switching_ar(y, k_regimes=k, order=p)
        report(f"markov_switching_ar n=300 k={k} order={p} ({out['iterations']} EM iterations)", ours, peer,
               "statsmodels fit")


if __name__ == "__main__":
    main()
