"""phillips_perron and phillips_ouliaris against arch on the same data.

Run: python benchmarks/bench_phillips.py (with velkor importable).
Target: phillips_perron (n = 500, default lags) and phillips_ouliaris
(n = 500, m = 2) each at least 20x faster than arch's PhillipsPerron(...).stat
and phillips_ouliaris(...).stat.
"""
import math
import platform
import warnings

import arch
import numpy as np
from arch.unitroot import PhillipsPerron
from arch.unitroot.cointegration import phillips_ouliaris

import velkor._core as core
from timing import best


def report(label, ours_fn, peer_fn, number):
    ours = best(ours_fn, number)
    peer = best(peer_fn, max(1, number // 20))
    print(f"{label:<36} velkor {ours*1e3:8.3f} ms   arch {peer*1e3:8.3f} ms   speed-up {peer/ours:6.1f}x")


def main():
    warnings.simplefilter("ignore")
    print(f"machine: {platform.machine()} {platform.processor() or ''} python {platform.python_version()} "
          f"numpy {np.__version__} arch {arch.__version__}")
    rng = np.random.default_rng(0)
    for n in (100, 500, 2000):
        y = np.cumsum(rng.standard_normal(n))
        for test_type in ("tau", "rho"):
            r = core.phillips_perron(y, "c", test_type)
            a = PhillipsPerron(y, trend="c", test_type=test_type)
            assert r["lags"] == a.lags and math.isclose(r["stat"], a.stat, rel_tol=1e-10)
            report(f"phillips_perron n={n} {test_type}", lambda: core.phillips_perron(y, "c", test_type),
                   lambda: PhillipsPerron(y, trend="c", test_type=test_type).stat, 400)
        for m in (1, 2, 4):
            x = np.cumsum(rng.standard_normal((n, m)), axis=0)
            yy = x.sum(axis=1) + rng.standard_normal(n)
            b = math.floor(4 * ((n - 1) / 100) ** (2 / 9))
            for test_type in ("Zt", "Za"):
                r = core.phillips_ouliaris(yy, x, "c", test_type)
                s = phillips_ouliaris(yy, x, trend="c", test_type=test_type, kernel="bartlett", bandwidth=b).stat
                assert r["lags"] == b and math.isclose(r["stat"], s, rel_tol=1e-9)
                report(f"phillips_ouliaris n={n} m={m} {test_type}",
                       lambda: core.phillips_ouliaris(yy, x, "c", test_type),
                       lambda: phillips_ouliaris(yy, x, trend="c", test_type=test_type, kernel="bartlett",
                                                 bandwidth=b).stat, 400)


if __name__ == "__main__":
    main()
