"""Specification tests against their statsmodels routes (each including its OLS fit).

Run: python benchmarks/bench_spectest.py (with velkor importable). Target: ratio >= 20.
"""
import platform

import numpy as np
import statsmodels
import statsmodels.api as sm
from scipy import stats
from statsmodels.stats.diagnostic import het_breuschpagan, het_white, linear_reset, recursive_olsresiduals

import velkor._core as core
from timing import best


def data(n=500, k=4, seed=7):
    rng = np.random.default_rng(seed)
    x = np.column_stack([np.ones(n), rng.normal(size=(n, k - 1))])
    y = x @ np.arange(1.0, k + 1) + 0.3 * x[:, 1] ** 2 + rng.normal(size=n) * np.exp(0.4 * x[:, 2])
    return y, x


def sm_chow(y, x, split):
    n, k = x.shape
    ssr = [sm.OLS(yy, xx).fit().ssr for yy, xx in ((y, x), (y[:split], x[:split]), (y[split:], x[split:]))]
    f = ((ssr[0] - ssr[1] - ssr[2]) / k) / ((ssr[1] + ssr[2]) / (n - 2 * k))
    return f, stats.f.sf(f, k, n - 2 * k)


def sm_reset(y, x):
    r = linear_reset(sm.OLS(y, x).fit(), power=3, test_type="fitted", use_f=True)
    return float(r.fvalue), float(r.pvalue)


def sm_cusum(y, x):
    fit = sm.OLS(y, x).fit()
    w = recursive_olsresiduals(fit)[4][x.shape[1]:]
    return np.cumsum(w) / np.sqrt(fit.ssr / fit.df_resid)


def sm_white(y, x):
    return het_white(sm.OLS(y, x).fit().resid, x)


def sm_bp(y, x):
    return het_breuschpagan(sm.OLS(y, x).fit().resid, x, robust=True)


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__} "
          f"statsmodels {statsmodels.__version__}")
    y, x = data()
    split = 250

    ours = core.chow_test(y, x, split)
    np.testing.assert_allclose([ours["fstat"], ours["pvalue"]], sm_chow(y, x, split), rtol=1e-8)
    ours = core.reset_test(y, x)
    np.testing.assert_allclose([ours["fstat"], ours["pvalue"]], sm_reset(y, x), rtol=1e-8)
    np.testing.assert_allclose(core.cusum_test(y, x)["path"], sm_cusum(y, x), rtol=1e-8, atol=1e-9)
    for test, peer in (("white", sm_white), ("breusch_pagan", sm_bp)):
        ours = core.heteroskedasticity_test(y, x, test)
        np.testing.assert_allclose([ours["statistic"], ours["pvalue"], ours["fstat"], ours["f_pvalue"]],
                                   peer(y, x), rtol=1e-8)

    cases = [
        ("chow_test", lambda: core.chow_test(y, x, split), lambda: sm_chow(y, x, split), 200),
        ("reset_test", lambda: core.reset_test(y, x), lambda: sm_reset(y, x), 200),
        ("cusum_test", lambda: core.cusum_test(y, x), lambda: sm_cusum(y, x), 20),
        ("heteroskedasticity_test white", lambda: core.heteroskedasticity_test(y, x, "white"),
         lambda: sm_white(y, x), 200),
        ("heteroskedasticity_test bp", lambda: core.heteroskedasticity_test(y, x, "bp"), lambda: sm_bp(y, x), 200),
    ]
    print(f"n = {len(y)}, k = {x.shape[1]}")
    for name, ours_fn, peer_fn, number in cases:
        t_ours = best(ours_fn, number)
        t_peer = best(peer_fn, max(number // 10, 2))
        print(f"{name:32s} velkor {t_ours*1e6:9.1f} us  statsmodels {t_peer*1e6:9.1f} us  ratio {t_peer/t_ours:7.1f}")


if __name__ == "__main__":
    main()
