"""Quantile regression, quantile LP and growth-at-risk against statsmodels' QuantReg loops.

Run: OPENBLAS_NUM_THREADS=1 python benchmarks/bench_quantile.py (with velkor importable).
Both sides run the same IRLS steps. Targets: quantile_regression (n=500, k=4, five taus) >= 5x,
quantile_lp (T=300, H=8, p=4) >= 3x, growth_at_risk (n=300, h=4, two conditions) >= 7x,
quantile_regression (n=20000, k=8, median) >= 1x.
"""
import platform
import warnings

import numpy as np
import statsmodels
from statsmodels.regression.quantile_regression import QuantReg

import velkor._core as core
from timing import best

warnings.simplefilter("ignore")
TAUS5 = [0.05, 0.25, 0.5, 0.75, 0.95]


def fit(y, x, tau):
    return QuantReg(y, x).fit(q=tau, vcov="robust", kernel="epa", bandwidth="hsheather", max_iter=1000, p_tol=1e-6)


def design(n, k, seed):
    rng = np.random.default_rng(seed)
    x = np.column_stack([np.ones(n), rng.normal(size=(n, k - 1))])
    y = x @ np.linspace(1.0, 0.2, k) + rng.standard_t(4, size=n) * (1 + 0.3 * np.abs(x[:, 1]))
    return y, x


def sm_qreg(y, x, taus):
    return [fit(y, x, t).params for t in taus]


def lp_design(y, shock, h, p):
    t = np.arange(p, len(y) - h)
    cols = [shock[t], np.ones(len(t))] + [y[t - l] for l in range(1, p + 1)] + [shock[t - l] for l in range(1, p + 1)]
    return y[t + h], np.column_stack(cols)


def sm_qlp(y, shock, taus, horizons, p):
    out = np.empty((len(taus), horizons + 1))
    for h in range(horizons + 1):
        yy, x = lp_design(y, shock, h, p)
        for j, t in enumerate(taus):
            out[j, h] = fit(yy, x, t).params[0]
    return out


def sm_gar(y, cond, h, taus):
    n = len(y)
    x = np.column_stack([np.ones(n), cond, y])
    raw = np.array([x @ fit(y[h:], x[: n - h], t).params for t in taus])
    return np.sort(raw, axis=0)


def report(label, ours, theirs, number):
    a, b = best(ours, number), best(theirs, number)
    print(f"{label:<48} velkor {a * 1e3:9.3f} ms  statsmodels {b * 1e3:9.3f} ms  ratio {b / a:6.1f}")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__} "
          f"statsmodels {statsmodels.__version__}")
    y, x = design(500, 4, 1)
    r = core.quantile_regression(y, x)
    np.testing.assert_allclose(r["params"], sm_qreg(y, x, TAUS5), atol=1e-4)
    report("quantile_regression n=500 k=4, 5 taus", lambda: core.quantile_regression(y, x),
           lambda: sm_qreg(y, x, TAUS5), 5)

    rng = np.random.default_rng(2)
    shock = rng.normal(size=300)
    yl = np.zeros(300)
    for t in range(1, 300):
        yl[t] = 0.5 * yl[t - 1] + 0.4 * shock[t - 1] + rng.standard_t(5)
    r = core.quantile_lp(yl, shock, horizons=8, n_lag_controls=4)
    np.testing.assert_allclose(r["irf"], sm_qlp(yl, shock, [0.1, 0.5, 0.9], 8, 4), atol=1e-4)
    report("quantile_lp T=300 H=8 p=4, 3 taus", lambda: core.quantile_lp(yl, shock, horizons=8, n_lag_controls=4),
           lambda: sm_qlp(yl, shock, [0.1, 0.5, 0.9], 8, 4), 1)

    cond = rng.normal(size=(300, 2))
    yg = np.zeros(300)
    for t in range(1, 300):
        yg[t] = 0.3 * yg[t - 1] - 0.5 * cond[t - 1, 0] + rng.standard_t(4) * np.exp(0.3 * cond[t - 1, 1])
    r = core.growth_at_risk(yg, cond, horizon=4)
    np.testing.assert_allclose(r["fitted"], sm_gar(yg, cond, 4, TAUS5), atol=1e-3)
    report("growth_at_risk n=300 h=4 m=2, 5 taus", lambda: core.growth_at_risk(yg, cond, horizon=4),
           lambda: sm_gar(yg, cond, 4, TAUS5), 5)

    y, x = design(20000, 8, 3)
    r = core.quantile_regression(y, x, taus=[0.5])
    np.testing.assert_allclose(r["params"][0], sm_qreg(y, x, [0.5])[0], atol=1e-4)
    report("quantile_regression n=20000 k=8, median", lambda: core.quantile_regression(y, x, taus=[0.5]),
           lambda: sm_qreg(y, x, [0.5]), 1)


if __name__ == "__main__":
    main()
