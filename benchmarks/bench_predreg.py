"""predictive_regression and ivx_test against statsmodels fits plus a NumPy IVX,
and ivx_test at n = 10^6 against one numpy.linalg.lstsq on the n x (k + 1) design.

Run: python benchmarks/bench_predreg.py (with velkor importable). Targets:
ratio <= 1/20 at n = 600; at n = 10^6, k = 3 within 2x of the lstsq.
"""
import platform

import numpy as np
import statsmodels
import statsmodels.api as sm
from scipy import stats

import velkor._core as core
from timing import best


def system(n, k, seed=0):
    rng = np.random.default_rng(seed)
    v = rng.standard_normal((n, k))
    x = np.empty((n, k))
    x[0] = v[0]
    for t in range(1, n):
        x[t] = 0.98 * x[t - 1] + v[t]
    r = np.empty(n)
    r[0] = 0.0
    r[1:] = 0.1 - 0.9 * v[1:].mean(axis=1) + 0.4 * rng.standard_normal(n - 1)
    return r, x


def ivx_numpy(r, xs, cz=-1.0, alpha=0.95):
    n, k = xs.shape
    rz = 1 + cz / n**alpha
    dx = np.diff(xs, axis=0)
    z = np.zeros((n - 1, k))
    for t in range(1, n - 1):
        z[t] = rz * z[t - 1] + dx[t - 1]
    xl, y = xs[:-1], r[1:]
    resid = sm.OLS(y, sm.add_constant(xl, has_constant="add")).fit().resid
    c = z.T @ (y - y.mean())
    beta = np.linalg.solve(z.T @ (xl - xl.mean(axis=0)), c)
    wald = float(c @ np.linalg.solve((resid @ resid / (n - 1)) * (z.T @ z), c))
    return beta, wald, stats.chi2.sf(wald, k)


def peer_single(r, x):
    fit = sm.OLS(r[1:], sm.add_constant(x[:-1])).fit()
    ar = sm.OLS(x[1:], sm.add_constant(x[:-1])).fit()
    n = len(x)
    bias = -(1 + 3 * ar.params[1]) / n * (fit.resid @ ar.resid) / (ar.resid @ ar.resid)
    return fit.params[1] - bias, ivx_numpy(r, x[:, None])


def report(label, ours, peer, peer_name):
    print(f"{label}: velkor {ours*1e3:.3f} ms, {peer_name} {peer*1e3:.3f} ms, "
          f"ratio {ours/peer:.3f} (speed-up {peer/ours:.1f}x)")


def main():
    print(f"machine: {platform.machine()} python {platform.python_version()} numpy {np.__version__} "
          f"statsmodels {statsmodels.__version__}")
    r, xs = system(600, 3)
    x = xs[:, 0]
    ours = core.predictive_regression(r, x)
    corrected, (beta, wald, _) = peer_single(r, x)
    np.testing.assert_allclose([ours["stambaugh"]["beta_corrected"], ours["ivx"]["beta_ivx"], ours["ivx"]["wald"]],
                               [corrected, beta[0], wald], rtol=1e-10)
    report("predictive_regression(n=600)", best(lambda: core.predictive_regression(r, x), 2000),
           best(lambda: peer_single(r, x), 50), "statsmodels + NumPy IVX")

    np.testing.assert_allclose(core.ivx_test(r, xs)["wald"], ivx_numpy(r, xs)[1], rtol=1e-10)
    report("ivx_test(n=600, k=3)", best(lambda: core.ivx_test(r, xs), 2000), best(lambda: ivx_numpy(r, xs), 50),
           "statsmodels + NumPy IVX")

    r, xs = system(1_000_000, 3, seed=1)
    design = np.column_stack([np.ones(len(r) - 1), xs[:-1]])
    report("ivx_test(n=1000000, k=3)", best(lambda: core.ivx_test(r, xs), 3, 5),
           best(lambda: np.linalg.lstsq(design, r[1:], rcond=None), 3, 5), "one numpy.linalg.lstsq")


if __name__ == "__main__":
    main()
