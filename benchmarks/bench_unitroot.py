"""adf and kpss against statsmodels' adfuller and kpss on the same series.

Run: python benchmarks/bench_unitroot.py (with velkor importable).
Target: adf with autolag="aic" on n = 500 at least 20x faster than adfuller.
"""
import platform
import warnings

import numpy as np
import statsmodels
from statsmodels.tsa.stattools import adfuller, kpss

import velkor._core as core
from timing import best


def report(label, ours_fn, peer_fn, number):
    ours = best(ours_fn, number)
    peer = best(peer_fn, max(1, number // 10))
    print(f"{label:<34} velkor {ours*1e3:8.3f} ms   statsmodels {peer*1e3:8.3f} ms   speed-up {peer/ours:6.1f}x")


def main():
    warnings.simplefilter("ignore")
    print(f"machine: {platform.machine()} {platform.processor() or ''} python {platform.python_version()} "
          f"numpy {np.__version__} statsmodels {statsmodels.__version__}")
    rng = np.random.default_rng(0)
    for n in (100, 500, 2000):
        y = np.cumsum(rng.standard_normal(n))
        for ours_rule, peer_rule in (("aic", "AIC"), ("bic", "BIC"), ("t-stat", "t-stat")):
            r = core.adf(y, "c", ours_rule)
            s = adfuller(y, regression="c", autolag=peer_rule, result_object=False)
            assert r["used_lag"] == s[2] and abs(r["statistic"] - s[0]) < 1e-8 and abs(r["p_value"] - s[1]) < 1e-8
            report(f"adf n={n} autolag={ours_rule}", lambda: core.adf(y, "c", ours_rule),
                   lambda: adfuller(y, regression="c", autolag=peer_rule, result_object=False), 50)
        for nlags in ("auto", "legacy"):
            r = core.kpss(y, "c", nlags)
            s = kpss(y, "c", nlags=nlags, result_object=False)
            assert r["lags"] == s[2] and abs(r["statistic"] - s[0]) < 1e-8
            report(f"kpss n={n} nlags={nlags}", lambda: core.kpss(y, "c", nlags),
                   lambda: kpss(y, "c", nlags=nlags, result_object=False), 200)


if __name__ == "__main__":
    main()
