"""MIDAS weights, U-MIDAS and weighted MIDAS against NumPy, statsmodels and SciPy.

Run: python benchmarks/bench_midas.py (with velkor importable). Targets (ratio = peer / velkor):
umidas 200 quarters x 12 lags, HAC >= 20 vs statsmodels OLS HAC; weighted_midas exp_almon 200 x 12 >= 2 vs
scipy.optimize.least_squares (Levenberg-Marquardt) of the NumPy residuals from the same warm start;
midas_weights K = 250 >= 5 vs the NumPy closed form.
"""
import math
import platform

import numpy as np
import scipy
import statsmodels
import statsmodels.api as sm
from scipy import optimize

import velkor._core as core
from timing import best


def almon(k, t1, t2):
    j = np.arange(1, k + 1, dtype=float)
    logw = t1 * j + t2 * j**2
    w = np.exp(logw - logw.max())
    return w / w.sum()


def beta(k, t1, t2):
    x = np.clip(np.arange(k) / (k - 1), 1e-8, 1 - 1e-8)
    logw = (t1 - 1) * np.log(x) + (t2 - 1) * np.log1p(-x)
    w = np.exp(logw - logw.max())
    return w / w.sum()


def design(nq, k, seed=3):
    rng = np.random.default_rng(seed)
    e = rng.standard_normal(3 * nq + k + 60)
    x = np.empty_like(e)
    x[0] = e[0]
    for t in range(1, len(e)):
        x[t] = 0.9 * x[t - 1] + e[t]
    x = x[60:]
    ends = np.arange(nq) * 3 + k + 1
    lags = np.column_stack([x[ends - j] for j in range(k)])
    y = 0.4 + 1.5 * lags @ almon(k, 0.3, -0.06) + 0.5 * rng.standard_normal(nq)
    return y, lags


def scipy_weighted(y, x):
    k = x.shape[1]
    a0, b0 = np.linalg.lstsq(np.column_stack([np.ones(len(y)), x @ almon(k, 0.0, -0.1)]), y, rcond=None)[0]
    resid = lambda p: y - (p[0] + p[1] * (x @ almon(k, p[2], p[3])))
    return optimize.least_squares(resid, np.array([a0, b0, 0.0, -0.1]), method="lm")


def row(name, ours, peer, target):
    print(f"{name:<50} velkor {ours * 1e6:10.1f} us   peer {peer * 1e6:10.1f} us   ratio {peer / ours:7.1f}"
          f"   (target >= {target})")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__} "
          f"scipy {scipy.__version__} statsmodels {statsmodels.__version__}")

    np.testing.assert_allclose(core.midas_weights("exp_almon", 0.01, -0.0003, 250), almon(250, 0.01, -0.0003),
                               rtol=1e-13)
    row("midas_weights exp_almon K=250 vs NumPy", best(lambda: core.midas_weights("exp_almon", 0.01, -0.0003, 250),
                                                       2000), best(lambda: almon(250, 0.01, -0.0003), 2000), 5)
    np.testing.assert_allclose(core.midas_weights("beta", 1.0, 5.0, 250), beta(250, 1.0, 5.0), rtol=1e-13)
    row("midas_weights beta K=250 vs NumPy", best(lambda: core.midas_weights("beta", 1.0, 5.0, 250), 2000),
        best(lambda: beta(250, 1.0, 5.0), 2000), 5)

    y, x = design(200, 12)
    lags = math.floor(4 * 2 ** (2 / 9))
    model = sm.OLS(y, sm.add_constant(x))
    sm_fit = lambda: model.fit(cov_type="HAC", cov_kwds={"maxlags": lags, "use_correction": True})
    np.testing.assert_allclose(core.umidas(y, x)["bse"], sm_fit().bse, rtol=1e-8)
    row("umidas 200x12 HAC vs statsmodels OLS HAC", best(lambda: core.umidas(y, x), 200),
        best(lambda: sm.OLS(y, sm.add_constant(x)).fit(cov_type="HAC", cov_kwds={"maxlags": lags,
                                                                                "use_correction": True}), 50),
        20)

    ours = core.weighted_midas(y, x)
    sol = scipy_weighted(y, x)
    assert ours["ssr"] <= float(sol.fun @ sol.fun) * (1 + 1e-6)
    row("weighted_midas exp_almon 200x12 vs least_squares LM", best(lambda: core.weighted_midas(y, x), 20),
        best(lambda: scipy_weighted(y, x), 20), 2)


if __name__ == "__main__":
    main()
