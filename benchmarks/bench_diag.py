"""Autocorrelation, portmanteau, ARCH-LM and Jarque-Bera tests against statsmodels (and SciPy, NumPy).

Run: python benchmarks/bench_diag.py (with velkor importable). Targets: every function at least
10x faster than statsmodels at n = 500; acf at n = 10**6 with 20 lags within 2x of NumPy dot products.
BLAS runs single-threaded (as velkor does) unless OPENBLAS_NUM_THREADS is set.
"""
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import platform  # noqa: E402

import numpy as np  # noqa: E402
import scipy  # noqa: E402
import statsmodels  # noqa: E402
from scipy import stats  # noqa: E402
from statsmodels.stats.diagnostic import acorr_ljungbox, het_arch  # noqa: E402
from statsmodels.stats.stattools import jarque_bera as sm_jarque_bera  # noqa: E402
from statsmodels.tsa import stattools  # noqa: E402

import velkor._core as core  # noqa: E402
from timing import best  # noqa: E402


def ar1(n, seed, phi=0.6):
    e = np.random.default_rng(seed).standard_normal(n + 100)
    y = np.empty_like(e)
    y[0] = e[0]
    for t in range(1, len(e)):
        y[t] = phi * y[t - 1] + e[t]
    return y[100:]


def sm_acf(x, nlags):
    r, ci = stattools.acf(x, nlags=nlags, fft=False, alpha=0.05, bartlett_confint=True, result_object=False)
    return r, (ci[:, 1] - ci[:, 0]) / 2 / stats.norm.ppf(0.975)


def numpy_acf(x, nlags):
    d = x - x.mean()
    n = len(d)
    c = np.array([d[: n - j] @ d[j:] for j in range(nlags + 1)])
    return c / c[0]


def report(name, t_ours, t_peer, peer):
    print(f"{name:<34} velkor {t_ours * 1e6:10.1f} us   {peer:<11} {t_peer * 1e6:10.1f} us   ratio {t_peer / t_ours:7.1f}")


def main():
    print(f"machine: {platform.machine()} {platform.processor() or ''} python {platform.python_version()} "
          f"numpy {np.__version__} scipy {scipy.__version__} statsmodels {statsmodels.__version__} "
          f"OPENBLAS_NUM_THREADS={os.environ['OPENBLAS_NUM_THREADS']}")
    x = ar1(500, 1)
    e = np.random.default_rng(2).standard_t(5, 500)  # heavy-tailed residuals

    # The answers agree before anything is timed.
    ours = core.acf(x, 20)
    r, se = sm_acf(x, 20)
    np.testing.assert_allclose(ours["acf"], r, atol=1e-12)
    np.testing.assert_allclose(ours["bartlett_se"], se, atol=1e-12)
    np.testing.assert_allclose(core.pacf(x, 20), stattools.pacf(x, nlags=20, method="ywm"), atol=1e-12)
    np.testing.assert_allclose(core.pacf(x, 20, "ols"), stattools.pacf(x, nlags=20, method="ols"), atol=1e-12)
    lb = core.ljung_box(x, 10)
    ref = acorr_ljungbox(x, lags=10, boxpierce=True)
    for key in ("lb_stat", "lb_pvalue", "bp_stat", "bp_pvalue"):
        np.testing.assert_allclose(lb[key], ref[key], rtol=1e-10)
    a = core.arch_lm(e, 4)
    np.testing.assert_allclose([a["statistic"], a["p_value"]], het_arch(e, 4, result_object=False)[:2], rtol=1e-10)
    jb = core.jarque_bera(e)
    np.testing.assert_allclose([jb["statistic"], jb["p_value"], jb["skewness"], jb["kurtosis"]],
                               sm_jarque_bera(e), rtol=1e-10)

    print("n = 500, AR(1) series (Student-t(5) draws for arch_lm and jarque_bera)")
    cases = [
        ("acf nlags=20", lambda: core.acf(x, 20), lambda: sm_acf(x, 20), "statsmodels", 2000),
        ("pacf yw nlags=20", lambda: core.pacf(x, 20), lambda: stattools.pacf(x, nlags=20, method="ywm"),
         "statsmodels", 2000),
        ("pacf ols nlags=20", lambda: core.pacf(x, 20, "ols"), lambda: stattools.pacf(x, nlags=20, method="ols"),
         "statsmodels", 200),
        ("ljung_box nlags=10", lambda: core.ljung_box(x, 10), lambda: acorr_ljungbox(x, lags=10, boxpierce=True),
         "statsmodels", 2000),
        ("arch_lm nlags=4", lambda: core.arch_lm(e, 4), lambda: het_arch(e, 4, result_object=False),
         "statsmodels", 2000),
        ("jarque_bera", lambda: core.jarque_bera(e), lambda: sm_jarque_bera(e), "statsmodels", 5000),
        ("jarque_bera", lambda: core.jarque_bera(e), lambda: stats.jarque_bera(e), "scipy", 5000),
    ]
    for name, ours_fn, peer_fn, peer, number in cases:
        t_ours = best(ours_fn, number)
        t_peer = best(peer_fn, max(number // 20, 5))
        report(name, t_ours, t_peer, peer)

    big = ar1(10**6, 3)
    np.testing.assert_allclose(core.acf(big, 20)["acf"], numpy_acf(big, 20), atol=1e-12)
    print("n = 10**6, 20 lags (NumPy: demean, then one dot product per lag)")
    report("acf nlags=20", best(lambda: core.acf(big, 20), 5), best(lambda: numpy_acf(big, 20), 5), "numpy")


if __name__ == "__main__":
    main()
