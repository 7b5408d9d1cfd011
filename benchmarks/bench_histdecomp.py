"""historical_decomposition ("cholesky" mode) against statsmodels
VAR(data).fit plus the NumPy decomposition (ma_rep, Cholesky, one loop over
t with einsum), and, for the large case, against the same NumPy on the
statsmodels fit alone.

Run: OPENBLAS_NUM_THREADS=1 python benchmarks/bench_histdecomp.py (with velkor
importable). velkor runs on one thread.
"""
import platform

import numpy as np
from statsmodels.tsa.api import VAR

import velkor._core as core
from bench_bayes import simulate
from timing import best


def numpy_hd(r, data, p):
    t_eff = len(data) - p
    n = data.shape[1]
    l = np.linalg.cholesky(r.sigma_u_mle)
    eps = r.resid @ np.linalg.inv(l).T
    theta = r.ma_rep(t_eff - 1) @ l
    hd = np.empty((t_eff, n, n))
    for t in range(t_eff):
        hd[t] = np.einsum("sij,sj->ij", theta[: t + 1], eps[t::-1])
    b = r.params
    a = [b[1 + l_ * n : 1 + (l_ + 1) * n].T for l_ in range(p)]
    rows = list(data[:p])
    for _t in range(t_eff):
        rows.append(b[0] + sum(a[k] @ rows[-1 - k] for k in range(p)))
    return np.array(rows[p:]), hd, eps


def main():
    print(f"historical_decomposition on {platform.machine()}, velkor single-threaded; ratio = peer / velkor")
    for t, n, p, with_fit in [(200, 3, 2, True), (2000, 6, 4, False)]:
        data = simulate(t, n, p)
        tv = best(lambda: core.historical_decomposition(data, lags=p), 3 if t < 1000 else 1, repeat=3)
        if with_fit:
            tn = best(lambda: numpy_hd(VAR(data).fit(p, trend="c"), data, p), 1, repeat=3)
            peer = "statsmodels fit + NumPy"
        else:
            r = VAR(data).fit(p, trend="c")
            tn = best(lambda: numpy_hd(r, data, p), 1, repeat=3)
            peer = "NumPy (fit excluded)"
        print(f"  T={t:5d} k={n} p={p}: velkor {tv*1e3:9.2f} ms  {peer} {tn*1e3:9.2f} ms  ratio {tn / tv:6.1f}x")


if __name__ == "__main__":
    main()
