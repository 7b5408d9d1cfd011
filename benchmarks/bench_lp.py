"""Local projections against the loop a user would write: one statsmodels OLS
fit per horizon, and, for a long series, a NumPy loop of lstsq plus the HC1
sandwich.

Run: OPENBLAS_NUM_THREADS=1 python benchmarks/bench_lp.py (with velkor
importable). velkor runs on one thread; one BLAS thread keeps the NumPy peer
comparable.
"""
import platform
import warnings

import numpy as np
import statsmodels.api as sm

import velkor._core as core
from timing import best


def simulate(t, seed=0):
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(t)
    y = np.zeros(t)
    e = rng.standard_normal(t)
    for s in range(1, t):
        y[s] = 0.7 * y[s - 1] + 0.8 * x[s] - 0.2 * x[s - 1] + e[s]
    ind = (np.convolve(rng.standard_normal(t), np.ones(8), "same") > 0).astype(float)
    return y, x, ind


def design(y, x, h, p, m):
    idx = np.arange(max(p, m), len(y) - h)
    cols = [x[idx], np.ones(len(idx))] + [y[idx - k] for k in range(1, p + 1)] + [x[idx - k] for k in range(1, m + 1)]
    return y[idx + h], np.column_stack(cols)


def statsmodels_lp(y, x, horizons, p, se):
    irf, bse = [], []
    for h in range(horizons + 1):
        if se == "hac":
            yh, d = design(y, x, h, p, 0)
            r = sm.OLS(yh, d).fit(cov_type="HAC", cov_kwds={"maxlags": h + p, "use_correction": True})
        else:
            yh, d = design(y, x, h, p, h)
            r = sm.OLS(yh, d).fit(cov_type="HC1")
        irf.append(r.params[0])
        bse.append(r.bse[0])
    return np.array(irf), np.array(bse)


def statsmodels_lp_state(y, x, ind, horizons, p):
    irf1, irf0 = [], []
    for h in range(horizons + 1):
        s = max(p, h, 1)
        idx = np.arange(s, len(y) - h)
        d = ind[idx - 1]
        blocks = [x[idx], np.ones(len(idx))] + [y[idx - k] for k in range(1, p + 1)] + \
                 [x[idx - k] for k in range(1, h + 1)]
        cols = []
        for b in blocks:
            cols += [b * d, b * (1 - d)]
        r = sm.OLS(y[idx + h], np.column_stack(cols)).fit(cov_type="HC1")
        irf1.append(r.params[0])
        irf0.append(r.params[1])
    return np.array(irf1), np.array(irf0)


def numpy_lp(y, x, horizons, p):
    """Lag-augmented LP: lstsq and the HC1 sandwich per horizon."""
    irf, bse = [], []
    for h in range(horizons + 1):
        yh, d = design(y, x, h, p, h)
        n, k = d.shape
        b = np.linalg.lstsq(d, yh, rcond=None)[0]
        u = yh - d @ b
        xtx_inv = np.linalg.inv(d.T @ d)
        s = d * u[:, None]
        cov = xtx_inv @ (s.T @ s) @ xtx_inv * n / (n - k)
        irf.append(b[0])
        bse.append(np.sqrt(cov[0, 0]))
    return np.array(irf), np.array(bse)


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours * 1e3:.3f} ms, {peer_name} {peer * 1e3:.3f} ms, "
          f"velkor/peer {ours / peer:.4f} ({peer / ours:.1f}x faster)")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__}")
    warnings.simplefilter("ignore")

    y, x, ind = simulate(200)
    for se in ("lag_augmented", "hac"):
        ours = core.lp(y, x, 12, 4, se)
        irf, bse = statsmodels_lp(y, x, 12, 4, se)
        np.testing.assert_allclose(ours["irf"], irf, rtol=1e-8)
        np.testing.assert_allclose(ours["se"], bse, rtol=1e-8)
        report(f"lp T=200 H=12 p=4 se={se}", best(lambda: core.lp(y, x, 12, 4, se), 300),
               best(lambda: statsmodels_lp(y, x, 12, 4, se), 5), "statsmodels")

    ours = core.lp_state(y, x, ind, 12, 4)
    irf1, irf0 = statsmodels_lp_state(y, x, ind, 12, 4)
    np.testing.assert_allclose(ours["irf_state1"], irf1, rtol=1e-8)
    np.testing.assert_allclose(ours["irf_state0"], irf0, rtol=1e-8)
    report("lp_state T=200 H=12 p=4", best(lambda: core.lp_state(y, x, ind, 12, 4), 200),
           best(lambda: statsmodels_lp_state(y, x, ind, 12, 4), 5), "statsmodels")

    y, x, _ = simulate(50_000, seed=1)
    ours = core.lp(y, x, 12, 4)
    irf, bse = numpy_lp(y, x, 12, 4)
    np.testing.assert_allclose(ours["irf"], irf, rtol=1e-8)
    np.testing.assert_allclose(ours["se"], bse, rtol=1e-7)
    report("lp T=50000 H=12 p=4 lag_augmented", best(lambda: core.lp(y, x, 12, 4), 3, 5),
           best(lambda: numpy_lp(y, x, 12, 4), 3, 5), "numpy lstsq+HC1")


if __name__ == "__main__":
    main()
